#include "app/login_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "settings/user_config.h"
#include "ui/account/create_account_flow.h"
#include "ui/account/forgot_password_dialog.h"
#include "ui/accessibility.h"
#include "ui/dark_appearance.h"
#include "ui/dialog_keys.h"
#include "ui/mnemonics.h"
#include "ui/window_size.h"

namespace zelvo::app {

namespace {

// A single text field in a labelled box, the way both fields of the dialog
// are laid out.
wxTextCtrl* add_boxed_field(wxWindow* parent, wxSizer* column, const wxString& label, const wxString& value,
                            long style) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, label);
  auto* field = new wxTextCtrl(box->GetStaticBox(), wxID_ANY, value, wxDefaultPosition, wxDefaultSize, style);
  box->Add(field, 0, wxEXPAND | wxALL, 5);
  column->Add(box, 0, wxEXPAND | wxALL, 5);
  return field;
}

}  // namespace

LoginDialog::LoginDialog(const nlohmann::json& config)
    : wxDialog(nullptr, wxID_ANY, LOGIN_DIALOG_TITLE, wxDefaultPosition, wxSize(300, 350)),
      user_config(config) {
  const bool remember = settings::config_bool(user_config, "remember");
  const bool autologin = settings::config_bool(user_config, "autologin");
  const wxString stored_user = wxString::FromUTF8(settings::config_string(user_config, "username"));
  const wxString stored_password =
      remember ? wxString::FromUTF8(settings::config_string(user_config, "password")) : wxString();

  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);

  u = add_boxed_field(panel, column, "&Username", stored_user, 0);
  p = add_boxed_field(panel, column, "&Password", stored_password, wxTE_PASSWORD | wxTE_PROCESS_ENTER);

  remember_cb = new wxCheckBox(panel, wxID_ANY, "&Remember me");
  remember_cb->SetValue(remember);
  column->Add(remember_cb, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

  autologin_cb = new wxCheckBox(panel, wxID_ANY, "Log in &automatically");
  autologin_cb->SetValue(autologin);
  column->Add(autologin_cb, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

  // No button is the default button and none has a stock id, so Enter in
  // the user name field does nothing and no Cancel button appears.
  // Two equal cells: each button takes half the row.
  auto* row = new wxGridSizer(1, 2, 0, 0);
  login_button = new wxButton(panel, wxID_ANY, "&Login");
  create_button = new wxButton(panel, wxID_ANY, "&Create Account...");
  row->Add(login_button, 1, wxEXPAND | wxALL, 2);
  row->Add(create_button, 1, wxEXPAND | wxALL, 2);
  column->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

  forgot_button = new wxButton(panel, wxID_ANY, "&Forgot Password?");
  column->Add(forgot_button, 0, wxALIGN_CENTER | wxALL, 5);

  panel->SetSizer(column);
  // 300 pixels leave each half of the button row a few pixels short of
  // "Create Account..." in GTK's default font: where the specified size is
  // too small, the dialog opens at the smallest size that shows every label.
  ui::open_showing_all(*this, *panel, GetSize());

  p->Bind(wxEVT_TEXT_ENTER, &LoginDialog::on_login, this);
  remember_cb->Bind(wxEVT_CHECKBOX, &LoginDialog::on_check_remember, this);
  login_button->Bind(wxEVT_BUTTON, &LoginDialog::on_login, this);
  create_button->Bind(wxEVT_BUTTON, &LoginDialog::on_create_account, this);
  forgot_button->Bind(wxEVT_BUTTON, &LoginDialog::on_forgot, this);

  // The fields sit in labelled boxes; screen readers get the box's words.
  // Without a Cancel button the toolkit gives Escape no meaning; here it
  // closes the dialog like its close box.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
      end_dialog(*this, wxID_CANCEL);
      return;
    }
    event.Skip();
  });

  // Login is the button the dialog is for: Enter on a check box logs in,
  // as on a default button, rather than ticking it (Space ticks).
  ui::enter_presses(*this, {{{remember_cb, autologin_cb}, login_button}});

  ui::set_accessible_name(u, "Username");
  ui::set_accessible_name(p, "Password");
  ui::enable_box_mnemonics(this);
  ui::apply_dark_appearance(*this, "LoginDialog");

  wxCommandEvent initial(wxEVT_CHECKBOX, remember_cb->GetId());
  on_check_remember(initial);
}

void LoginDialog::on_login(wxCommandEvent&) {
  const wxString typed_user = u->GetValue();
  const wxString typed_password = p->GetValue();
  if (typed_user.empty() || typed_password.empty()) {
    wxGetApp().dialogs().message_box(EMPTY_FIELDS_TEXT, EMPTY_FIELDS_TITLE, wxOK | wxICON_ERROR);
    return;
  }
  username = typed_user.utf8_string();
  password = typed_password.utf8_string();
  remember_checked = remember_cb->GetValue();
  autologin_checked = autologin_cb->GetValue();
  end_dialog(*this, wxID_OK);
}

void LoginDialog::on_check_remember(wxCommandEvent&) {
  if (remember_cb->GetValue()) {
    autologin_cb->Enable();
  } else {
    autologin_cb->SetValue(false);
    autologin_cb->Disable();
  }
}

void LoginDialog::on_create_account(wxCommandEvent&) { ui::run_create_account(*this); }

// The reset never logs in: whatever happened, the login dialog stays as it
// was and the user types the new password here.
void LoginDialog::on_forgot(wxCommandEvent&) {
  ui::ForgotPasswordDialog dialog(this);
  wxGetApp().dialogs().show_modal(dialog);
}

}  // namespace zelvo::app
