#include "ui/dialog_keys.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>

#include "app/dialogs.h"
#include "platform/drop_down.h"

namespace zelvo::ui {

namespace {

bool is_enter(const wxKeyEvent& key) {
  return (key.GetKeyCode() == WXK_RETURN || key.GetKeyCode() == WXK_NUMPAD_ENTER) && !key.HasAnyModifiers();
}

// The control the key was pressed in, not wx's idea of the focus: on GTK
// that stays empty or stale when a dialog opens with the focus in a choice
// or Tab moves into it; only a focus wx gave itself (a box's Alt letter)
// shows there.
wxWindow* pressed_in(const wxKeyEvent& key) {
  if (auto* from = dynamic_cast<wxWindow*>(key.GetEventObject())) return from;
  return wxWindow::FindFocus();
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
    if (is_enter(key)) {
      auto* choice = dynamic_cast<wxChoice*>(pressed_in(key));
      if (choice && !platform::drop_down_open(choice->GetHandle())) {
        if (auto* button = dynamic_cast<wxButton*>(dialog.GetDefaultItem())) {
          press_button(button);
          return;
        }
      }
    }
    key.Skip();
  });
}

void enter_presses(wxDialog& dialog, std::vector<EnterTarget> targets) {
  dialog.Bind(wxEVT_CHAR_HOOK, [targets = std::move(targets)](wxKeyEvent& key) {
    if (is_enter(key)) {
      wxWindow* in = pressed_in(key);
      for (const auto& target : targets) {
        if (std::find(target.fields.begin(), target.fields.end(), in) == target.fields.end()) continue;
        press_button(target.button);
        return;
      }
    }
    key.Skip();
  });
}

void escape_cancels_enter_presses(wxDialog& dialog, std::vector<EnterTarget> targets) {
  enter_presses(dialog, std::move(targets));
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& key) {
    if (key.GetKeyCode() == WXK_ESCAPE && !key.HasAnyModifiers()) {
      app::end_dialog(dialog, wxID_CANCEL);
      if (!dialog.IsModal()) dialog.Hide();
      return;
    }
    key.Skip();
  });
}

}  // namespace zelvo::ui
