// Received file names: whatever name an offer carries, the file lands in the
// save folder itself under a single-component name, and a second file of the
// same name gets a name of its own.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_support.h"
#include "transfer/file_receiver.h"
#include "transfer/save_names.h"

namespace {

using namespace zelvo;
namespace fs = std::filesystem;

fs::path make_folder() {
  std::string pattern = (fs::temp_directory_path() / "zelvo-fuzz-names-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fuzz::fail("mkdtemp");
  return fs::path(pattern) / "files";
}

void check_saved(const fs::path& folder, const std::string& saved) {
  fuzz::check(!saved.empty() && saved != "." && saved != "..", "a real name");
  fuzz::check(saved.find('/') == std::string::npos, "one component");
  const fs::path full = folder / saved;
  fuzz::check(full.parent_path() == folder, "inside the save folder");
  std::error_code ec;
  fuzz::check(fs::is_regular_file(fs::symlink_status(full, ec)), "a plain file was written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path folder = make_folder();
  const std::string_view name(reinterpret_cast<const char*>(data), size);

  const auto reduced = transfer::reduce_name(name);
  if (reduced) {
    fuzz::check(reduced->find_first_of("/\\") == std::string::npos, "reduced to one component");
    (void)transfer::name_refusal(*reduced, true);
    const std::string numbered = transfer::numbered_name(*reduced, 2);
    fuzz::check(numbered != *reduced && numbered.find_first_of("/\\") == std::string::npos,
                "a numbered name differs and stays one component");
  }

  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  const net::StringText content{"aGk=", false};
  std::string first, second;
  try {
    first = transfer::save_received_file(folder, name, content);
  } catch (const transfer::SaveError&) {
    return 0;
  }
  fuzz::check(reduced.has_value(), "a name that reduces to nothing is refused");
  check_saved(folder, first);
  try {
    second = transfer::save_received_file(folder, name, content);
  } catch (const transfer::SaveError&) {
    // A numbered name can be too long where the name itself was not.
    return 0;
  }
  check_saved(folder, second);
  fuzz::check(first != second, "the second file does not replace the first");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  fuzz::check(files == 2, "nothing else is left in the folder");
  return 0;
}
