/*
 * Lets the user pick a preset status or type one, and changes its height to fit the choice. The
 * constructor asks status_choice_for how to open, builds the controls and then sets the first
 * layout through show_custom_box. Later selections go through _on_choice, which fills or clears
 * the text field and calls the same method. Both buttons only end the dialog, so the controls
 * still hold the user's input for the caller to read.
 */
#include "ui/main/status_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "app/dialogs.h"
#include "ui/accessibility.h"
#include "ui/dark_appearance.h"
#include "ui/dialog_keys.h"
#include "ui/main/status_rules.h"
#include "ui/mnemonics.h"
#include "ui/window_size.h"

namespace zelvo::ui {

namespace {

constexpr int WIDTH = 350;
constexpr int HEIGHT_WITH_TEXT = 220;
constexpr int HEIGHT_WITHOUT_TEXT = 150;

// Passes the length along, since a string_view need not end in a null character.
wxString from_utf8(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

}  // namespace

StatusDialog::StatusDialog(wxWindow* parent, const wxString& current_status)
    : wxDialog(parent, wxID_ANY, "Set Status", wxDefaultPosition, wxSize(WIDTH, HEIGHT_WITH_TEXT)) {
  const StatusChoice initial = status_choice_for(current_status.utf8_string());

  panel = new wxPanel(this);
  sizer = new wxBoxSizer(wxVERTICAL);

  auto* preset_box = new wxStaticBoxSizer(wxVERTICAL, panel, "&Preset");
  // The entries keep the order of STATUS_PRESETS with the custom one last, so a position in the
  // choice is also the index that the status rules use: 0 to 10 for presets, 11 for custom.
  wxArrayString entries;
  for (std::string_view preset : STATUS_PRESETS) entries.Add(from_utf8(preset));
  entries.Add(from_utf8(CUSTOM_STATUS_CHOICE));
  choice = new wxChoice(preset_box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize, entries);
  choice->SetSelection(static_cast<int>(initial.selection));
  preset_box->Add(choice, 0, wxEXPAND | wxALL, 5);
  sizer->Add(preset_box, 0, wxEXPAND | wxALL, 5);

  custom_box = new wxStaticBoxSizer(wxVERTICAL, panel, "S&tatus Text");
  status_text = new wxTextCtrl(custom_box->GetStaticBox(), wxID_ANY, from_utf8(initial.text));
  custom_box->Add(status_text, 0, wxEXPAND | wxALL, 5);
  sizer->Add(custom_box, 0, wxEXPAND | wxALL, 5);

  auto* buttons = new wxStdDialogButtonSizer();
  auto* apply = new wxButton(panel, wxID_OK, "&Apply");
  apply->SetDefault();
  buttons->AddButton(apply);
  buttons->AddButton(new wxButton(panel, wxID_CANCEL));
  buttons->Realize();
  sizer->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);

  panel->SetSizer(sizer);
  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);

  choice->Bind(wxEVT_CHOICE, &StatusDialog::_on_choice, this);
  Bind(wxEVT_BUTTON, &StatusDialog::on_button, this, wxID_OK);
  Bind(wxEVT_BUTTON, &StatusDialog::on_button, this, wxID_CANCEL);

  enter_in_choice_applies(*this);
  set_accessible_name(choice, "Preset");
  set_accessible_name(status_text, "Status Text");
  enable_box_mnemonics(this);
  // SetSelection sends no wxEVT_CHOICE, so the opening state has to be set here. It needs the
  // panel, both sizers and custom_box in place.
  show_custom_box(initial.custom);
  apply_dark_appearance(*this, "StatusDialog");
}

// The text is not checked here: Apply closes the dialog even with a blank custom field.
void StatusDialog::on_button(wxCommandEvent& event) { app::end_dialog(*this, event.GetId()); }

void StatusDialog::show_custom_box(bool shown) {
  sizer->Show(custom_box, shown, true);
  sizer->Layout();
  // Where the fixed size cannot show every label in the desktop's font, the
  // dialog grows to the smallest size that can.
  open_showing_all(*this, *panel, wxSize(WIDTH, shown ? HEIGHT_WITH_TEXT : HEIGHT_WITHOUT_TEXT));
  Layout();
}

// With nothing selected, GetSelection gives -1, which matches neither branch and leaves the dialog
// as it is.
void StatusDialog::_on_choice(wxCommandEvent&) {
  const int selection = choice->GetSelection();
  if (selection == static_cast<int>(CUSTOM_STATUS_INDEX)) {
    // The field may still hold the name of the last preset, put there by the other branch.
    status_text->Clear();
    show_custom_box(true);
    // Comes after the box is shown, as a hidden field cannot take the focus.
    status_text->SetFocus();
  } else if (selection >= 0 && selection < static_cast<int>(STATUS_PRESETS.size())) {
    status_text->ChangeValue(from_utf8(STATUS_PRESETS[static_cast<std::size_t>(selection)]));
    show_custom_box(false);
  }
}

}  // namespace zelvo::ui
