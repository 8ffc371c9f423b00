#pragma once
// Collects a new account: user name, optional e-mail, password twice, and
// whether to log in with it at once. Opened modally by the login dialog for
// one use; Create ends it with wxID_OK only once the fields pass the checks.
#include <wx/dialog.h>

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

  void on_create(wxCommandEvent& event);
};

}  // namespace zelvo::ui
