#pragma once
// The dark appearance of the program's windows. Each window class calls
// apply_dark_appearance once, at the end of its constructor, after its
// controls exist: when the desktop is dark at that moment, the window gets a
// dark title bar and the dark colours (dark_appearance_rules.h) and keeps
// them for its life; when it is light, nothing changes.
#include <string_view>

class wxTopLevelWindow;

namespace zelvo::ui {

// Where the windows learn the desktop's theme and ask for a dark title bar.
// The system's (platform/dark_mode.h) is dark only on Windows; tests put
// their own in its place to build windows the dark way on any system.
class DesktopTheme {
 public:
  virtual ~DesktopTheme() = default;
  virtual bool is_dark() = 0;
  virtual void enable_dark_title_bar(wxTopLevelWindow& window) = 0;
};

// Replaces the desktop theme until called again; nullptr puts the system's
// back. The caller keeps ownership.
void set_desktop_theme(DesktopTheme* theme);

// Reads the desktop's theme once and, when it is dark, applies the dark
// appearance to `window` and every control in it, hidden ones included.
// `window_class` is the window's class name, e.g. "LoginDialog".
void apply_dark_appearance(wxTopLevelWindow& window, std::string_view window_class);

}  // namespace zelvo::ui
