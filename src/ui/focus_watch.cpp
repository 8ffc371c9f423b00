#include "ui/focus_watch.h"

#include <chrono>

#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

namespace zelvo::ui {

namespace {

using Clock = std::chrono::steady_clock;

struct LastKey {
  wxWeakRef<wxWindow> window;  // the top-level window the key was pressed in
  Clock::time_point when;
};

LastKey& last_key() {
  static LastKey key;
  return key;
}

// The controls where the user writes what a window sends (chat, console).
bool has_unsent_text(const wxWindow* window) {
  for (const char* name : {"input", "input_ctrl"}) {
    auto* input = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName(name, const_cast<wxWindow*>(window)));
    if (input && !input->IsEmpty()) return true;
  }
  return false;
}

// Asks again every quarter of a second until the user pauses.
class PauseWait : public wxTimer {
 public:
  PauseWait(const wxWindow* target, std::function<void()> then)
      : target_(const_cast<wxWindow*>(target)), then_(std::move(then)) {}

  void Notify() override {
    // A target that went away is asked about no more: `then` decides.
    if (target_ && arrival_focus(Arrival::question, target_) == ArrivalFocus::wait) return;
    Stop();
    auto then = std::move(then_);
    // Not deleted inside its own notification.
    wxTheApp->CallAfter([self = this] { delete self; });
    then();
  }

 private:
  wxWeakRef<wxWindow> target_;
  std::function<void()> then_;
};

}  // namespace

void note_user_event(const wxEvent& event) {
  if (event.GetEventType() != wxEVT_KEY_DOWN) return;
  auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
  if (!window) return;
  last_key() = {wxGetTopLevelParent(window), Clock::now()};
}

UserActivity user_activity_for(const wxWindow* target) {
  UserActivity activity;
  wxWindow* focus = wxWindow::FindFocus();
  wxWindow* active = focus ? wxGetTopLevelParent(focus) : nullptr;
  if (!active) return activity;
  activity.in_other_window = active != target;
  // A window just hidden may hold the focus a moment longer.
  activity.in_target_window = active == target && target->IsShown();
  if (const LastKey& key = last_key(); key.window && key.window.get() == active)
    activity.since_last_key = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - key.when);
  activity.unsent_text = has_unsent_text(active);
  return activity;
}

ArrivalFocus arrival_focus(Arrival arrival, const wxWindow* target) {
  return focus_on_arrival(arrival, target && target->IsShown(), user_activity_for(target));
}

void when_user_pauses(const wxWindow* target, std::function<void()> then) {
  if (arrival_focus(Arrival::question, target) != ArrivalFocus::wait) {
    then();
    return;
  }
  (new PauseWait(target, std::move(then)))->Start(250);
}

}  // namespace zelvo::ui
