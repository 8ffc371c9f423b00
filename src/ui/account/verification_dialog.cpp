#include "ui/account/verification_dialog.h"

#include <utility>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/dark_appearance.h"
#include "ui/mnemonics.h"
#include "ui/window_size.h"

namespace zelvo::ui {

VerificationDialog::VerificationDialog(wxWindow* parent, std::string user)
    : wxDialog(parent, wxID_ANY, "Account Verification", wxDefaultPosition, wxSize(300, 180)),
      username(std::move(user)) {
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  // The label comes before the field, so the screen reader names the field
  // after it (enable_box_mnemonics below).
  column->Add(new wxStaticText(panel, wxID_ANY, "Enter the code sent to your email:"), 0, wxALL, 10);
  code_txt = new wxTextCtrl(panel, wxID_ANY);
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
  enable_box_mnemonics(this);
  apply_dark_appearance(*this, "VerificationDialog");
  code_txt->SetFocus();
}

}  // namespace zelvo::ui
