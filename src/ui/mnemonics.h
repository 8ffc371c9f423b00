#pragma once
// Keyboard mnemonics of labelled boxes and labels on GTK and Windows.
//
// Usage, once a window's controls and sizers are built (at the end of its
// constructor):
//
//     #include "ui/mnemonics.h"
//     zelvo::ui::enable_box_mnemonics(this);   // this: the dialog or frame
//
// GTK cannot activate the mnemonic of a labelled box ("&Username" on a
// wxStaticBoxSizer): a GtkFrame is not a mnemonic target, so Alt+U does
// nothing there, while on Windows it moves the focus into the box. This
// helper gives GTK the Windows behaviour: Alt plus the mnemonic letter of a
// labelled box focuses the first focusable control inside the box, and Alt
// plus the mnemonic letter of a plain label (wxStaticText, "Searc&h
// contacts:") focuses the first focusable control created after the label
// among its siblings. Mnemonics of buttons and check boxes are left to GTK,
// and so is any key combination that matches no box or label.
//
// It also tells screen readers which control each label belongs to: the
// label of a box is the label of the first control inside the box that has
// no label of its own, a plain label that of the control its mnemonic leads
// to, and neither labels a button or check box (they have words of their
// own); such a control gets the label's text as its accessible name when it
// has none, so a screen reader says "Username" on entering the field inside
// the "&Username" box. And a dialog is announced as a dialog.
//
// The targets are looked up when the key is pressed, so boxes and controls
// added, hidden or disabled after the call are taken into account. Windows
// gets the same lookup: its dialog manager moves a box's mnemonic to the
// control after the box, never into it (seen in the Windows build's tests);
// the screen-reader relations are GTK's alone and do nothing there.
#include <wx/window.h>

namespace zelvo::ui {

void enable_box_mnemonics(wxWindow* top_level);

// The mnemonic letter of a label, upper-cased ("&Username" -> 'U',
// "Searc&h contacts:" -> 'H'); 0 when it has none ("&&" is a literal '&').
wxChar mnemonic_of(const wxString& label);

}  // namespace zelvo::ui
