#include "ui/dialog_keys.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>

#include "app/dialogs.h"

namespace zelvo::ui {

namespace {

bool is_enter(const wxKeyEvent& key) {
  return (key.GetKeyCode() == WXK_RETURN || key.GetKeyCode() == WXK_NUMPAD_ENTER) && !key.HasAnyModifiers();
}

}  // namespace

void press_button(wxButton* button) {
  if (!button || !button->IsShownOnScreen() || !button->IsEnabled()) return;
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
}

void enter_in_choice_applies(wxDialog& dialog) {
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& key) {
    if (is_enter(key) && dynamic_cast<wxChoice*>(wxWindow::FindFocus())) {
      if (auto* button = dynamic_cast<wxButton*>(dialog.GetDefaultItem())) {
        press_button(button);
        return;
      }
    }
    key.Skip();
  });
}

void escape_cancels_enter_presses(wxDialog& dialog, std::vector<EnterTarget> targets) {
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog, targets = std::move(targets)](wxKeyEvent& key) {
    if (key.GetKeyCode() == WXK_ESCAPE && !key.HasAnyModifiers()) {
      app::end_dialog(dialog, wxID_CANCEL);
      if (!dialog.IsModal()) dialog.Hide();
      return;
    }
    if (is_enter(key)) {
      wxWindow* focus = wxWindow::FindFocus();
      for (const auto& target : targets) {
        if (std::find(target.fields.begin(), target.fields.end(), focus) == target.fields.end()) continue;
        press_button(target.button);
        return;
      }
    }
    key.Skip();
  });
}

}  // namespace zelvo::ui
