#include "ui/account/verification_dialog.h"

#include <utility>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/accessibility.h"
#include "ui/dark_appearance.h"
#include "ui/mnemonics.h"
#include "ui/window_size.h"

namespace zelvo::ui {

VerificationDialog::VerificationDialog(wxWindow* parent, std::string user, const std::string& failure,
                                       const std::string& typed_code)
    : wxDialog(parent, wxID_ANY, "Account Verification", wxDefaultPosition, wxSize(300, 180)),
      username(std::move(user)) {
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  if (!failure.empty()) {
    failure_txt = new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(failure));
    column->Add(failure_txt, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  }
  // The label comes before the field, so the screen reader names the field
  // after it (enable_box_mnemonics below).
  column->Add(new wxStaticText(panel, wxID_ANY, "Enter the code sent to your email:"), 0, wxALL, 10);
  code_txt = new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(typed_code));
  column->Add(code_txt, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);

  auto* buttons = new wxStdDialogButtonSizer();
  verify_button = new wxButton(panel, wxID_OK, "&Verify");
  verify_button->SetDefault();
  buttons->AddButton(verify_button);
  buttons->AddButton(new wxButton(panel, wxID_CANCEL));
  buttons->Realize();
  column->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);

  panel->SetSizer(column);
  open_showing_all(*this, *panel, GetSize());
  // The field keeps the prompt's name when the reason stands above both.
  set_accessible_name(code_txt, "Enter the code sent to your email");
  enable_box_mnemonics(this);
  apply_dark_appearance(*this, "VerificationDialog");
  code_txt->SetFocus();
  code_txt->SelectAll();
}

}  // namespace zelvo::ui
