#pragma once
// Says a line to the screen reader without moving the focus: what arrived
// in a window ("bob: second message"), whether the window has the focus or
// not. On GTK a label with the notification role is shown with the text
// (Orca speaks a notification that becomes showing); it sits in a corner of
// its window, one pixel in size, as the line is already shown in the list.
// On Windows the line is also raised as a UI Automation notification on the
// label's window.
#include <wx/string.h>

class wxStaticText;
class wxWindow;

namespace zelvo::ui {

// The name of the label, so tests and the readable-windows check know it.
inline constexpr const char* ANNOUNCER_NAME = "announcer";

class Announcer {
 public:
  // Made on `parent` (the window's panel), hidden until the first line.
  // Make it after every control of the panel: a label is taken for the
  // label of the control made after it.
  explicit Announcer(wxWindow* parent);
  void say(const wxString& line);
  // The line said last ("" before the first, and again once the window was
  // hidden: a window shown again says nothing old).
  wxString last_line() const;

 private:
  wxStaticText* label_;
};

}  // namespace zelvo::ui
