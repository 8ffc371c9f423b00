#include "ui/window_size.h"

#include <memory>

#include <wx/display.h>
#include <wx/toplevel.h>

namespace zelvo::ui {

wxSize size_showing_all(const wxTopLevelWindow& window, const wxWindow& content, wxSize specified) {
  wxSize needed = window.ClientToWindowSize(content.GetBestSize());
  needed.DecToIfSpecified(wxDisplay(&window).GetClientArea().GetSize());
  specified.IncTo(needed);
  return specified;
}

void open_showing_all(wxTopLevelWindow& window, wxWindow& content, wxSize specified) {
  const wxSize size = size_showing_all(window, content, specified);
  window.SetSize(size);
  // At its final size, before it first shows: centred on its parent, or on
  // the screen when it has none. A window already on screen stays put.
  if (!window.IsShown()) window.CentreOnParent();
  // GTK learns the window manager's frame only when the window first maps;
  // wx then keeps the outer size it was given, so the client area loses the
  // frame's width and a window sized to fit exactly would cut its labels.
  // Once the window is first on screen (before the user can have resized
  // it), give the content back what it needs.
  auto pending = std::make_shared<bool>(true);
  wxWindow* panel = &content;
  auto check = [&window, panel, pending] {
    if (!*pending || !window.IsShownOnScreen()) return;
    *pending = false;
    wxSize client = window.GetClientSize();
    const wxSize needed = panel->GetBestSize();
    if (client.x >= needed.x && client.y >= needed.y) return;
    client.IncTo(needed);
    window.SetClientSize(client);
    window.CentreOnParent();
  };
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
