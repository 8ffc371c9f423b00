/*
 * Checks when a list keeps following its end as its scroll position changes. The first test gives
 * follows_after_move the previous flag, the scroll state before and after, and whether the user
 * caused the move. The second checks moved_by_user, which supplies that kind of answer from an
 * ongoing input or the time since the last one. Both are called with plain values, so no window or
 * clock is needed.
 */
#include "ui/list_follow_rules.h"

#include <gtest/gtest.h>

namespace zelvo::ui {
namespace {

using namespace std::chrono_literals;

// A list of 40 rows of 20 pixels; the view shows 100 pixels (5 rows).
TEST(ListFollowRules, OnlyTheUsersScrollUpStopsTheFollowing) {
  struct Case {
    const char* name;
    bool following;
    ScrollState before;
    ScrollState now;
    bool by_user;
    bool follows;
  };
  // The end counts as reached when the first two numbers add up to nearly the third: 690 + 100 is
  // 10 short of 800 and still follows, 687 + 100 is 13 short and does not.
  const Case cases[] = {
      {"the user scrolls up from the end", true, {700, 100, 800}, {600, 100, 800}, true, false},
      {"the user scrolls up, the end just out of view", true, {700, 100, 800}, {687, 100, 800}, true, false},
      {"a pixel short of the end is the end", true, {700, 100, 800}, {690, 100, 800}, true, true},
      {"the user scrolls back down to the end", false, {0, 100, 800}, {700, 100, 800}, true, true},
      {"the user scrolls down, not to the end", false, {0, 100, 800}, {300, 100, 800}, true, false},
      {"the user goes to the top while rows are measured", true, {700, 100, 800}, {0, 100, 760}, true, false},
      // A window being mapped and sized, rows laid out: not the user.
      {"the page grows while the view moves up", true, {780, 20, 800}, {0, 100, 800}, false, true},
      {"rows come while the view stays at the top", true, {0, 100, 100}, {0, 100, 800}, false, true},
      {"the view moves up alone, without the user", true, {700, 100, 800}, {600, 100, 800}, false, true},
      {"rows come to a list the user scrolled up", false, {100, 100, 800}, {100, 100, 1600}, false, false},
      {"an empty list", false, {0, 0, 0}, {0, 0, 0}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(follows_after_move(c.following, c.before, c.now, c.by_user), c.follows);
  }
}

TEST(ListFollowRules, AMoveIsTheUsersDuringOrSoonAfterTheirInput) {
  EXPECT_TRUE(moved_by_user(true, std::nullopt)) << "a drag of the scroll bar";
  EXPECT_TRUE(moved_by_user(false, 30ms)) << "a key carried out a frame later";
  // The limit itself still belongs to the user; one millisecond more does not.
  EXPECT_TRUE(moved_by_user(false, USER_SCROLL_WINDOW));
  EXPECT_FALSE(moved_by_user(false, USER_SCROLL_WINDOW + 1ms));
  EXPECT_FALSE(moved_by_user(false, std::nullopt)) << "no input in the list yet";
}

}  // namespace
}  // namespace zelvo::ui
