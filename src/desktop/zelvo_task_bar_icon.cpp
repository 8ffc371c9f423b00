#include "desktop/zelvo_task_bar_icon.h"

#include <wx/artprov.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/time.h>

#include "ui/main/main_frame.h"

namespace zelvo::desktop {

namespace {
std::optional<bool> forced_availability;
}

ZelvoTaskBarIcon::ZelvoTaskBarIcon(ui::MainFrame* frame_) : frame(frame_) {
  SetIcon(wxArtProvider::GetIcon(wxART_INFORMATION, wxART_OTHER, wxSize(16, 16)), TRAY_TOOLTIP);
  Bind(wxEVT_TASKBAR_LEFT_DCLICK, &ZelvoTaskBarIcon::on_restore, this);
#ifdef __WXGTK__
  // GTK reports each click on the icon alone, and wx makes a click that
  // nobody takes into a double click: a single click would restore. Here
  // clicks are taken, and only the second within the double-click time
  // restores.
  Bind(wxEVT_TASKBAR_LEFT_DOWN, &ZelvoTaskBarIcon::on_click, this);
#endif
  Bind(wxEVT_MENU, &ZelvoTaskBarIcon::on_restore, this, TRAY_MENU_RESTORE);
  Bind(wxEVT_MENU, &ZelvoTaskBarIcon::on_exit, this, TRAY_MENU_EXIT);
}

wxMenu* ZelvoTaskBarIcon::CreatePopupMenu() {
  auto* menu = new wxMenu;
  menu->Append(TRAY_MENU_RESTORE, TRAY_MENU_RESTORE_LABEL);
  menu->Append(TRAY_MENU_EXIT, TRAY_MENU_EXIT_LABEL);
  return menu;
}

void ZelvoTaskBarIcon::on_restore(wxEvent&) { frame->restore_from_tray(); }

void ZelvoTaskBarIcon::on_click(wxTaskBarIconEvent& event) {
  const wxLongLong now = wxGetUTCTimeMillis();
  const int double_click_ms = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
  const bool second = last_click_ms_ >= 0 && now - last_click_ms_ <= (double_click_ms > 0 ? double_click_ms : 500);
  last_click_ms_ = second ? wxLongLong(-1) : now;
  if (second) on_restore(event);
}

void ZelvoTaskBarIcon::on_exit(wxCommandEvent&) {
  wxCommandEvent unused;
  frame->on_exit(unused);
}

bool tray_available() { return forced_availability ? *forced_availability : wxTaskBarIcon::IsAvailable(); }

void force_tray_available(std::optional<bool> available) { forced_availability = available; }

}  // namespace zelvo::desktop
