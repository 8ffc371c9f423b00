#pragma once
// The sound packs the settings dialog offers, and which one it opens on.
// No wx here.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zelvo::ui {

inline constexpr const char* DEFAULT_SOUND_PACK = "default";
inline constexpr const char* SOUND_PACK_SCAN_ERROR_PREFIX = "Could not scan for sound packs: ";

// "default" and the names of the folders directly inside `sounds_dir`, each
// once, sorted by code value (so "Zed" comes before "default"). A missing
// `sounds_dir` offers "default" alone; so does a folder that cannot be
// listed, and then `scan_error` gets the line to print (it stays as it was
// otherwise).
std::vector<std::string> sound_pack_list(const std::filesystem::path& sounds_dir, std::string& scan_error);

// The entry to select when the dialog opens: the stored "soundpack" ("default"
// when missing) if the list offers it, otherwise the first entry.
std::size_t preselected_sound_pack(const std::vector<std::string>& packs, const nlohmann::json& user_config);

}  // namespace zelvo::ui
