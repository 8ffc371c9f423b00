#pragma once
// ZelvoTaskBarIcon: the icon in the desktop's notification area while the
// main window is hidden by a close request. The main window owns it and makes
// a new one every time it hides; the icon only calls back into the window.
//
// Every destruction goes through wxTaskBarIcon::Destroy (after RemoveIcon),
// because the icon is often destroyed from within one of its own handlers.
#include <optional>

#include <wx/taskbar.h>

class wxMenu;

namespace zelvo::ui {
class MainFrame;
}

namespace zelvo::desktop {

inline constexpr const char* TRAY_TOOLTIP = "Zelvo Messenger";
inline constexpr int TRAY_MENU_RESTORE = 1;
inline constexpr int TRAY_MENU_EXIT = 2;
inline constexpr const char* TRAY_MENU_RESTORE_LABEL = "&Restore";
inline constexpr const char* TRAY_MENU_EXIT_LABEL = "E&xit";

class ZelvoTaskBarIcon : public wxTaskBarIcon {
 public:
  // Puts the icon in the notification area at once.
  explicit ZelvoTaskBarIcon(ui::MainFrame* frame);

  ui::MainFrame* frame;  // not owned

  // A new menu each time; the toolkit shows it and deletes it.
  wxMenu* CreatePopupMenu() override;

  // Double-click on the icon and "&Restore".
  void on_restore(wxEvent& event);
  // "E&xit": the main window's exit, which destroys this icon.
  void on_exit(wxCommandEvent& event);
  // One click on the icon (GTK): the second within the double-click time
  // restores, a single one does nothing.
  void on_click(wxTaskBarIconEvent& event);

 private:
  wxLongLong last_click_ms_ = -1;
};

// Whether the desktop has a notification area to put the icon in.
bool tray_available();
// Tests decide the answer instead of the desktop; nullopt asks the desktop.
void force_tray_available(std::optional<bool> available);

}  // namespace zelvo::desktop
