// Version tags: the exact grammar and the four numbers derived from them.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "update/release.h"
#include "update/version.h"

namespace zelvo::update {
namespace {

// The version field holds the text version_text must give for the parsed tag, so an accepted row
// checks parsing and formatting together.
struct TagCase {
  const char* tag;
  const char* version;  // nullptr: not a version tag
};

class Tags : public testing::TestWithParam<TagCase> {};

TEST_P(Tags, ParseToTheirFourNumbersOrNothing) {
  const auto& c = GetParam();
  const auto version = parse_github_tag(c.tag);
  // A null version has to take this branch, because the comparison below would otherwise read a
  // null C string.
  if (!c.version) {
    EXPECT_FALSE(version.has_value()) << c.tag;
  } else {
    // ASSERT rather than EXPECT: it leaves the test here on an empty result, before the next line
    // dereferences it.
    ASSERT_TRUE(version.has_value()) << c.tag;
    EXPECT_EQ(version_text(*version), c.version);
  }
}

// The first number is the year minus 2000, so 2026 gives 26 and 1999 gives -1. The third is the
// alpha number and the fourth the part after the dot, or 0 without one. Leading zeros drop out:
// 014 becomes 14. The 30-digit row exceeds 64 bits and must still come back digit for digit.
// Rejected rows show that case matters, the year has exactly four digits and nothing may surround
// the tag, not even a newline.
INSTANTIATE_TEST_SUITE_P(
    Grammar, Tags,
    testing::Values(TagCase{"v2026-alpha14", "26.0.14.0"}, TagCase{"v2026-alpha14.2", "26.0.14.2"},
                    TagCase{"v2026-alpha14.0", "26.0.14.0"}, TagCase{"v2026-alpha014", "26.0.14.0"},
                    TagCase{"v2026-alpha0", "26.0.0.0"}, TagCase{"v2026-alpha14.007", "26.0.14.7"},
                    TagCase{"v1999-alpha1", "-1.0.1.0"},
                    TagCase{"v2026-alpha123456789012345678901234567890", "26.0.123456789012345678901234567890.0"},
                    TagCase{"V2026-alpha14", nullptr}, TagCase{"v26-alpha14", nullptr},
                    TagCase{"v20260-alpha14", nullptr}, TagCase{"v2026-beta1", nullptr},
                    TagCase{"v2026-alpha", nullptr}, TagCase{"v2026-alpha14.2.1", nullptr},
                    TagCase{"v2026-alpha14.", nullptr}, TagCase{"v2026-Alpha14", nullptr},
                    TagCase{" v2026-alpha14", nullptr}, TagCase{"v2026-alpha14 ", nullptr},
                    TagCase{"v2026-alpha14\n", nullptr}, TagCase{"2026-alpha14", nullptr},
                    TagCase{"v2026-alpha-14", nullptr}, TagCase{"v2026-alpha1a", nullptr},
                    TagCase{"", nullptr}));

TEST(Versions, CompareAsWholesInBothDirections) {
  // Dereferences without a check, so pass only tags that parse.
  const auto v = [](const char* tag) { return *parse_github_tag(tag); };
  EXPECT_LT(compare_versions(v("v2026-alpha13"), v("v2026-alpha14")), 0);
  EXPECT_GT(compare_versions(v("v2026-alpha14"), v("v2026-alpha13")), 0);
  EXPECT_LT(compare_versions(v("v2026-alpha14"), v("v2026-alpha14.1")), 0);
  EXPECT_GT(compare_versions(v("v2027-alpha1"), v("v2026-alpha99")), 0);
  EXPECT_GT(compare_versions(v("v2026-alpha100"), v("v2026-alpha99")), 0) << "numbers, not text";
  EXPECT_EQ(compare_versions(v("v2026-alpha014.0"), v("v2026-alpha14")), 0);
}

// When tag and error are both empty, the release equals the local version.
struct OutcomeCase {
  const char* release_tag;
  const char* local_tag;
  std::optional<std::string> tag;
  std::optional<std::string> error;
};

class ReleaseTags : public testing::TestWithParam<OutcomeCase> {};

TEST_P(ReleaseTags, GiveTheCheckOutcome) {
  const auto& c = GetParam();
  const auto outcome = compare_release_tag(c.release_tag, c.local_tag);
  EXPECT_EQ(outcome.tag, c.tag);
  EXPECT_EQ(outcome.error, c.error);
}

// These rows need VERSION_TAG to equal alpha14 and must move with it. An older release such as
// alpha13 is also reported, since the outcome depends on difference, not on being newer.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ReleaseTags,
    testing::Values(OutcomeCase{"v2026-alpha15", VERSION_TAG, "v2026-alpha15", std::nullopt},
                    OutcomeCase{"v2026-alpha13", VERSION_TAG, "v2026-alpha13", std::nullopt},
                    OutcomeCase{"v2026-alpha14.1", VERSION_TAG, "v2026-alpha14.1", std::nullopt},
                    OutcomeCase{"v2026-alpha14.0", VERSION_TAG, std::nullopt, std::nullopt},
                    OutcomeCase{"v2026-alpha14", VERSION_TAG, std::nullopt, std::nullopt},
                    OutcomeCase{"V2026-alpha15", VERSION_TAG, std::nullopt, "Unrecognized release tag: V2026-alpha15"},
                    OutcomeCase{"v2026-beta1", VERSION_TAG, std::nullopt, "Unrecognized release tag: v2026-beta1"},
                    OutcomeCase{"", VERSION_TAG, std::nullopt, "Unrecognized release tag: "},
                    // The release's tag is looked at first.
                    OutcomeCase{"v2026-beta1", "14", std::nullopt, "Unrecognized release tag: v2026-beta1"},
                    OutcomeCase{"v2026-alpha15", "14", std::nullopt, "Unrecognized local version tag: 14"}));

// Ties VERSION_TAG to the numbers the outcome rows rely on; a version bump has to change this text
// too.
TEST(VersionTag, IsAVersionTagItself) {
  ASSERT_TRUE(parse_github_tag(VERSION_TAG));
  EXPECT_EQ(version_text(*parse_github_tag(VERSION_TAG)), "26.0.14.0");
}

}  // namespace
}  // namespace zelvo::update
