#pragma once
// Asks for the code the server e-mailed for a new account. Verify ends the
// dialog with wxID_OK; the login dialog sends the code. After a code the
// server refused, it opens again with the server's reason above the field
// and the code as typed, selected, so the user can type it again.
#include <string>

#include <wx/dialog.h>

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace zelvo::ui {

class VerificationDialog : public wxDialog {
 public:
  VerificationDialog(wxWindow* parent, std::string username, const std::string& failure = {},
                     const std::string& typed_code = {});

  // The account the code is for (UTF-8).
  std::string username;
  wxStaticText* failure_txt = nullptr;  // the reason of the last refusal; none before the first
  wxTextCtrl* code_txt = nullptr;
  wxButton* verify_button = nullptr;
};

}  // namespace zelvo::ui
