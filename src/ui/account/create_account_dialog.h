#pragma once
// Collects a new account: user name, optional e-mail, password twice, and
// whether to log in with it at once. Opened modally by the login dialog for
// one use. Create checks the fields and sends the create_account request;
// the dialog ends with wxID_OK once the server answered (or the request
// failed), the answer in `answer`. While it waits, Escape and Cancel give the
// request up and leave the dialog as it was.
#include <memory>

#include <wx/dialog.h>

#include "net/login.h"
#include "ui/account/account_support.h"

class wxCheckBox;
class wxTextCtrl;
class wxButton;

namespace zelvo::ui {

class CreateAccountDialog : public wxDialog {
 public:
  explicit CreateAccountDialog(wxWindow* parent);

  wxTextCtrl* u_text = nullptr;
  wxTextCtrl* e_text = nullptr;
  wxTextCtrl* p1_text = nullptr;
  wxTextCtrl* p2_text = nullptr;
  wxCheckBox* autologin_cb = nullptr;
  wxButton* create_button = nullptr;
  std::unique_ptr<AccountRequest> request;
  net::OneShotAnswer answer;  // set when the dialog ends with wxID_OK

  void on_create(wxCommandEvent& event);
};

}  // namespace zelvo::ui
