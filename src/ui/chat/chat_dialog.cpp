#include "ui/chat/chat_dialog.h"

#include <wx/weakref.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/clipbrd.h>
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
#include "ui/chat/file_drop.h"
#include "ui/chat/link_rules.h"
#include "ui/dark_appearance.h"
#include "ui/focus_watch.h"
#include "ui/history/history_window.h"
#include "ui/main/contact_rules.h"
#include "ui/mnemonics.h"
#include "ui/report_list.h"
#include "ui/selected_row_text.h"
#include "ui/window_size.h"

namespace zelvo::ui {

namespace {

wxString from_utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// Stamps the messages of every chat window of the process in arrival order;
// only their order matters.
std::uint64_t next_message_stamp() {
  static std::uint64_t stamp = 0;
  return ++stamp;
}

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
  find_ctrl->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { find(FindWay::newest); });
  // A window that opens (again) shows its newest row.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown() && wanted_shown()) hist->scroll_to_end();
  });
  input_ctrl->Bind(wxEVT_KEY_DOWN, &ChatDialog::on_input_key, this);
  input_ctrl->Bind(wxEVT_TEXT_PASTE, &ChatDialog::on_paste, this);
  // Files dropped anywhere on the window are offered; text dropped goes
  // into the input.
  for (wxWindow* part : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(hist), static_cast<wxWindow*>(input_ctrl)})
    part->SetDropTarget(new ChatDrop([this](const wxArrayString& files) { take_files(files); },
                                     [this](const wxString& text) {
                                       input_ctrl->WriteText(text);
                                       input_ctrl->SetFocus();
                                     }));
  btn_send->Bind(wxEVT_BUTTON, &ChatDialog::on_send, this);
  btn_send_file->Bind(wxEVT_BUTTON, &ChatDialog::on_send_file, this);
  btn_add_contact->Bind(wxEVT_BUTTON, &ChatDialog::on_add_contact, this);
  save_hist_cb->Bind(wxEVT_CHECKBOX, &ChatDialog::on_toggle_save, this);
  if (const auto draft = wxGetApp().chat_drafts.take(user, contact)) {
    input_ctrl->ChangeValue(from_utf8(*draft));
    input_ctrl->SetInsertionPointEnd();
  }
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
  hist->on_context_menu([this] { show_list_menu(); });
  hist->on_key([this](const wxKeyEvent& key) {
    const int code = key.GetKeyCode();
    if ((code != WXK_RETURN && code != WXK_NUMPAD_ENTER) || key.HasAnyModifiers()) return false;
    return open_selected_link();
  });
  layout->Add(hist, 1, wxEXPAND | wxALL, 5);
  // Its label comes right before it, so Alt+L reaches it and the label
  // reads with it.
  layout->Add(new wxStaticText(panel, wxID_ANY, "Se&lected row:"), 0, wxLEFT | wxRIGHT, 5);
  layout->Add(make_selected_row_text(panel, hist), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  progress = std::make_unique<TransferProgress>(panel, layout);

  save_hist_cb = new wxCheckBox(panel, wxID_ANY, "Sa&ve chat history");
  save_hist_cb->SetValue(logging_enabled);
  layout->Add(save_hist_cb, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

  // The input keeps its natural height: the conversation takes the room,
  // and all of it when the window grows.
  auto* message_box = new wxStaticBoxSizer(wxVERTICAL, panel, "Type &message (Shift+Enter for newline)");
  input_ctrl = new wxTextCtrl(message_box->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                              wxDefaultSize, wxTE_MULTILINE, wxDefaultValidator, "input");
  message_box->Add(input_ctrl, 1, wxEXPAND | wxALL, 5);
  layout->Add(message_box, 0, wxEXPAND | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  btn_send = new wxButton(panel, wxID_ANY, "&Send");
  btn_send_file = new wxButton(panel, wxID_ANY, "Send &File");
  buttons->Add(btn_send, 1, wxALL, 5);
  buttons->Add(btn_send_file, 1, wxALL, 5);
  layout->Add(buttons, 0, wxEXPAND | wxALL, 5);

  // The find row sits above the conversation, hidden until Ctrl+F.
  find_row_ = FindRow::add(panel, layout, 1);
  find_ctrl = find_row_.field;
  find_status = find_row_.status;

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
  // The window goes only with its session: what the user was typing comes
  // back in the next chat with the contact.
  wxGetApp().chat_drafts.keep(user, contact, input_ctrl->GetValue().utf8_string());
}

void ChatDialog::notify_unseen(const std::string& text) {
  ++unseen_;
  wxWeakRef<ChatDialog> self(this);
  wxGetApp().show_notification(notification_key(), from_utf8(transfer::shown_name(contact)),
                               from_utf8(message_notification_body(unseen_, shown_message_text(text))), [self] {
                                 // Later, not from inside the notifier: a window
                                 // that comes forward withdraws the notification,
                                 // and with it this function (at once on Windows).
                                 wxTheApp->CallAfter([self] {
                                   if (self) self->bring_forward();
                                 });
                               });
}

void ChatDialog::on_activate(wxActivateEvent& event) {
  event.Skip();
  // The user is here: what came while away is read, and what the
  // notification told is seen.
  if (event.GetActive()) unread_.reset();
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
  // Caught here, before the toolkit's own navigation takes Ctrl+Tab.
  const int key = event.GetKeyCode();
  const int modifiers = event.GetModifiers();
  if (key == WXK_ESCAPE) {
    if (find_shown() && (event.GetEventObject() == find_ctrl || wxWindow::FindFocus() == find_ctrl)) {
      close_find();
      return;
    }
    Close();
    return;
  }
  if (key == WXK_TAB && (modifiers == wxMOD_CONTROL || modifiers == (wxMOD_CONTROL | wxMOD_SHIFT))) {
    go_to_next_chat(modifiers == wxMOD_CONTROL);
    return;
  }
  if (modifiers == wxMOD_ALT && key >= '1' && key <= '9') {
    say_recent_row(key - '0');
    return;
  }
  if (modifiers == wxMOD_CONTROL && key == 'F') {
    open_find();
    return;
  }
  if (modifiers == wxMOD_CONTROL && key == 'H') {
    open_history();
    return;
  }
  if (key == WXK_F3 && find_shown() && (modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT)) {
    find(modifiers == wxMOD_SHIFT ? FindWay::newer : FindWay::older);
    return;
  }
  event.Skip();
}

void ChatDialog::bring_forward() {
  Show();
  Raise();
  input_ctrl->SetFocus();
}

void ChatDialog::go_to_next_chat(bool forward) {
  std::vector<ChatDialog*> chats;
  std::vector<MessageStamp> stamps;
  std::size_t current = 0;
  if (wxWindow* owner = GetParent()) {
    for (wxWindow* child : owner->GetChildren()) {
      auto* chat = dynamic_cast<ChatDialog*>(child);
      if (!chat || chat->IsBeingDeleted() || (chat != this && !chat->IsShown())) continue;
      if (chat == this) current = chats.size();
      chats.push_back(chat);
      stamps.push_back(chat->last_message());
    }
  }
  if (const auto next = next_chat(stamps, current, forward)) chats[*next]->bring_forward();
}

ChatDialog* newest_unread_chat(const wxWindow& main) {
  std::vector<ChatDialog*> chats;
  std::vector<MessageStamp> unread;
  for (wxWindow* child : main.GetChildren()) {
    auto* chat = dynamic_cast<ChatDialog*>(child);
    if (!chat || chat->IsBeingDeleted()) continue;
    chats.push_back(chat);
    unread.push_back(chat->unread());
  }
  const auto newest = newest_unread(unread);
  return newest ? chats[*newest] : nullptr;
}

wxString ChatDialog::row_line(std::size_t row) const {
  return from_utf8(recent_row_line(hist->cell_text(row, 0).utf8_string(), hist->cell_text(row, 1).utf8_string(),
                                   hist->cell_text(row, 2).utf8_string()));
}

void ChatDialog::say_recent_row(int number) {
  const RecentPress press{number, std::chrono::steady_clock::now()};
  const bool again = pressed_again(last_press_, press);
  // A third press starts over: it says the row again without copying.
  last_press_ = again ? std::nullopt : std::optional<RecentPress>(press);
  const std::size_t count = hist->item_count();
  if (static_cast<std::size_t>(number) > count) {
    announcer->say(from_utf8(no_message_line(number)));
    return;
  }
  const std::size_t row = count - static_cast<std::size_t>(number);
  announcer->say(row_line(row));
  if (!again) return;
  wxClipboardLocker locker;
  if (!locker) return;
  wxTheClipboard->SetData(new wxTextDataObject(hist->row_text(row)));
}

bool ChatDialog::find_shown() const { return find_row_.shown(); }

void ChatDialog::open_find() { find_row_.open(); }

void ChatDialog::close_find() { find_row_.close(input_ctrl); }

void ChatDialog::find(FindWay way) {
  const auto show_status = [this](const wxString& text) { return find_row_.set_status(text); };
  const std::string query = lower_text(find_ctrl->GetValue().utf8_string());
  if (query.empty()) {
    show_status(wxString());
    return;
  }
  const auto selected = hist->first_selected();
  const FindResult found = find_row(lowered_rows_, query, way == FindWay::newest ? std::nullopt : selected, way);
  if (!found.row) {
    // Said once while typing on without a match; every F3 says it.
    if (show_status(FIND_NO_MATCH_TEXT) || way != FindWay::newest) announcer->say(FIND_NO_MATCH_TEXT);
    return;
  }
  show_status(wxString());
  hist->select_row(*found.row);
  if (found.wrapped) {
    announcer->say(FIND_WRAPPED_LINE);
  } else if (way != FindWay::newest || selected != found.row) {
    // The row the search selected is the one Enter acts on.
    const auto links = row_links_.find(*found.row);
    announcer->say(from_utf8(with_links_spoken(row_line(*found.row).utf8_string(),
                                               links == row_links_.end() ? 0 : links->second.size())));
  }
}

void ChatDialog::open_history() {
  // A child of the main window, so it stays when this window is closed.
  show_history(GetParent(), settings::get_home_dir(), contact);
}

void ChatDialog::show_list_menu() {
  wxMenu menu;
  const int history_id = wxWindow::NewControlId();
  menu.Append(history_id, HISTORY_MENU_LABEL);
  wxWeakRef<ChatDialog> self(this);
  const int chosen = hist->GetPopupMenuSelectionFromUser(menu);
  // The session may have ended while the menu was open.
  if (!self || IsBeingDeleted() || wxGetApp().intentional_disconnect) return;
  if (chosen == history_id) open_history();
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

void ChatDialog::take_files(const wxArrayString& files) {
  // Not from inside the paste or the drop: the offer may box a file that
  // cannot be read, and a file manager waits until its drop returns.
  CallAfter([this, files] {
    if (!IsBeingDeleted() && !wxTheApp->IsScheduledForDestruction(this)) wxGetApp().offer_files(contact, files, this);
  });
}

void ChatDialog::on_paste(wxClipboardTextEvent& event) {
  const wxArrayString files = files_on_clipboard();
  if (files.empty()) {
    event.Skip();  // text pastes as ever
    return;
  }
  take_files(files);
}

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
  std::vector<std::string> links = find_links(text);
  const std::size_t link_count = links.size();
  if (!links.empty()) row_links_.emplace(hist->item_count(), std::move(links));
  hist->append_row({from_utf8(transfer::shown_name(sender)), from_utf8(shown), from_utf8(time)},
                   is_error ? std::optional<wxColour>(*wxRED) : std::nullopt, {{}, {}, from_utf8(whole_time)},
                   from_utf8(links_spoken(link_count)));
  announce_row(sender, shown, link_count);
  lowered_rows_.push_back(lower_text(transfer::shown_name(sender) + "\n" + shown));
  if (sender != SYSTEM_SENDER) {
    last_message_ = next_message_stamp();
    if (sender == contact && !(IsShown() && IsActive())) unread_ = last_message_;
  }
  // The box as it is now decides, not the stored switch.
  if (save_hist_cb->IsChecked()) _save_message_to_log(chat_log_entry(timestamp, sender, text));
}

void ChatDialog::announce_row(const std::string& sender, const std::string& shown_text, std::size_t links) {
  if (sender == user) return;  // what the user just sent
  if (sender == SYSTEM_SENDER && !(IsShown() && IsActive())) return;
  announcer->say(from_utf8(with_links_spoken(transfer::shown_name(sender) + ": " + shown_text, links)));
}

std::vector<std::string> ChatDialog::row_links(std::size_t row) const {
  const auto found = row_links_.find(row);
  return found == row_links_.end() ? std::vector<std::string>() : found->second;
}

bool ChatDialog::open_selected_link() {
  const auto selected = hist->selected_rows();
  if (selected.size() != 1) return false;
  // A copy: rows that come while the question is open add to the links.
  const std::vector<std::string> links = row_links(selected.front());
  if (links.empty()) return false;
  auto& app = wxGetApp();
  std::size_t chosen = 0;
  if (links.size() > 1) {
    wxArrayString choices;
    for (const auto& link : links) choices.Add(from_utf8(link_choice_text(link)));
    const app::ModalGuard guard(app.dialogs(), this);
    const auto answer = app.dialogs().single_choice(this, OPEN_LINK_PROMPT, OPEN_LINK_TITLE, choices);
    // The window or its session may have gone while the question was open.
    if (!guard.alive() || app.intentional_disconnect || !answer) return true;
    chosen = *answer;
  }
  app.browser().open(from_utf8(links.at(chosen)));
  return true;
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
