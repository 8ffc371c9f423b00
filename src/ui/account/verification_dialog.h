#pragma once
// Asks for the code the server e-mailed for a new account. Verify ends the
// dialog with wxID_OK; the login dialog sends the code.
#include <string>

#include <wx/dialog.h>

class wxButton;
class wxTextCtrl;

namespace zelvo::ui {

class VerificationDialog : public wxDialog {
 public:
  VerificationDialog(wxWindow* parent, std::string username);

  // The account the code is for (UTF-8).
  std::string username;
  wxTextCtrl* code_txt = nullptr;
  wxButton* verify_button = nullptr;
};

}  // namespace zelvo::ui
