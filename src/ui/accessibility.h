#pragma once
// Names that screen readers speak for controls without a label of their own
// (a text field inside a labelled box, a list). Buttons, check boxes and
// labels are named by their text already.
#include <wx/string.h>
#include <wx/window.h>

namespace zelvo::ui {

// Sets the accessible name of the control (on GTK, the ATK name of the
// widget that takes the focus). Does nothing where the platform names the
// control from its label by itself (Windows).
void set_accessible_name(wxWindow* control, const wxString& name);

// The accessible name set for the control, "" when none (GTK only; tests).
wxString accessible_name(wxWindow* control);

}  // namespace zelvo::ui
