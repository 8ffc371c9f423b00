#include "ui/account/create_account_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "net/wire.h"
#include "ui/account/account_support.h"
#include "ui/account/account_rules.h"
#include "ui/dark_appearance.h"
#include "ui/mnemonics.h"
#include "ui/window_size.h"

namespace zelvo::ui {

namespace {

wxTextCtrl* add_boxed_field(wxWindow* parent, wxSizer* column, const wxString& label, long style) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, label);
  auto* field = new wxTextCtrl(box->GetStaticBox(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style);
  box->Add(field, 0, wxEXPAND | wxALL, 5);
  column->Add(box, 0, wxEXPAND | wxALL, 5);
  return field;
}

}  // namespace

CreateAccountDialog::CreateAccountDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Create New Account", wxDefaultPosition, wxSize(300, 330)) {
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);

  u_text = add_boxed_field(panel, column, "&Username", 0);
  e_text = add_boxed_field(panel, column, "&Email (Optional but recommended)", 0);
  p1_text = add_boxed_field(panel, column, "&Password", wxTE_PASSWORD);
  // Alt+C is the stock Cancel's: Confirm Password and Create underline
  // other letters of the same words.
  p2_text = add_boxed_field(panel, column, "Co&nfirm Password", wxTE_PASSWORD);

  autologin_cb = new wxCheckBox(panel, wxID_ANY, "&Log in automatically upon creation");
  autologin_cb->SetValue(true);
  column->Add(autologin_cb, 0, wxALL, 10);

  auto* buttons = new wxStdDialogButtonSizer();
  create_button = new wxButton(panel, wxID_OK, "C&reate");
  create_button->SetDefault();
  buttons->AddButton(create_button);
  buttons->AddButton(new wxButton(panel, wxID_CANCEL));
  buttons->Realize();
  column->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  // Above the buttons, made last.
  request = std::make_unique<AccountRequest>(*this, panel, column, column->GetItemCount() - 1,
                                             std::vector<const char*>{WAIT_CREATE_TEXT});

  panel->SetSizer(column);
  // Four boxes, a long check box and the button row need more than 330
  // pixels in some fonts; the dialog then opens as large as its contents.
  open_showing_all(*this, *panel, GetSize());

  create_button->Bind(wxEVT_BUTTON, &CreateAccountDialog::on_create, this);
  enable_box_mnemonics(this);
  apply_dark_appearance(*this, "CreateAccountDialog");
}

void CreateAccountDialog::on_create(wxCommandEvent&) {
  const auto problem = check_new_account(u_text->GetValue().utf8_string(), p1_text->GetValue().utf8_string(),
                                         p2_text->GetValue().utf8_string());
  if (problem) {
    show_account_box(*problem);
    return;
  }
  // The name is sent as typed: only the check trims it.
  request->send(net::wire::create_account(u_text->GetValue().utf8_string(), p1_text->GetValue().utf8_string(),
                                          e_text->GetValue().utf8_string()),
                WAIT_CREATE_TEXT, [this](const net::OneShotAnswer& reply) {
                  answer = reply;
                  app::end_dialog(*this, wxID_OK);
                });
}

}  // namespace zelvo::ui
