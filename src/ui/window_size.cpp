#include "ui/window_size.h"

#include <wx/display.h>
#include <wx/toplevel.h>

namespace zelvo::ui {

wxSize size_showing_all(const wxTopLevelWindow& window, const wxWindow& content, wxSize specified) {
  wxSize needed = window.ClientToWindowSize(content.GetBestSize());
  needed.DecToIfSpecified(wxDisplay(&window).GetClientArea().GetSize());
  specified.IncTo(needed);
  return specified;
}

}  // namespace zelvo::ui
