#pragma once
// What the update hand-over needs from the operating system: where the
// program lives, its process id, and writing and starting the command
// script. Starting the script exists on Windows only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zelvo::platform {

// True where the update scripts can run (Windows).
#ifdef _WIN32
inline constexpr bool CAN_RUN_UPDATE_SCRIPTS = true;
#else
inline constexpr bool CAN_RUN_UPDATE_SCRIPTS = false;
#endif

// The directory that holds the running executable.
std::filesystem::path get_program_dir();
std::uint64_t process_id();

// Writes the script text (UTF-8) so that the command interpreter reads it
// back unchanged: on Windows in the console's code page, which the
// interpreter reads batch files in. Returns the error, or nullopt.
std::optional<std::string> write_update_script(const std::filesystem::path& path, const std::string& text);

// Starts "cmd /d /v:off /c <script>" without a console window, with
// NoDefaultCurrentDirectoryInExePath=1, in the folder above the script's,
// without waiting for it. Returns the error, or nullopt.
std::optional<std::string> start_update_script(const std::filesystem::path& script);

}  // namespace zelvo::platform
