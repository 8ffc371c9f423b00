/*
 * Maps a snapshot of the user's activity and the kind of arrival to a focus decision. It keeps no
 * state and moves nothing itself, so the caller carries out the answer.
 */
#include "ui/focus_rules.h"

namespace zelvo::ui {

bool is_typing(const UserActivity& activity) {
  return activity.since_last_key && *activity.since_last_key < TYPING_PAUSE;
}

bool works_in_other_window(const UserActivity& activity) {
  return activity.in_other_window && (activity.unsent_text || is_typing(activity));
}

ArrivalFocus focus_on_arrival(Arrival arrival, bool window_shown, const UserActivity& activity) {
  const bool busy = works_in_other_window(activity);
  switch (arrival) {
    case Arrival::message:
      if (activity.in_target_window) return ArrivalFocus::leave_focus;
      return busy ? ArrivalFocus::show_without_focus : ArrivalFocus::take_focus;
    case Arrival::error_row:
      if (activity.in_target_window) return ArrivalFocus::leave_focus;
      return window_shown && !busy ? ArrivalFocus::take_focus : ArrivalFocus::leave_focus;
    case Arrival::question:
      // Unsent text alone does not hold a question back, only a key pressed less than TYPING_PAUSE
      // ago.
      return is_typing(activity) ? ArrivalFocus::wait : ArrivalFocus::take_focus;
  }
  return ArrivalFocus::leave_focus;
}

}  // namespace zelvo::ui
