// The user settings file as the program finds it on disk: loaded, written
// back, and loaded again. What one save writes, the next load and save must
// keep byte for byte, and a save never costs more than a fixed factor of the
// file it came from.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fuzz_support.h"
#include "settings/config_dir.h"
#include "settings/credential_store.h"
#include "settings/user_config.h"

namespace {

using namespace zelvo;
namespace fs = std::filesystem;

// Keeps passwords in a map for one input, so nothing reaches the desktop's real credential store.
// The first argument of each method is ignored: entries are told apart by account alone.
class MemoryStore : public settings::CredentialStore {
 public:
  std::optional<std::string> get_password(const std::string&, const std::string& account) override {
    const auto it = entries.find(account);
    // An unknown account gives nullopt, which stays distinct from a stored empty password.
    if (it == entries.end()) return std::nullopt;
    return it->second;
  }
  void set_password(const std::string&, const std::string& account, const std::string& password) override {
    entries[account] = password;
  }
  bool delete_password(const std::string&, const std::string& account) override {
    return entries.erase(account) > 0;
  }
  std::map<std::string, std::string> entries;
};

fs::path make_home() {
  std::string pattern = (fs::temp_directory_path() / "zelvo-fuzz-settings-XXXXXX").string();
  // mkdtemp replaces the X's in place, so from here on pattern names the folder that was created.
  if (::mkdtemp(pattern.data()) == nullptr) fuzz::fail("mkdtemp");
  ::setenv("HOME", pattern.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (fs::path(pattern) / "config").c_str(), 1);
  return pattern;
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both statics are set once per process and in this order: the environment must point into the
  // temporary folder before the settings path is asked for.
  static const fs::path home = make_home();
  static const fs::path path = settings::get_settings_path();
  (void)home;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // One store serves both rounds, so the second load sees whatever the first save put there.
  MemoryStore store;
  write_file(path, text);

  const auto first = settings::load_user_config(store);
  fuzz::check(first.is_object(), "the record is an object");
  settings::save_user_config(first, store);
  const std::string saved = read_file(path);
  fuzz::check(saved == settings::settings_file_text(first), "the file holds what settings_file_text says");
  // The constant leaves room for what is written even without input: an empty text may still give
  // up to 4096 bytes.
  fuzz::check(saved.size() <= settings::SETTINGS_SAVE_GROWTH * text.size() + 4096,
              "a save is at most a fixed factor of the file it came from");

  // This load reads the first save's output, not the fuzzer's text, which may legitimately differ
  // from what is saved.
  const auto second = settings::load_user_config(store);
  settings::save_user_config(second, store);
  fuzz::check(read_file(path) == saved, "a second save writes the same bytes");
  return 0;
}
