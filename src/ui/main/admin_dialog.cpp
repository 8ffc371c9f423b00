#include "ui/main/admin_dialog.h"

#include <optional>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "common/format.h"
#include "net/connection.h"
#include "net/wire.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/dark_appearance.h"
#include "ui/main/console_rules.h"
#include "ui/mnemonics.h"
#include "ui/report_list.h"
#include "ui/selected_row_text.h"
#include "ui/window_size.h"

namespace zelvo::ui {

namespace {
wxString from_utf8(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }
}  // namespace

AdminDialog::~AdminDialog() = default;

AdminDialog::AdminDialog(wxWindow* parent, std::shared_ptr<net::Connection> sock_)
    : ShownAsWanted(parent, wxID_ANY, "Server Side Commands", wxDefaultPosition, wxSize(450, 300),
               READABLE_WINDOW_STYLE),
      sock(std::move(sock_)) {
  auto* panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  hist = new ReportList(panel, wxID_ANY, "hist");
  hist->add_column("Server Response", 200);
  hist->add_column("Time", 220);
  set_accessible_name(hist, "Server Response");
  sizer->Add(hist, 1, wxEXPAND | wxALL, 5);
  sizer->Add(make_selected_row_text(panel, hist), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

  auto* command_box = new wxStaticBoxSizer(wxVERTICAL, panel, "&Enter command (e.g., /create user pass)");
  input_ctrl = new wxTextCtrl(command_box->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                              wxDefaultSize, wxTE_PROCESS_ENTER, wxDefaultValidator, "input_ctrl");
  command_box->Add(input_ctrl, 0, wxEXPAND | wxALL, 5);
  sizer->Add(command_box, 0, wxEXPAND | wxALL, 5);

  auto* send_button = new wxButton(panel, wxID_ANY, "&Send Command");
  sizer->Add(send_button, 0, wxALIGN_CENTER | wxALL, 5);
  announcer = std::make_unique<Announcer>(panel);  // after every control of the panel
  panel->SetSizer(sizer);
  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);
  // The example in the box's label is wider than 450 pixels in some fonts:
  // the console then opens wide enough to show it whole.
  open_showing_all(*this, *panel, GetSize());

  input_ctrl->Bind(wxEVT_TEXT_ENTER, &AdminDialog::on_send, this);
  send_button->Bind(wxEVT_BUTTON, &AdminDialog::on_send, this);
  Bind(wxEVT_CHAR_HOOK, &AdminDialog::on_key, this);
  Bind(wxEVT_CLOSE_WINDOW, &AdminDialog::on_close, this);
  set_accessible_name(input_ctrl, "Enter command (e.g., /create user pass)");
  enable_box_mnemonics(this);
  apply_dark_appearance(*this, "AdminDialog");
}

void AdminDialog::on_send(wxCommandEvent&) {
  const CommandCheck check = check_command(input_ctrl->GetValue().utf8_string());
  switch (check.outcome) {
    case CommandCheck::Outcome::nothing:
      return;
    case CommandCheck::Outcome::slash_error:
      append_response(std::string(COMMAND_SLASH_ERROR));
      return;
    case CommandCheck::Outcome::send:
      break;
  }
  if (!sock) return;
  try {
    sock->send_line(net::wire::admin_cmd(check.cmd));
  } catch (const std::exception&) {
    // The input keeps its text; the listener reports the lost connection.
    return;
  }
  input_ctrl->Clear();
  input_ctrl->SetFocus();
}

void AdminDialog::append_response(const std::string& text) {
  const std::string time = common::format_timestamp(common::local_timestamp_text());
  const wxString row = from_utf8(console_row_text(text));
  hist->append_row({row, from_utf8(time)}, is_error_row(text) ? std::optional<wxColour>(*wxRED) : std::nullopt);
  // Read whole, as the row is, to the user who is in the console.
  if (IsShown() && IsActive()) announcer->say(row);
}

void AdminDialog::on_key(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
    Close();
    return;
  }
  event.Skip();
}

void AdminDialog::on_close(wxCloseEvent& event) {
  // Kept for the rest of the session with its rows; the main window's
  // destruction takes it along.
  if (event.CanVeto()) {
    event.Veto();
    Hide();
    return;
  }
  event.Skip();
}

}  // namespace zelvo::ui
