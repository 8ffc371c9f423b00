#include "ui/window_size.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <wx/display.h>
#include <wx/toplevel.h>

#include "ui/placement_rules.h"

#include "ui/loaded_calls.h"

namespace zelvo::ui {

namespace {

Area area_of(const wxRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// The work area of the screen the window (or its parent) is on.
Area work_area_of(const wxWindow& window) { return area_of(wxDisplay(&window).GetClientArea()); }

void move_to(wxTopLevelWindow& window, const Place& at) {
  window.Move(at.x, at.y);
#ifdef __WXGTK__
  // wx moves a window only to a place other than the one it remembers, but
  // a modal dialog on GTK loses that place when it shows (the window
  // manager puts it in the screen's corner): ask GTK itself.
  static void (*gtk_window_move)(void*, int, int) = nullptr;
  static const bool found = (find_loaded(gtk_window_move, "gtk_window_move"), true);
  if (found && gtk_window_move && window.IsShown()) gtk_window_move(window.GetHandle(), at.x, at.y);
#endif
}

}  // namespace

void centre_on_parent(wxTopLevelWindow& window) {
  const wxWindow* parent = window.GetParent() ? wxGetTopLevelParent(window.GetParent()) : nullptr;
  if (parent && !parent->IsShown()) parent = nullptr;
  const Area work = work_area_of(parent ? *parent : window);
  const wxSize size = window.GetSize();
  move_to(window, centred_on(parent ? area_of(parent->GetRect()) : work, size.x, size.y, work));
}

void place_beside_parent(wxTopLevelWindow& window) {
  const wxWindow* parent = window.GetParent() ? wxGetTopLevelParent(window.GetParent()) : nullptr;
  if (!parent || !parent->IsShown()) {
    centre_on_parent(window);
    return;
  }
  const wxSize size = window.GetSize();
  constexpr int GAP = 8;
  move_to(window, beside(area_of(parent->GetRect()), size.x, size.y, GAP, work_area_of(*parent)));
}

void cascade_from(wxTopLevelWindow& window, const wxTopLevelWindow& last) {
  const wxSize size = window.GetSize();
  // A step of about a title bar's height: the frame above the client area.
  const int step = std::max(last.ClientToScreen(wxPoint(0, 0)).y - last.GetPosition().y, 24);
  const wxPoint from = last.GetPosition();
  move_to(window, cascaded_from({from.x, from.y}, size.x, size.y, step, work_area_of(last)));
}

wxSize size_showing_all(const wxTopLevelWindow& window, const wxWindow& content, wxSize specified) {
  wxSize needed = window.ClientToWindowSize(content.GetBestSize());
  needed.DecToIfSpecified(wxDisplay(&window).GetClientArea().GetSize());
  specified.IncTo(needed);
  return specified;
}

void open_showing_all(wxTopLevelWindow& window, wxWindow& content, wxSize specified, Placement placement) {
  const wxSize size = size_showing_all(window, content, specified);
  window.SetSize(size);
  // At its final size, before it first shows: centred on its parent, or on
  // the screen when it has none. A window already on screen stays put.
  if (!window.IsShown() && placement == Placement::centred) centre_on_parent(window);
  // GTK learns the window manager's frame only when the window first maps;
  // wx then keeps the outer size it was given, so the client area loses the
  // frame's width and a window sized to fit exactly would cut its labels.
  // Once the window is first on screen (before the user can have resized
  // it), give the content back what it needs.
  auto pending = std::make_shared<bool>(true);
  wxWindow* panel = &content;
  // Where the window was centred once on screen, while a move elsewhere
  // is still to be undone.
  auto placed_at = std::make_shared<std::optional<wxPoint>>();
  auto check = [&window, panel, pending, placement, placed_at] {
    if (!*pending || !window.IsShownOnScreen()) return;
    *pending = false;
    wxSize client = window.GetClientSize();
    const wxSize needed = panel->GetBestSize();
    if (client.x < needed.x || client.y < needed.y) {
      client.IncTo(needed);
      window.SetClientSize(client);
    }
    if (placement != Placement::centred) return;
    centre_on_parent(window);
#ifdef __WXGTK__
    // A modal dialog on GTK loses the place it was given: the window
    // manager puts it in the screen's corner right after it maps. The first
    // move elsewhere (before the user can have dragged it) is undone once.
    if (auto* dialog = dynamic_cast<wxDialog*>(&window); dialog && dialog->IsModal())
      *placed_at = window.GetPosition();
#endif
  };
  window.Bind(wxEVT_MOVE, [&window, placed_at](wxMoveEvent& event) {
    event.Skip();
    if (!*placed_at || event.GetPosition() == **placed_at) return;
    // Back where it was centred: the size the window reports while the
    // window manager takes it over is not its own.
    const wxPoint back = **placed_at;
    placed_at->reset();
    move_to(window, {back.x, back.y});
  });
  window.Bind(wxEVT_SIZE, [check](wxSizeEvent& event) {
    event.Skip();
    check();
  });
  window.Bind(wxEVT_SHOW, [&window, check](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown()) window.CallAfter(check);
  });
}

}  // namespace zelvo::ui
