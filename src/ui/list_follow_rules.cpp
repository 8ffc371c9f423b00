/*
 * Decides whether a list goes on following its newest row; the end being in view outweighs an
 * upward move by the user.
 */
#include "ui/list_follow_rules.h"

namespace zelvo::ui {

// With upper 1000 and page 300, a value of 688 is enough.
bool end_in_view(const ScrollState& now) { return now.value + now.page + END_SLACK >= now.upper; }

bool moved_by_user(bool during_user_input, std::optional<std::chrono::steady_clock::duration> since_last_input) {
  return during_user_input || (since_last_input && *since_last_input <= USER_SCROLL_WINDOW);
}

bool follows_after_move(bool following, const ScrollState& before, const ScrollState& now, bool by_user) {
  if (end_in_view(now)) return true;
  if (by_user && now.value < before.value) return false;
  return following;
}

}  // namespace zelvo::ui
