#pragma once
// The login dialog: user name, password, Remember me, automatic login, and
// the ways to create an account or reset a password. Created for one pass of
// the login loop (ClientApp::show_login_dialog) and shown modally; the loop
// reads the fields below after it closes.
//
// Results: wxID_OK (Login accepted: username, password and the two check
// states are set), wxID_ABORT (an account was created with automatic login:
// new_username and new_password are set), wxID_CANCEL (closed).
#include <string>

#include <nlohmann/json.hpp>
#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxTextCtrl;

namespace zelvo::app {

inline constexpr const char* LOGIN_DIALOG_TITLE = "Login";
inline constexpr const char* EMPTY_FIELDS_TEXT = "Username and password cannot be empty.";
inline constexpr const char* EMPTY_FIELDS_TITLE = "Login Error";

class LoginDialog : public wxDialog {
 public:
  explicit LoginDialog(const nlohmann::json& user_config);

  // The settings record it was opened with; only read.
  const nlohmann::json& user_config;

  wxTextCtrl* u = nullptr;
  wxTextCtrl* p = nullptr;
  wxCheckBox* remember_cb = nullptr;
  wxCheckBox* autologin_cb = nullptr;
  wxButton* login_button = nullptr;
  wxButton* create_button = nullptr;
  wxButton* forgot_button = nullptr;

  // Set when Login is accepted (UTF-8, exactly as typed).
  std::string username;
  std::string password;
  bool remember_checked = false;
  bool autologin_checked = false;

  // Set by account creation with automatic login.
  std::string new_username;
  std::string new_password;

  void on_login(wxCommandEvent& event);
  void on_check_remember(wxCommandEvent& event);
  // Account creation and password reset open their own dialogs.
  void on_create_account(wxCommandEvent& event);
  void on_forgot(wxCommandEvent& event);
};

}  // namespace zelvo::app
