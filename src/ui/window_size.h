#pragma once
// Every label of a window must be readable when it first opens: a window
// opens at its specified size, grown where that is too small for its
// content in the desktop's font.
#include <wx/dialog.h>
#include <wx/gdicmn.h>

class wxTopLevelWindow;
class wxWindow;

namespace zelvo::ui {

// Windows whose rows hold long text (chat, console, server information)
// can be resized and maximised, so the text can be given room.
inline constexpr long READABLE_WINDOW_STYLE = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX;

// `specified` grown to what `content` (the window's one panel) needs, but
// never beyond the screen's work area the window is on.
wxSize size_showing_all(const wxTopLevelWindow& window, const wxWindow& content, wxSize specified);

// Gives `window` that size, centred on its parent (on the screen without
// one) when it is not yet shown, and makes sure the content still gets what
// it needs once the window is on screen and its frame is known.
void open_showing_all(wxTopLevelWindow& window, wxWindow& content, wxSize specified);

}  // namespace zelvo::ui
