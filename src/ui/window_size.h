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

enum class Placement {
  centred,   // on its parent, or on the screen's work area without one
  as_placed  // where the caller put it (a chat window cascading from the last)
};

// Gives `window` that size, centred on its parent (on the screen without
// one) when it is not yet shown and again once it first is, and makes sure
// the content still gets what it needs once the window is on screen and its
// frame is known.
void open_showing_all(wxTopLevelWindow& window, wxWindow& content, wxSize specified,
                      Placement placement = Placement::centred);

// Moves `window` to the middle of its parent's window (of the screen's
// work area without one), inside the work area (placement_rules.h).
void centre_on_parent(wxTopLevelWindow& window);

// Moves `window` beside its parent's window, leaving that in view where
// the screen has room (placement_rules.h).
void place_beside_parent(wxTopLevelWindow& window);

// Moves `window` a title bar's height down and right of `last`, wrapping
// inside the work area (placement_rules.h).
void cascade_from(wxTopLevelWindow& window, const wxTopLevelWindow& last);

}  // namespace zelvo::ui
