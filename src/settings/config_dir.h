#pragma once

#include <filesystem>

namespace zelvo::settings {

inline constexpr const char* SETTINGS_FILE_NAME = "user_settings.json";
inline constexpr const char* CONFIG_DIR_NAME = "ZelvoMessenger";

// The per-user configuration directory ("ZelvoMessenger" under APPDATA on
// Windows, ~/Library/Application Support on macOS, XDG_CONFIG_HOME or ~/.config
// elsewhere). Created with its parents on every call; when that fails, one
// line naming the path and the error is printed (once per path) and the path
// is returned anyway, so the settings live in memory only.
std::filesystem::path get_config_dir();

// get_config_dir() / "user_settings.json".
std::filesystem::path get_settings_path();

// The user's home directory (USERPROFILE on Windows, HOME or the password
// database elsewhere); empty when none is known.
std::filesystem::path get_home_dir();

// Directory of the running executable.
std::filesystem::path get_program_dir();

// Moves "user_settings.json" from program_dir to get_settings_path() when the
// old file exists and the new one does not. Prints one line either way it goes;
// never throws.
void _migrate_settings(const std::filesystem::path& program_dir);
// Same, with the directory of the running executable.
void _migrate_settings();

}  // namespace zelvo::settings
