#pragma once
// Keys that dialogs share beyond what the toolkit gives them.
#include <functional>
#include <vector>

class wxButton;
class wxDialog;
class wxWindow;

namespace zelvo::ui {

// Enter (or keypad Enter) on a closed choice presses the dialog's default
// button, as on Windows, however the focus came into the choice (the dialog
// opened with it there, Tab, the box's Alt letter); GTK would open the
// choice's list instead. Space and Alt+Down still open the list, and Enter
// in an open list only picks the entry.
void enter_in_choice_applies(wxDialog& dialog);

// Enter in one of `fields` presses `button` (when it is shown and enabled).
struct EnterTarget {
  std::vector<wxWindow*> fields;
  wxButton* button;
};
// Enter in one of the targets' fields (a text field, a check box...)
// presses the button of its target, instead of what the field itself would
// do with Enter (a check box would tick).
void enter_presses(wxDialog& dialog, std::vector<EnterTarget> targets);

// Escape presses the Cancel the dialog has not got: it ends with
// wxID_CANCEL. Enter in a field presses the button of its step.
void escape_cancels_enter_presses(wxDialog& dialog, std::vector<EnterTarget> targets);

// Presses the button as a click would, when it is shown and enabled.
void press_button(wxButton* button);

}  // namespace zelvo::ui
