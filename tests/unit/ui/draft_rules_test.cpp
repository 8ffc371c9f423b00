#include "ui/chat/draft_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelvo::ui {
namespace {

// What is kept is given back once, to the same user and contact only; a
// blank text keeps nothing and forgets what was kept before.
TEST(DraftRules, KeptPerUserAndContactAndGivenBackOnce) {
  Drafts drafts;
  drafts.keep("alice", "bob", "half a thought\nand a second line");
  drafts.keep("alice", "carol", "for carol");
  EXPECT_EQ(drafts.take("dora", "bob"), std::nullopt) << "another user";
  EXPECT_EQ(drafts.take("alice", "Bob"), std::nullopt) << "names as the server spells them";
  EXPECT_EQ(drafts.take("alice", "bob"), "half a thought\nand a second line");
  EXPECT_EQ(drafts.take("alice", "bob"), std::nullopt) << "given back once";
  EXPECT_EQ(drafts.take("alice", "carol"), "for carol");

  drafts.keep("alice", "bob", "first");
  drafts.keep("alice", "bob", "second");
  EXPECT_EQ(drafts.take("alice", "bob"), "second") << "the newest ending wins";

  for (const char* blank : {"", "  ", "\n\t "}) {
    SCOPED_TRACE(testing::PrintToString(blank));
    drafts.keep("alice", "bob", "kept");
    drafts.keep("alice", "bob", blank);
    EXPECT_EQ(drafts.take("alice", "bob"), std::nullopt);
  }
  drafts.keep("alice", "bob", "  padded  ");
  EXPECT_EQ(drafts.take("alice", "bob"), "  padded  ") << "as typed";
}

}  // namespace
}  // namespace zelvo::ui
