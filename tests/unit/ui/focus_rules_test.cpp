/*
 * Checks the decision whether a new message, an error row or a question may take the keyboard
 * focus when it arrives. The decision rests on three inputs: the kind of arrival, whether its
 * window is already shown, and what the user is doing. That activity comes in as plain values, the
 * time since the last key among them, so no real windows or waiting are needed.
 */
#include "ui/focus_rules.h"

#include <gtest/gtest.h>

namespace zelvo::ui {
namespace {

using namespace std::chrono_literals;

TEST(FocusRules, ArrivalsTakeTheFocusOnlyWhileTheUserIsNotWorkingElsewhere) {
  struct Case {
    const char* name;
    Arrival arrival;
    bool shown;
    UserActivity activity;
    ArrivalFocus expected;
  };
  // As the rows use them, the fields are: working in another window, working in the arrival's own
  // window, time since the last key there (nullopt when none was pressed), and unsent text there.
  const UserActivity idle_here{};
  const UserActivity typing_elsewhere{true, false, 300ms, false};
  const UserActivity paused_elsewhere{true, false, 2s, false};
  const UserActivity never_typed_elsewhere{true, false, std::nullopt, false};
  const UserActivity draft_elsewhere{true, false, 1h, true};
  const UserActivity typing_here{false, true, 10ms, true};
  const UserActivity reading_here{false, true, std::nullopt, false};
  // A message still shows its window while the user is busy elsewhere, only without the focus; an
  // error row never brings up a hidden window; a question waits. Unsent text holds back a message
  // and an error row whatever its age, here one hour, but a question only looks at recent typing.
  // The rows with 300 ms and 2 s hold only while TYPING_PAUSE lies between those two values.
  const Case cases[] = {
      {"message, nobody typing", Arrival::message, false, idle_here, ArrivalFocus::take_focus},
      {"message, user typing in its own window", Arrival::message, true, typing_here, ArrivalFocus::leave_focus},
      {"message, user reading its list", Arrival::message, true, reading_here, ArrivalFocus::leave_focus},
      {"error row, user reading its list", Arrival::error_row, true, reading_here, ArrivalFocus::leave_focus},
      {"message, key pressed elsewhere just now", Arrival::message, false, typing_elsewhere,
       ArrivalFocus::show_without_focus},
      {"message, key pressed elsewhere just under the pause", Arrival::message, true,
       {true, false, TYPING_PAUSE - 1ms, false}, ArrivalFocus::show_without_focus},
      {"message, the pause is over", Arrival::message, true, paused_elsewhere, ArrivalFocus::take_focus},
      {"message, other window never typed in", Arrival::message, true, never_typed_elsewhere,
       ArrivalFocus::take_focus},
      {"message, unsent text elsewhere however old", Arrival::message, true, draft_elsewhere,
       ArrivalFocus::show_without_focus},
      {"error row, hidden window, nobody typing", Arrival::error_row, false, idle_here, ArrivalFocus::leave_focus},
      {"error row, hidden window, never typed elsewhere", Arrival::error_row, false, never_typed_elsewhere,
       ArrivalFocus::leave_focus},
      {"error row, shown window, nobody typing", Arrival::error_row, true, idle_here, ArrivalFocus::take_focus},
      {"error row, shown window, typing elsewhere", Arrival::error_row, true, typing_elsewhere,
       ArrivalFocus::leave_focus},
      {"error row, shown window, draft elsewhere", Arrival::error_row, true, draft_elsewhere,
       ArrivalFocus::leave_focus},
      {"question, nobody typing", Arrival::question, true, idle_here, ArrivalFocus::take_focus},
      {"question, typing elsewhere", Arrival::question, false, typing_elsewhere, ArrivalFocus::wait},
      {"question, typing in its own window", Arrival::question, true, typing_here, ArrivalFocus::wait},
      {"question, an old draft elsewhere does not hold it", Arrival::question, true, draft_elsewhere,
       ArrivalFocus::take_focus},
      {"question, the pause is over", Arrival::question, true, paused_elsewhere, ArrivalFocus::take_focus},
  };
  for (const auto& c : cases) {
    // The row's name tells which arrival and activity failed, since the enum values alone say
    // little in the output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(focus_on_arrival(c.arrival, c.shown, c.activity), c.expected);
  }
}

}  // namespace
}  // namespace zelvo::ui
