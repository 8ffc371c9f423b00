// A stand-in for the one PowerShell command the archive update script runs,
//   powershell -Command "Expand-Archive -LiteralPath '<zip>' -DestinationPath '<folder>' -Force"
// for Wine, whose powershell.exe does nothing. Built as powershell.exe and put
// first on the PATH by the hand-over test, so that every other line of the
// script runs as it would on Windows. It reads zip files whose entries are
// stored (the test makes its package with `zip -0`); anything else, or any
// other command, ends with exit status 1 and a line on standard error, as a
// failed Expand-Archive would.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "Expand-Archive stand-in: %s\n", what);
  return 1;
}

// A PowerShell single-quoted literal: '' stands for one quote.
std::wstring unquote(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == L'\'' && i + 1 < text.size() && text[i + 1] == L'\'') ++i;
  }
  return out;
}

std::uint32_t read_le(const std::vector<char>& data, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
  return value;
}

// Extracts every stored entry of `zip` below `destination`; false with
// `error` set on anything it cannot do.
bool extract(const std::filesystem::path& zip, const std::filesystem::path& destination, const char*& error) {
  std::ifstream in(zip, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return (error = "cannot read the archive"), false;
  // The end-of-central-directory record: 22 bytes, possibly followed by a comment.
  std::size_t end = std::string::npos;
  for (std::size_t at = data.size() >= 22 ? data.size() - 22 : std::string::npos; at != std::string::npos; --at) {
    if (read_le(data, at, 4) == 0x06054b50) {
      end = at;
      break;
    }
    if (at == 0) break;
  }
  if (end == std::string::npos) return (error = "not a zip archive"), false;
  const std::uint32_t entries = read_le(data, end + 10, 2);
  std::size_t at = read_le(data, end + 16, 4);
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (at + 46 > data.size() || read_le(data, at, 4) != 0x02014b50) return (error = "a damaged directory"), false;
    const std::uint32_t method = read_le(data, at + 10, 2);
    const std::uint32_t size = read_le(data, at + 20, 4);
    const std::uint32_t name_length = read_le(data, at + 28, 2);
    const std::uint32_t skip = read_le(data, at + 30, 2) + read_le(data, at + 32, 2);
    const std::uint32_t local = read_le(data, at + 42, 4);
    const std::string name(data.data() + at + 46, name_length);
    at += 46 + name_length + skip;

    const std::filesystem::path relative(std::u8string(name.begin(), name.end()));
    if (relative.is_absolute() || relative.has_root_name() || name.find("..") != std::string::npos)
      return (error = "an entry outside the destination"), false;
    const auto target = destination / relative;
    std::error_code ec;
    if (!name.empty() && name.back() == '/') {
      std::filesystem::create_directories(target, ec);
      continue;
    }
    if (method != 0) return (error = "an entry that is not stored (make the archive with zip -0)"), false;
    if (local + 30 > data.size() || read_le(data, local, 4) != 0x04034b50) return (error = "a damaged entry"), false;
    const std::size_t begin = local + 30 + read_le(data, local + 26, 2) + read_le(data, local + 28, 2);
    if (begin + size > data.size()) return (error = "a truncated entry"), false;
    std::filesystem::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(data.data() + begin, size);
    if (!out) return (error = "cannot write an entry"), false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || std::wstring(argv[1]) != L"-Command") return fail("only -Command \"Expand-Archive ...\" is known");
  static const std::wregex command(
      L"Expand-Archive -LiteralPath '((?:[^']|'')*)' -DestinationPath '((?:[^']|'')*)' -Force");
  std::wsmatch match;
  const std::wstring text = argv[2];
  if (!std::regex_match(text, match, command)) return fail("only Expand-Archive with a literal path is known");
  const char* error = nullptr;
  if (!extract(unquote(match[1].str()), unquote(match[2].str()), error)) return fail(error);
  return 0;
}
