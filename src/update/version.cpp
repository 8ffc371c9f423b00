/*
 * Turns release tags into four-number versions and puts them in order. parse_github_tag takes the
 * tag apart from the front and stores the alpha and patch numbers without leading zeros, which
 * compare_versions needs in order to compare them as text.
 */
#include "update/version.h"

namespace zelvo::update {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading zeros carry no meaning: "014" and "14" are the same number.
std::string without_leading_zeros(std::string_view digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

// With no leading zeros the longer number is the larger, so "9" is below "14"; at equal length
// text order is number order.
int compare_numbers(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Takes one or more digits from the front of `text`.
std::optional<std::string_view> take_digits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  if (n == 0) return std::nullopt;
  const auto digits = text.substr(0, n);
  text.remove_prefix(n);
  return digits;
}

}  // namespace

std::optional<Version> parse_github_tag(std::string_view tag) {
  constexpr std::string_view alpha_word = "-alpha";
  if (tag.size() < 5 || tag[0] != 'v') return std::nullopt;
  for (std::size_t i = 1; i < 5; ++i)
    if (!is_digit(tag[i])) return std::nullopt;
  Version version;
  // The four digits were checked above, so stoi cannot throw; 2026 gives 26 and 1999 gives -1.
  version.year_offset = std::stoi(std::string(tag.substr(1, 4))) - 2000;
  std::string_view rest = tag.substr(5);
  if (rest.substr(0, alpha_word.size()) != alpha_word) return std::nullopt;
  rest.remove_prefix(alpha_word.size());
  const auto alpha = take_digits(rest);
  if (!alpha) return std::nullopt;
  version.alpha = without_leading_zeros(*alpha);
  if (!rest.empty()) {
    if (rest[0] != '.') return std::nullopt;
    rest.remove_prefix(1);
    const auto patch = take_digits(rest);
    // Refuses both "v2026-alpha14." with no digits after the dot and "v2026-alpha14.2b" with text
    // left over.
    if (!patch || !rest.empty()) return std::nullopt;
    version.patch = without_leading_zeros(*patch);
  }
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  if (a.year_offset != b.year_offset) return a.year_offset < b.year_offset ? -1 : 1;
  if (a.zero != b.zero) return a.zero < b.zero ? -1 : 1;
  if (const int c = compare_numbers(a.alpha, b.alpha)) return c;
  // A tag without a patch has "0" here, so v2026-alpha14 is below v2026-alpha14.1.
  return compare_numbers(a.patch, b.patch);
}

std::string version_text(const Version& version) {
  return std::to_string(version.year_offset) + "." + std::to_string(version.zero) + "." + version.alpha + "." +
         version.patch;
}

}  // namespace zelvo::update
