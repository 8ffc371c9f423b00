#pragma once
// What screen readers are told about the windows beyond what the toolkit
// derives by itself: names for controls without a label of their own (a
// text field inside a labelled box, a list), which label belongs to which
// control, that a dialog is a dialog, and a state a list row shows only by
// colour. Buttons, check boxes and labels are named by their text already.
#include <cstddef>
#include <functional>

#include <wx/string.h>
#include <wx/window.h>

class wxDataViewCtrl;

namespace zelvo::ui {

// Sets the accessible name of the control (on GTK, the ATK name of the
// widget that takes the focus). Does nothing where the platform names the
// control from its label by itself (Windows).
void set_accessible_name(wxWindow* control, const wxString& name);

// The accessible name set for the control, "" when none (GTK only; tests).
wxString accessible_name(wxWindow* control);

// Makes `label` (a wxStaticText, or the wxStaticBox of a labelled box) the
// label of `control` and of nothing else: "label for" the control, which is
// "labelled by" it. nullptr: the label is for no control. GTK relates a
// label to whatever control was created right after it (for a box: the next
// control after the box, not the one inside it), and screen readers speak a
// control's label before its name, so the relation must be right.
void set_label_for(wxWindow* label, wxWindow* control);

// GTK relates a label to a control again by itself whenever the controls of
// its parent change (on the next idle time). From now on, `again` runs each
// time it does, to set the relations right once more.
void on_label_related_by_toolkit(wxWindow* label, std::function<void()> again);

// Screen readers announce a window as a dialog or a frame by its role; GTK
// gives wx's dialogs the role of a frame. Call before the dialog is shown.
void announce_as_dialog(wxWindow* dialog);

// Message boxes are native dialogs on GTK, which screen readers announce by
// the kind of box ("alert Error") and not by their title. From now on every
// message box that is shown is announced by its title. Call it before the
// first box is shown; calling it again does nothing more.
void announce_boxes_by_title();

// Gives `label` (a wxStaticText) the role of a notification: a screen
// reader speaks a notification that becomes showing, wherever the focus is.
// Announcer below does the rest.
void make_announcer(wxWindow* label);

// Whether a screen reader says the window's name before such a label's
// line (GTK): wanted for a window the user is not in, not for the one in use.
void speak_in_window_context(wxWindow* label, bool with_window_name);

// Call after such a label has just been shown (or shown again) with `line`.
// GTK speaks it as the label becomes showing; on Windows the line is raised
// as a UI Automation notification on the label's window, which screen
// readers there speak wherever the focus is.
void line_shown(wxWindow* label, const wxString& line);

// Tests hear what is said this way: every line, with its label, in order.
// An empty function stops it.
void watch_announcements(std::function<void(wxWindow* label, const wxString& line)> watcher);

// A screen reader speaks a list row cell by cell and then the description
// of the cell the user moved to. From now on, whenever a cell of `list`
// becomes the current one, it gets `describe(row)` ("" for none) as its
// description: the way to say what a row shows only by its colour, without
// changing the cells. An empty function stops it; call that before the list
// goes.
void describe_rows(wxDataViewCtrl* list, std::function<wxString(std::size_t row)> describe);

}  // namespace zelvo::ui
