#pragma once
// Every label of a window must be readable when it first opens: a window
// opens at its specified size, grown where that is too small for its
// content in the desktop's font.
#include <wx/gdicmn.h>

class wxTopLevelWindow;
class wxWindow;

namespace zelvo::ui {

// `specified` grown to what `content` (the window's one panel) needs, but
// never beyond the screen's work area the window is on.
wxSize size_showing_all(const wxTopLevelWindow& window, const wxWindow& content, wxSize specified);

// Gives `window` that size, and makes sure the content still gets what it
// needs once the window is on screen and its frame is known.
void open_showing_all(wxTopLevelWindow& window, wxWindow& content, wxSize specified);

}  // namespace zelvo::ui
