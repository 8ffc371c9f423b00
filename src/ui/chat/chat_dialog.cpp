#include "ui/chat/chat_dialog.h"

#include <wx/weakref.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "common/format.h"
#include "net/connection.h"
#include "net/wire.h"
#include "settings/config_dir.h"
#include "settings/user_config.h"
#include "transfer/transfer_texts.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/chat/chat_log_rules.h"
#include "ui/chat/chat_rules.h"
#include "ui/dark_appearance.h"
#include "ui/focus_watch.h"
#include "ui/mnemonics.h"
#include "ui/report_list.h"
#include "ui/selected_row_text.h"
#include "ui/window_size.h"

namespace zelvo::ui {

namespace {

wxString from_utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// False when the write failed; the operation then stops without a word and
// the session listener reports the lost connection.
bool send_line(const std::shared_ptr<net::Connection>& sock, const std::string& line) {
  if (!sock) return false;
  try {
    sock->send_line(line);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

ChatDialog::ChatDialog(wxWindow* parent, const std::string& contact_, std::shared_ptr<net::Connection> sock_,
                       const std::string& user_, bool logging_enabled, bool is_contact)
    : ShownAsWanted(parent, wxID_ANY, "Chat with " + from_utf8(transfer::shown_name(contact_)), wxDefaultPosition, wxSize(450, 450),
               READABLE_WINDOW_STYLE),
      contact(contact_),
      sock(std::move(sock_)),
      user(user_) {
  build_controls(logging_enabled, is_contact);
  Bind(wxEVT_CHAR_HOOK, &ChatDialog::on_key, this);
  Bind(wxEVT_CLOSE_WINDOW, &ChatDialog::on_close_window, this);
  Bind(wxEVT_ACTIVATE, &ChatDialog::on_activate, this);
  // A window that opens (again) shows its newest row.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown() && wanted_shown()) hist->scroll_to_end();
  });
  input_ctrl->Bind(wxEVT_KEY_DOWN, &ChatDialog::on_input_key, this);
  btn_send->Bind(wxEVT_BUTTON, &ChatDialog::on_send, this);
  btn_send_file->Bind(wxEVT_BUTTON, &ChatDialog::on_send_file, this);
  btn_add_contact->Bind(wxEVT_BUTTON, &ChatDialog::on_add_contact, this);
  save_hist_cb->Bind(wxEVT_CHECKBOX, &ChatDialog::on_toggle_save, this);
  // Send File gets its operation with file transfer.
  enable_box_mnemonics(this);
  apply_dark_appearance(*this, "ChatDialog");
}

void ChatDialog::build_controls(bool logging_enabled, bool is_contact) {
  // On a panel, as in every window: keyboard navigation and the background
  // of the controls come from it.
  auto* panel = new wxPanel(this);
  auto* layout = new wxBoxSizer(wxVERTICAL);

  btn_add_contact = new wxButton(panel, wxID_ANY, ADD_TO_CONTACTS_LABEL);
  layout->Add(btn_add_contact, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);

  hist = new ReportList(panel, wxID_ANY, "history");
  hist->add_column("Sender", 80);
  hist->add_column("Message", 160);
  hist->add_column("Time", 180);
  set_accessible_name(hist, "Conversation");
  layout->Add(hist, 1, wxEXPAND | wxALL, 5);
  // Its label comes right before it, so Alt+L reaches it and the label
  // reads with it.
  layout->Add(new wxStaticText(panel, wxID_ANY, "Se&lected row:"), 0, wxLEFT | wxRIGHT, 5);
  layout->Add(make_selected_row_text(panel, hist), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  progress = std::make_unique<TransferProgress>(panel, layout);

  save_hist_cb = new wxCheckBox(panel, wxID_ANY, "Sa&ve chat history");
  save_hist_cb->SetValue(logging_enabled);
  layout->Add(save_hist_cb, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

  auto* message_box = new wxStaticBoxSizer(wxVERTICAL, panel, "Type &message (Shift+Enter for newline)");
  input_ctrl = new wxTextCtrl(message_box->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                              wxDefaultSize, wxTE_MULTILINE, wxDefaultValidator, "input");
  message_box->Add(input_ctrl, 1, wxEXPAND | wxALL, 5);
  layout->Add(message_box, 1, wxEXPAND | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  btn_send = new wxButton(panel, wxID_ANY, "&Send");
  btn_send_file = new wxButton(panel, wxID_ANY, "Send &File");
  buttons->Add(btn_send, 1, wxALL, 5);
  buttons->Add(btn_send_file, 1, wxALL, 5);
  layout->Add(buttons, 0, wxEXPAND | wxALL, 5);

  // Last, so that it is the label of no control.
  announcer = std::make_unique<Announcer>(panel);

  if (is_contact) btn_add_contact->Hide();
  panel->SetSizer(layout);
  auto* window_sizer = new wxBoxSizer(wxVERTICAL);
  window_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(window_sizer);
  // Where 450 x 450 cannot show every label in full, the window opens at the
  // smallest size that can, never smaller than 450 x 450.
  open_showing_all(*this, *panel, GetSize(), Placement::as_placed);
  Layout();
  // A new chat window opens a step down and right of the newest one on
  // screen, so it never hides it exactly; the first opens beside the main
  // window, whose contacts and their presence stay in view.
  const ChatDialog* newest = nullptr;
  if (wxWindow* owner = GetParent())
    for (wxWindow* child : owner->GetChildren())
      if (auto* chat = dynamic_cast<ChatDialog*>(child); chat && chat != this && chat->IsShown() && !chat->IsBeingDeleted())
        newest = chat;
  if (newest) {
    cascade_from(*this, *newest);
  } else {
    place_beside_parent(*this);
  }
}

ChatDialog::~ChatDialog() {
  // A notification must not outlive the conversation it would bring back.
  if (unseen_ > 0) wxGetApp().withdraw_notification(notification_key());
}

void ChatDialog::notify_unseen(const std::string& text) {
  ++unseen_;
  wxWeakRef<ChatDialog> self(this);
  wxGetApp().show_notification(notification_key(), from_utf8(transfer::shown_name(contact)),
                               from_utf8(message_notification_body(unseen_, shown_message_text(text))), [self] {
                                 if (!self) return;
                                 self->Show();
                                 self->Raise();
                                 self->input_ctrl->SetFocus();
                               });
}

void ChatDialog::on_activate(wxActivateEvent& event) {
  event.Skip();
  // The user is here: what the notification told is seen.
  if (!event.GetActive() || unseen_ == 0) return;
  unseen_ = 0;
  wxGetApp().withdraw_notification(notification_key());
}

void ChatDialog::on_close_window(wxCloseEvent& event) {
  if (!event.CanVeto()) {
    event.Skip();
    return;
  }
  event.Veto();
  Hide();
}

void ChatDialog::on_key(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) {
    Close();
    return;
  }
  event.Skip();
}

void ChatDialog::on_input_key(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER) {
    event.Skip();
    return;
  }
  if (event.ShiftDown()) {
    input_ctrl->WriteText("\n");
    return;
  }
  wxCommandEvent click;
  on_send(click);
}

void ChatDialog::on_send_file(wxCommandEvent&) { wxGetApp().send_file_to(contact, this); }

void ChatDialog::on_send(wxCommandEvent&) {
  const std::string text = trim_message(input_ctrl->GetValue().utf8_string());
  if (text.empty()) return;
  const std::string ts = common::local_timestamp_text();
  if (!send_line(sock, net::wire::msg(contact, user, ts, text))) return;
  append(text, user, ts);
  wxGetApp().play_sound("send.wav");
  input_ctrl->Clear();
  input_ctrl->SetFocus();
}

void ChatDialog::on_add_contact(wxCommandEvent&) {
  if (!send_line(sock, net::wire::add_contact(contact))) return;
  btn_add_contact->Disable();
  btn_add_contact->SetLabel(ADDING_LABEL);
}

void ChatDialog::hide_add_button() {
  btn_add_contact->Hide();
  btn_add_contact->GetParent()->Layout();
}

void ChatDialog::append(const std::string& text, const std::string& sender, const std::string& timestamp,
                        bool is_error) {
  // The cell gives the time of day (the date too when it is not today);
  // the whole date-time is said after the cells and shown in the selected
  // row's field.
  const std::string time = common::format_short_timestamp(timestamp, common::local_timestamp_text());
  const std::string whole_time = common::format_timestamp(timestamp);
  const std::string shown = shown_message_text(text);
  hist->append_row({from_utf8(transfer::shown_name(sender)), from_utf8(shown), from_utf8(time)},
                   is_error ? std::optional<wxColour>(*wxRED) : std::nullopt, {{}, {}, from_utf8(whole_time)});
  announce_row(sender, shown);
  // The box as it is now decides, not the stored switch.
  if (save_hist_cb->IsChecked()) _save_message_to_log(chat_log_entry(timestamp, sender, text));
}

void ChatDialog::announce_row(const std::string& sender, const std::string& shown_text) {
  if (sender == user) return;  // what the user just sent
  if (sender == SYSTEM_SENDER && !(IsShown() && IsActive())) return;
  announcer->say(from_utf8(transfer::shown_name(sender) + ": " + shown_text));
}

void ChatDialog::append_error(const std::string& reason) {
  // Never into a hidden window, nor away from a window the user works in.
  const bool take_focus = arrival_focus(Arrival::error_row, this) == ArrivalFocus::take_focus;
  append(reason, std::string(SYSTEM_SENDER), common::local_timestamp_text(), true);
  if (take_focus) input_ctrl->SetFocus();
}

void ChatDialog::on_toggle_save(wxCommandEvent&) {
  auto& app = wxGetApp();
  settings::set_chat_logging(app.user_config, contact, save_hist_cb->IsChecked());
  app.save_user_config();
}

void ChatDialog::_save_message_to_log(const std::string& line) {
  save_chat_log_entry(settings::get_home_dir(), contact, chat_log_date(), line);
}

}  // namespace zelvo::ui
