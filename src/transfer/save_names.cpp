/*
 * Cuts a received file name down to its last component, swaps deceptive marks for "_", says why a
 * name could not be saved, and builds the target folder and numbered variants. All of it is text
 * work without shared state: nothing here looks at the disk, so a caller has to find out for
 * itself whether a name is taken. reduce_name comes before name_refusal, which relies on a name
 * that is not empty.
 */
#include "transfer/save_names.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace zelvo::transfer {

std::filesystem::path save_folder(const std::filesystem::path& home) {
  return home / "Documents" / "ZelvoMessenger" / "files";
}

std::optional<std::string> reduce_name(std::string_view received) {
  const auto cut = received.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? received : received.substr(cut + 1);
  // Nothing follows a closing separator, so "docs/" is refused here, while "..\a.txt" passes as
  // "a.txt".
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

bool is_misleading_mark(std::uint32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string without_misleading_marks(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t k = 0; k < name.size();) {
    const auto b = [&](std::size_t j) { return static_cast<std::uint32_t>(static_cast<unsigned char>(name[k + j])); };
    // Every mark is two bytes (U+061C) or three (U+2xxx) in UTF-8.
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b(0) == 0xD8 && k + 1 < name.size() && (b(1) & 0xC0) == 0x80) {
      n = 2;
      cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    } else if (b(0) == 0xE2 && k + 2 < name.size() && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80) {
      n = 3;
      // For U+202E the bytes are E2 80 AE: 0x2000, 0 and 0x2E combine to 0x202E.
      cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    }
    if (n && is_misleading_mark(cp)) {
      out += '_';
      k += n;
    } else {
      // Only one byte moves on, yet a longer character stays whole: its other bytes lie in
      // 0x80-0xBF and cannot pass for 0xD8 or 0xE2.
      out += name[k];
      ++k;
    }
  }
  return out;
}

namespace {

bool is_reserved_device_name(std::string_view name) {
  // The device names count with any extension: "nul.txt" is the device too.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(plain.begin(), plain.end(), base) != plain.end()) return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace

std::string name_refusal(std::string_view name, bool windows_rules) {
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "The file name contains control characters.";
  }
  if (!windows_rules) return {};
  if (name.find_first_of("<>:\"|?*") != std::string_view::npos)
    return "The file name contains a character that Windows does not allow (< > : \" | ? *).";
  // back() needs at least one character, which a name from reduce_name has.
  if (name.back() == '.' || name.back() == ' ') return "The file name ends with a dot or a space.";
  if (is_reserved_device_name(name)) return "The file name is reserved for a device on Windows.";
  return {};
}

std::string numbered_name(std::string_view name, std::uint64_t k) {
  const auto first = name.find_first_not_of('.');
  std::size_t dot = name.rfind('.');
  // With k = 2, "report.tar.gz" becomes "report.tar (2).gz"; in ".profile" the only dot sits at 0,
  // before first = 1, so the number goes last: ".profile (2)".
  if (first == std::string_view::npos || dot == std::string_view::npos || dot < first) dot = name.size();
  return std::string(name.substr(0, dot)) + " (" + std::to_string(k) + ")" + std::string(name.substr(dot));
}

}  // namespace zelvo::transfer
