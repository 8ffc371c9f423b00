#pragma once
// Resets a forgotten password in two steps: step 1 asks the server to e-mail
// a reset code for an e-mail address or user name, step 2 sends that code
// with the new password. There is no way back to step 1: a new code needs a
// new dialog. Opened modally by the login dialog for one use. Each request
// is made on a worker; while it waits, Escape gives it up and leaves the
// dialog at its step with what was typed.
#include <memory>
#include <string>

#include <wx/dialog.h>

#include "net/login.h"
#include "ui/account/account_support.h"

class wxBoxSizer;
class wxButton;
class wxPanel;
class wxTextCtrl;

namespace zelvo::ui {

class ForgotPasswordDialog : public wxDialog {
 public:
  explicit ForgotPasswordDialog(wxWindow* parent);

  wxPanel* panel = nullptr;
  wxBoxSizer* sizer = nullptr;
  wxBoxSizer* step1_sizer = nullptr;
  wxBoxSizer* step2_sizer = nullptr;
  wxTextCtrl* email_txt = nullptr;
  wxTextCtrl* code_txt = nullptr;
  wxTextCtrl* pass_txt = nullptr;
  wxButton* request_button = nullptr;
  wxButton* change_button = nullptr;
  // The account step 2 resets (UTF-8), set by a successful step 1.
  std::string username_cache;
  std::unique_ptr<AccountRequest> request;

  void on_request(wxCommandEvent& event);
  void on_reset(wxCommandEvent& event);
  // The answers of the two requests.
  void on_request_answer(const net::OneShotAnswer& answer, const std::string& identifier);
  void on_reset_answer(const net::OneShotAnswer& answer);
  // Hides step 1, shows step 2 and puts the focus in the code field.
  void _show_step2();
};

}  // namespace zelvo::ui
