/*
 * Shows a small form for one code and keeps it open while a single request carries that code to
 * the server. The constructor builds the rows top to bottom, then gives the finished column to the
 * request object, which on_verify later uses to send. The reply callback judges nothing: it stores
 * the result and closes the form, so wxID_OK does not mean the code was accepted.
 */
#include "ui/account/verification_dialog.h"

#include <utility>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/dialogs.h"
#include "net/wire.h"
#include "ui/accessibility.h"
#include "ui/main/contact_rules.h"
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
  // With wxID_OK alone, wxDialog would close on the click; on_verify, bound to the button below,
  // handles the event without Skip, so the dialog stays up for the reply.
  verify_button = new wxButton(panel, wxID_OK, "&Verify");
  verify_button->SetDefault();
  buttons->AddButton(verify_button);
  buttons->AddButton(new wxButton(panel, wxID_CANCEL));
  buttons->Realize();
  column->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);
  // Counted after the button row is added, so the index is that row's: 2 without a failure line, 3
  // with one.
  request = std::make_unique<AccountRequest>(*this, panel, column, column->GetItemCount() - 1,
                                             std::vector<const char*>{WAIT_VERIFY_TEXT});

  panel->SetSizer(column);
  open_showing_all(*this, *panel, GetSize());
  // The field keeps the prompt's name when the reason stands above both.
  set_accessible_name(code_txt, "Enter the code sent to your email");
  enable_box_mnemonics(this);
  apply_dark_appearance(*this, "VerificationDialog");
  verify_button->Bind(wxEVT_BUTTON, &VerificationDialog::on_verify, this);
  code_txt->SetFocus();
  code_txt->SelectAll();
}

void VerificationDialog::on_verify(wxCommandEvent&) {
  // Sent trimmed; an empty code is sent empty.
  const std::string code(trim(code_txt->GetValue().utf8_string()));
  request->send(net::wire::verify_account(username, code), WAIT_VERIFY_TEXT,
                [this](const net::OneShotAnswer& reply) {
                  // Stored before the dialog ends, so the answer is in place when the modal call
                  // returns.
                  answer = reply;
                  app::end_dialog(*this, wxID_OK);
                });
}

}  // namespace zelvo::ui
