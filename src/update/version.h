#pragma once
// The program's own release tag and the version numbers derived from tags.
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::update {

// The release this program was built as.
inline constexpr const char* VERSION_TAG = "v2026-alpha14";

// The four numbers of a version tag. The alpha and patch numbers are kept as
// digit strings without leading zeros, so a tag with more digits than any
// integer type holds still compares exactly.
struct Version {
  int year_offset = 0;      // the year minus 2000
  int zero = 0;             // always 0
  std::string alpha = "0";  // the alpha number
  std::string patch = "0";  // the patch number, "0" without one

  friend bool operator==(const Version&, const Version&) = default;
};

// "v", four digits, "-alpha", digits, optionally "." and digits, nothing
// else; the version of that tag, or nullopt.
std::optional<Version> parse_github_tag(std::string_view tag);

// Negative, zero or positive as a is lower than, equal to or higher than b.
int compare_versions(const Version& a, const Version& b);

// "26.0.14.0" for v2026-alpha14.
std::string version_text(const Version& version);

}  // namespace zelvo::update
