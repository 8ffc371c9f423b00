#pragma once
// Asks for the code the server e-mailed for a new account. Verify sends the
// verify_account request and ends the dialog with wxID_OK once the server
// answered (or the request failed), the answer in `answer`; while it waits,
// Escape and Cancel give the request up. After a code the
// server refused, it opens again with the server's reason above the field
// and the code as typed, selected, so the user can type it again.
#include <memory>
#include <string>

#include <wx/dialog.h>

#include "net/login.h"
#include "ui/account/account_support.h"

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
  std::unique_ptr<AccountRequest> request;
  net::OneShotAnswer answer;  // set when the dialog ends with wxID_OK

  void on_verify(wxCommandEvent& event);
};

}  // namespace zelvo::ui
