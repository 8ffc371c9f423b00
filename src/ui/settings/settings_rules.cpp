/*
 * Builds the sorted list of sound pack names from the folders on disk and finds the stored name in
 * it. The list starts with the default pack, so it is never empty and index 0 can serve as the
 * fallback.
 */
#include "ui/settings/settings_rules.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "settings/diagnostic.h"
#include "settings/user_config.h"

namespace zelvo::ui {

namespace {

// The folder names inside `sounds_dir`; false (with `error`) when it cannot
// be listed to the end.
bool list_folders(const std::filesystem::path& sounds_dir, std::vector<std::string>& names, std::error_code& error) {
  std::filesystem::directory_iterator it(sounds_dir, error);
  if (error) return false;
  // A failed increment ends the loop with error set, which the return value tells apart from a
  // normal end. Each entry is tested with its own error code, so one that cannot be examined is
  // skipped and the scan goes on.
  for (const std::filesystem::directory_iterator end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    // A link to a folder is a pack like the folder itself.
    if (it->is_directory(ignored)) names.push_back(settings::path_text(it->path().filename()));
  }
  return !error;
}

}  // namespace

std::vector<std::string> sound_pack_list(const std::filesystem::path& sounds_dir, std::string& scan_error) {
  std::vector<std::string> packs{DEFAULT_SOUND_PACK};
  std::error_code error;
  if (!std::filesystem::is_directory(sounds_dir, error)) return packs;
  // Collected apart from packs, so names found before a failure are dropped.
  std::vector<std::string> folders;
  if (!list_folders(sounds_dir, folders, error)) {
    scan_error = SOUND_PACK_SCAN_ERROR_PREFIX + error.message();
    return packs;
  }
  packs.insert(packs.end(), folders.begin(), folders.end());
  // unique removes only neighbouring duplicates, so the sort must come first: default, Zed,
  // default becomes Zed, default.
  std::sort(packs.begin(), packs.end());
  packs.erase(std::unique(packs.begin(), packs.end()), packs.end());
  return packs;
}

std::size_t preselected_sound_pack(const std::vector<std::string>& packs, const nlohmann::json& user_config) {
  const std::string current = settings::config_string(user_config, "soundpack", DEFAULT_SOUND_PACK);
  const auto it = std::find(packs.begin(), packs.end(), current);
  return it == packs.end() ? 0 : static_cast<std::size_t>(it - packs.begin());
}

}  // namespace zelvo::ui
