#pragma once
// Who may move the keyboard focus. The focus stays where the user put it:
// something that arrives for a window of the program (a message, a file
// offer, an error row) takes the focus only while the user is not working
// in another window of the program, that is, has pressed no key there for
// TYPING_PAUSE and has no unsent text in its input. Otherwise a chat window
// is shown without the focus and the user's attention is requested. A
// question waits while the user types in any window of the program, the
// one it is about included, until a pause of TYPING_PAUSE; so no keystroke
// typed for one window ever reaches another or answers a question. A hidden
// window is never given the focus by an error row. No wx here.
#include <chrono>
#include <optional>

namespace zelvo::ui {

inline constexpr std::chrono::milliseconds TYPING_PAUSE{2000};

// Where the user is when something arrives for a window.
struct UserActivity {
  // The focus is in a window of the program other than the one the
  // arrival is for.
  bool in_other_window = false;
  // The focus is in the window the arrival is for: it stays on the control
  // the user put it on (the list they read, the field they type in).
  bool in_target_window = false;
  // Time since a key was last pressed in the window that has the focus (of
  // the program); none: never, or the focus is outside the program.
  std::optional<std::chrono::milliseconds> since_last_key;
  // The input of the window that has the focus holds text not yet sent.
  bool unsent_text = false;
};

bool works_in_other_window(const UserActivity& activity);
bool is_typing(const UserActivity& activity);

enum class Arrival {
  message,    // a message for a chat window, shown or hidden
  error_row,  // an error row for a chat window, which it does not show
  question,   // a question box about the window (a file offer)
};

enum class ArrivalFocus {
  take_focus,          // shown (if hidden), to the front, focus in its input / the box asked now
  show_without_focus,  // shown (if hidden) without the focus; attention requested
  leave_focus,         // the row is added; nothing else moves
  wait,                // the question waits until the user pauses
};

ArrivalFocus focus_on_arrival(Arrival arrival, bool window_shown, const UserActivity& activity);

}  // namespace zelvo::ui
