#pragma once
// The wx side of the focus rules (ui/focus_rules.h): which window of the
// program has the focus, when a key was last pressed there, and whether its
// input holds unsent text.
#include <functional>

#include <wx/event.h>
#include <wx/window.h>

#include "ui/focus_rules.h"

namespace zelvo::ui {

// Called with every event the application sees (the application's event
// filter); remembers key presses and the window they were meant for.
void note_user_event(const wxEvent& event);

// The user's activity as seen from `target` (a top-level window).
UserActivity user_activity_for(const wxWindow* target);

// What to do about something arriving for `target`.
ArrivalFocus arrival_focus(Arrival arrival, const wxWindow* target);

// Runs `then` as soon as a question about `target` may be asked (at once
// when it may already). `then` runs on the GUI thread from the event loop;
// it checks itself that what it needs is still alive.
void when_user_pauses(const wxWindow* target, std::function<void()> then);

}  // namespace zelvo::ui
