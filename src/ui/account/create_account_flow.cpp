#include "ui/account/create_account_flow.h"

#include <string>
#include <utility>

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "ui/account/account_rules.h"
#include "ui/account/account_support.h"
#include "ui/account/create_account_dialog.h"
#include "ui/account/verification_dialog.h"

namespace zelvo::ui {

namespace {

void log_in_with(app::LoginDialog& login, const std::string& user, const std::string& password) {
  login.new_username = user;
  login.new_password = password;
  app::end_dialog(login, wxID_ABORT);
}

// Shows the box of a request that could not be made or whose reply did not
// decode; true when there was one.
bool shown_connection_error(const net::OneShotAnswer& answer) {
  if (!answer.error) return false;
  show_account_box(create_connection_error(*answer.error));
  return true;
}

}  // namespace

void run_create_account(app::LoginDialog& login) {
  auto& app = wxGetApp();
  std::string user, password;
  bool autologin = false;
  net::OneShotAnswer answer;
  {
    // The dialog sends the request itself and ends once it was answered.
    CreateAccountDialog dialog(&login);
    app::ModalGuard guard(app.dialogs(), &login);
    const int result = app.dialogs().show_modal(dialog);
    if (!guard.alive() || result != wxID_OK) return;
    user = dialog.u_text->GetValue().utf8_string();
    password = dialog.p1_text->GetValue().utf8_string();
    autologin = dialog.autologin_cb->GetValue();
    answer = std::move(dialog.answer);
  }
  if (shown_connection_error(answer)) return;

  const CreateReply created = judge_create_reply(answer.reply);
  {
    app::ModalGuard guard(app.dialogs(), &login);
    show_account_box(created.box);
    if (!guard.alive()) return;
  }
  if (created.outcome == CreateOutcome::failed) return;

  if (created.outcome == CreateOutcome::created) {
    if (autologin) {
      log_in_with(login, user, password);
    } else {
      login.u->SetValue(wxString::FromUTF8(user));
      login.p->SetValue(wxString());
    }
    return;
  }

  // A refused code is not the end: the server keeps the name reserved, and
  // this dialog is the only place to type a code, so it opens again with
  // the reason until the account is verified or the user cancels.
  std::string failure, typed;
  for (;;) {
    {
      VerificationDialog dialog(&login, user, failure, typed);
      app::ModalGuard guard(app.dialogs(), &login);
      const int result = app.dialogs().show_modal(dialog);
      if (!guard.alive() || result != wxID_OK) return;
      typed = dialog.code_txt->GetValue().utf8_string();
      answer = std::move(dialog.answer);
    }
    if (shown_connection_error(answer)) return;
    const VerifyReply verified = judge_verify_reply(answer.reply);
    app::ModalGuard guard(app.dialogs(), &login);
    show_account_box(verified.box);
    if (!guard.alive()) return;
    if (!verified.verified) {
      failure = verified.box.text;
      continue;
    }
    // Without automatic login the verified path leaves the login dialog
    // as it was; the user types the new account there.
    if (autologin) log_in_with(login, user, password);
    return;
  }
}

}  // namespace zelvo::ui
