#pragma once
// When a list of arriving rows (a conversation, the console) keeps its newest
// row in view. It follows new rows until the user scrolls up to read, and
// again once the end is back in view. Only a scroll the user made counts: a
// window that is being mapped and sized moves the view too (its page grows,
// rows are laid out and measured), and a burst of rows arriving meanwhile
// must not take that for the user's choice. No wx here.
#include <chrono>
#include <optional>

namespace zelvo::ui {

// The vertical scroll state of a list, in pixels: the top of the view, the
// height of the view, and the height of all rows.
struct ScrollState {
  double value = 0;
  double page = 0;
  double upper = 0;
  friend bool operator==(const ScrollState&, const ScrollState&) = default;
};

// Half a row of slack: a list scrolled to its end by the toolkit may stop a
// pixel short.
inline constexpr double END_SLACK = 12;

// A move of the view this soon after the user's key, wheel or click in the
// list is the user's: the toolkit may carry out the scroll a frame later.
inline constexpr std::chrono::milliseconds USER_SCROLL_WINDOW{1000};

bool end_in_view(const ScrollState& now);

// Whether a move of the view counts as the user's: made while the toolkit
// handles the user's input (a drag of the scroll bar, the wheel), or soon
// after the user's last input in the list.
bool moved_by_user(bool during_user_input, std::optional<std::chrono::steady_clock::duration> since_last_input);

// Whether the list follows new rows after its view moved from `before` to
// `now`, given whether it followed them before. The end in view: it follows.
// The user moved the view up: it stops. Anything else leaves it as it was.
bool follows_after_move(bool following, const ScrollState& before, const ScrollState& now, bool by_user);

}  // namespace zelvo::ui
