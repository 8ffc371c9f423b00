// The chooser's wildcard: "All files" must list names without a dot on GTK.
#include "desktop/chooser_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::desktop {
namespace {

struct WildcardCase {
  const char* wildcard;
  bool windows;
  const char* native;
};

class NativeWildcard : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(NativeWildcard, MatchesWhatTheLabelPromises) {
  EXPECT_EQ(native_wildcard(GetParam().wildcard, GetParam().windows), GetParam().native);
}

INSTANTIATE_TEST_SUITE_P(Cases, NativeWildcard,
                         ::testing::Values(
                             // The label keeps its "*.*"; only the pattern changes.
                             WildcardCase{"All files (*.*)|*.*", false, "All files (*.*)|*"},
                             WildcardCase{"All files (*.*)|*.*", true, "All files (*.*)|*.*"},
                             WildcardCase{"Text (*.txt)|*.txt|All files (*.*)|*.*", false,
                                          "Text (*.txt)|*.txt|All files (*.*)|*"},
                             WildcardCase{"Some|*.txt;*.*;*.log", false, "Some|*.txt;*;*.log"},
                             // Only a whole "*.*" pattern means every file.
                             WildcardCase{"Archives|*.*.gz", false, "Archives|*.*.gz"},
                             WildcardCase{"*.*", false, "*.*"}));

}  // namespace
}  // namespace zelvo::desktop
