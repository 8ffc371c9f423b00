#include "ui/account/forgot_password_dialog.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "net/wire.h"
#include "ui/account/account_rules.h"
#include "ui/account/account_support.h"
#include "ui/dark_appearance.h"
#include "ui/dialog_keys.h"
#include "ui/main/contact_rules.h"
#include "ui/mnemonics.h"
#include "ui/window_size.h"

namespace zelvo::ui {

ForgotPasswordDialog::ForgotPasswordDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Reset Password", wxDefaultPosition, wxSize(350, 250)) {
  panel = new wxPanel(this);
  sizer = new wxBoxSizer(wxVERTICAL);

  // Each field follows its label, so the screen reader names the field
  // after it (enable_box_mnemonics below).
  step1_sizer = new wxBoxSizer(wxVERTICAL);
  step1_sizer->Add(new wxStaticText(panel, wxID_ANY, "Enter your registered Email or Username:"), 0, wxALL, 5);
  email_txt = new wxTextCtrl(panel, wxID_ANY);
  step1_sizer->Add(email_txt, 0, wxEXPAND | wxALL, 5);
  request_button = new wxButton(panel, wxID_ANY, "Request Reset Code");
  step1_sizer->Add(request_button, 0, wxALIGN_CENTER | wxALL, 5);

  step2_sizer = new wxBoxSizer(wxVERTICAL);
  step2_sizer->Add(new wxStaticText(panel, wxID_ANY, "Enter Reset Code:"), 0, wxALL, 5);
  code_txt = new wxTextCtrl(panel, wxID_ANY);
  step2_sizer->Add(code_txt, 0, wxEXPAND | wxALL, 5);
  step2_sizer->Add(new wxStaticText(panel, wxID_ANY, "New Password:"), 0, wxALL, 5);
  pass_txt = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  step2_sizer->Add(pass_txt, 0, wxEXPAND | wxALL, 5);
  change_button = new wxButton(panel, wxID_ANY, "Change Password");
  step2_sizer->Add(change_button, 0, wxALIGN_CENTER | wxALL, 5);

  sizer->Add(step1_sizer, 1, wxEXPAND | wxALL, 5);
  sizer->Add(step2_sizer, 1, wxEXPAND | wxALL, 5);
  // Before the request's keys, which take Escape first while it waits.
  escape_cancels_enter_presses(*this, {{{email_txt}, request_button}, {{code_txt, pass_txt}, change_button}});
  request = std::make_unique<AccountRequest>(*this, panel, sizer, 2,
                                             std::vector<const char*>{WAIT_REQUEST_RESET_TEXT, WAIT_RESET_TEXT});
  panel->SetSizer(sizer);

  // The dialog must hold step 2, the taller one, once it appears; where
  // 350 x 250 is too small for it, it opens at the size that fits. Only one
  // step is ever shown, so only step 2 is measured.
  sizer->Hide(step1_sizer, true);
  open_showing_all(*this, *panel, GetSize());
  sizer->Show(step1_sizer, true);
  // Named while every label is shown, so the fields of step 2 get theirs.
  enable_box_mnemonics(this);
  sizer->Hide(step2_sizer, true);
  panel->Layout();
  apply_dark_appearance(*this, "ForgotPasswordDialog");

  request_button->Bind(wxEVT_BUTTON, &ForgotPasswordDialog::on_request, this);
  change_button->Bind(wxEVT_BUTTON, &ForgotPasswordDialog::on_reset, this);
  email_txt->SetFocus();
}

void ForgotPasswordDialog::on_request(wxCommandEvent&) {
  const std::string identifier(trim(email_txt->GetValue().utf8_string()));
  if (identifier.empty()) {
    show_account_box(empty_identifier_box());
    return;
  }
  request->send(net::wire::request_reset(identifier), WAIT_REQUEST_RESET_TEXT,
                [this, identifier](const net::OneShotAnswer& answer) { on_request_answer(answer, identifier); });
}

void ForgotPasswordDialog::on_request_answer(const net::OneShotAnswer& answer, const std::string& identifier) {
  AccountBox box;
  bool sent = false;
  if (answer.error) {
    box = reset_connection_error(*answer.error);
  } else {
    const ResetRequestReply reply = judge_reset_request_reply(answer.reply, identifier);
    box = reply.box;
    sent = reply.sent;
    if (sent) username_cache = reply.user;
  }
  app::ModalGuard guard(wxGetApp().dialogs(), this);
  show_account_box(box);
  if (!guard.alive() || !sent) return;
  _show_step2();
}

void ForgotPasswordDialog::_show_step2() {
  sizer->Hide(step1_sizer, true);
  sizer->Show(step2_sizer, true);
  panel->Layout();
  // The button that had the focus is hidden now; the code is what the user
  // types next.
  code_txt->SetFocus();
}

void ForgotPasswordDialog::on_reset(wxCommandEvent&) {
  const std::string code = code_txt->GetValue().utf8_string();
  const std::string new_pass = pass_txt->GetValue().utf8_string();
  if (const auto missing = missing_reset_input(code, new_pass)) {
    app::ModalGuard guard(wxGetApp().dialogs(), this);
    show_account_box(missing->box);
    if (!guard.alive()) return;
    if (missing->focus == ResetField::code) {
      code_txt->SetFocus();
    } else {
      pass_txt->SetFocus();
    }
    return;
  }
  const auto input = check_reset_input(code, new_pass);
  if (!input) return;
  request->send(net::wire::reset_password(username_cache, input->code, input->new_pass), WAIT_RESET_TEXT,
                [this](const net::OneShotAnswer& answer) { on_reset_answer(answer); });
}

void ForgotPasswordDialog::on_reset_answer(const net::OneShotAnswer& answer) {
  AccountBox box;
  bool changed = false;
  if (answer.error) {
    box = reset_connection_error(*answer.error);
  } else {
    const ResetReply reply = judge_reset_reply(answer.reply);
    box = reply.box;
    changed = reply.changed;
  }
  app::ModalGuard guard(wxGetApp().dialogs(), this);
  show_account_box(box);
  if (!guard.alive()) return;
  if (!changed) {
    // A wrong or expired code is what the user fixes next: back in its
    // field, selected, so typing replaces it.
    code_txt->SetFocus();
    code_txt->SelectAll();
    return;
  }
  app::end_dialog(*this, wxID_OK);
}

}  // namespace zelvo::ui
