#include "ui/main/main_frame.h"

#include <iostream>
#include <set>

#ifdef __WXGTK__
#include <glib.h>
#endif

#include <nlohmann/json.hpp>
#include <wx/accel.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "desktop/zelvo_task_bar_icon.h"
#include "net/connection.h"
#include "net/session_listener.h"
#include "net/wire.h"
#include "settings/config_dir.h"
#include "settings/user_config.h"
#include "transfer/transfer_texts.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/chat/chat_dialog.h"
#include "ui/dark_appearance.h"
#include "ui/focus_watch.h"
#include "ui/history/search_history_window.h"
#include "ui/main/admin_dialog.h"
#include "ui/main/server_info_dialog.h"
#include "ui/main/server_info_rules.h"
#include "ui/main/status_dialog.h"
#include "ui/main/status_rules.h"
#include "ui/main/updater.h"
#include "ui/mnemonics.h"
#include "ui/report_list.h"
#include "ui/settings/settings_dialog.h"
#include "ui/window_size.h"

namespace zelvo::ui {

namespace {

const wxColour BLOCKED_ROW_COLOUR(150, 150, 150);

constexpr const char* ADD_CONTACT_PROMPT = "Enter the username of the contact you wish to add:";
constexpr const char* ADD_CONTACT_TITLE = "Add Contact";
constexpr const char* INPUT_ERROR_TITLE = "Input Error";
constexpr const char* ADD_CONTACT_FAILED_TITLE = "Add Contact Failed";
constexpr const char* MESSAGE_FAILED_TITLE = "Message Failed";
constexpr const char* SERVER_ALERT_TITLE = "Server Alert";
constexpr const char* STATUS_ERROR_PREFIX = "Error setting status: ";

wxString from_utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

}  // namespace

MainFrame::MainFrame(const wxString& username, std::shared_ptr<net::Connection> sock_)
    : ShownAsWanted(nullptr, wxID_ANY, wxString(L"Zelvo Messenger \u2013 ") + username, wxDefaultPosition,
              wxSize(400, 380)),
      user(username),
      sock(std::move(sock_)),
      current_status(settings::stored_status(wxGetApp().user_config)),
      updater_(std::make_unique<Updater>(*this)) {
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::on_close_window, this);
  build_controls();
  install_accelerators();
  // Ctrl+Tab goes to the chat window with the newest unread message.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_TAB && event.GetModifiers() == wxMOD_CONTROL) {
      if (ChatDialog* chat = newest_unread_chat(*this)) chat->bring_forward();
      return;
    }
    // Ctrl+Shift+F searches the saved history of every contact.
    if (event.GetKeyCode() == 'F' && event.GetModifiers() == (wxMOD_CONTROL | wxMOD_SHIFT)) {
      show_search_history(this, settings::get_home_dir());
      return;
    }
    event.Skip();
  });
  enable_box_mnemonics(this);
  update_button_states();
  apply_dark_appearance(*this, "MainFrame");
}

MainFrame::~MainFrame() {
  search_pause.Stop();
  remove_tray_icon();
#ifdef __WXGTK__
  // RequestUserAttention leaves a toolkit timer behind that clears the hint
  // five seconds later through a pointer to this window; the toolkit does
  // not stop it when the window goes, so a session ending soon after a
  // message would let it touch a deleted window.
  if (m_urgency_hint >= 0) {
    g_source_remove(static_cast<guint>(m_urgency_hint));
    m_urgency_hint = -2;
  }
#endif
}

void MainFrame::build_controls() {
  auto* panel = new wxPanel(this);
  auto* layout = new wxBoxSizer(wxVERTICAL);

  auto* contacts_box = new wxStaticBoxSizer(wxVERTICAL, panel, "&Contacts");
  wxWindow* box = contacts_box->GetStaticBox();
  auto* search_row = new wxBoxSizer(wxHORIZONTAL);
  search_row->Add(new wxStaticText(box, wxID_ANY, "Searc&h contacts:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  search_box = new wxTextCtrl(box, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "search_box");
  search_row->Add(search_box, 1);
  contacts_box->Add(search_row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);

  lv = new ReportList(box, wxID_ANY, "contacts");
  lv->add_column("Username", 120);
  lv->add_column("Status", 160);
  set_accessible_name(lv, "Contacts");
  contacts_box->Add(lv, 1, wxEXPAND | wxALL, 5);
  layout->Add(contacts_box, 1, wxEXPAND | wxALL, 5);

  // Created in Tab order; the main grid shows Send File before Delete Contact.
  auto make_button = [panel](const wxString& label) { return new wxButton(panel, wxID_ANY, label); };
  btn_block = make_button("&Block");
  btn_add = make_button("&Add Contact");
  btn_send = make_button("&Start Chat");
  btn_delete = make_button("&Delete Contact");
  btn_send_file = make_button("Send &File");
  btn_info = make_button("Server &Info");
  btn_status = make_button("Set Stat&us...");
  btn_admin = make_button("Use Ser&ver Side Commands");
  btn_settings = make_button("Se&ttings...");
  btn_update = make_button("Check for U&pdates");
  btn_logout = make_button("L&ogout");
  btn_exit = make_button("E&xit");

  auto* main_grid = new wxGridSizer(1, 5, 5, 5);
  for (wxButton* button : {btn_block, btn_add, btn_send, btn_send_file, btn_delete})
    main_grid->Add(button, 0, wxEXPAND);
  layout->Add(main_grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  // Seven equal cells would all be as wide as "Use Server Side Commands"
  // (wider than many screens with GTK's default font), so each cell here is
  // as wide as its own label; the main grid above keeps its equal cells.
  auto* utility_grid = new wxFlexGridSizer(1, 7, 5, 5);
  for (wxButton* button : {btn_info, btn_status, btn_admin, btn_settings, btn_update, btn_logout, btn_exit})
    utility_grid->Add(button, 0, wxEXPAND);
  layout->Add(utility_grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

  announcer = std::make_unique<Announcer>(panel);  // after every control of the panel

  panel->SetSizer(layout);
  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);
  // 400 x 380 cannot show the button rows in most fonts: where it is too
  // small, the window opens at the smallest size at which every label can
  // be read, and never smaller than 400 x 380.
  open_showing_all(*this, *panel, GetSize());
  Layout();

  search_box->Bind(wxEVT_TEXT, &MainFrame::on_search, this);
  search_pause.SetOwner(this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (IsActive()) announcer->say(from_utf8(match_count_line(lv->item_count())));
  }, search_pause.GetId());
  // Down in the search field goes on to the contacts it filtered, as GTK's
  // own key navigation does; a Windows edit field keeps the key otherwise.
  search_box->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if ((key == WXK_DOWN || key == WXK_NUMPAD_DOWN) && event.GetModifiers() == wxMOD_NONE && lv->item_count() > 0) {
      lv->SetFocus();
      return;
    }
    event.Skip();
  });
  // Enter in the search field goes to its first match, selected, so a
  // second Enter starts a chat with it.
  search_box->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers() && lv->item_count() > 0) {
      lv->select_row(0);
      update_button_states();
      lv->SetFocus();
      return;
    }
    event.Skip();
  });
  lv->on_selection_changed([this] { update_button_states(); });
  // Down or Tab from the search field selects the contact the screen reader
  // speaks, so Enter starts a chat with it.
  lv->select_on_keyboard_entry();
  // A double click starts a chat, as Enter does.
  lv->on_activated([this](std::size_t row) {
    lv->select_row(row);
    update_button_states();
    wxCommandEvent command;
    on_send(command);
  });
  lv->on_key([this](const wxKeyEvent& key) {
    wxKeyEvent event(key);
    event.Skip(false);
    on_key(event);
    return !event.GetSkipped();
  });

  btn_block->Bind(wxEVT_BUTTON, &MainFrame::on_block_toggle, this);
  btn_add->Bind(wxEVT_BUTTON, &MainFrame::on_add, this);
  btn_send->Bind(wxEVT_BUTTON, &MainFrame::on_send, this);
  btn_send_file->Bind(wxEVT_BUTTON, &MainFrame::on_send_file, this);
  btn_delete->Bind(wxEVT_BUTTON, &MainFrame::on_delete, this);
  btn_logout->Bind(wxEVT_BUTTON, &MainFrame::on_logout, this);
  btn_exit->Bind(wxEVT_BUTTON, &MainFrame::on_exit, this);
  btn_info->Bind(wxEVT_BUTTON, &MainFrame::on_server_info, this);
  btn_status->Bind(wxEVT_BUTTON, &MainFrame::on_set_status, this);
  btn_admin->Bind(wxEVT_BUTTON, &MainFrame::on_admin, this);
  btn_settings->Bind(wxEVT_BUTTON, &MainFrame::on_settings, this);
  btn_update->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { on_check_updates(&event, false); });
  // Send File gets its operation with the feature behind it.
}

void MainFrame::install_accelerators() {
  // Fixed at construction: Alt+U stays Set Status and Alt+B the block
  // button, whatever the block button's label says later.
  const std::pair<int, wxButton*> keys[] = {
      {'B', btn_block},   {'A', btn_add},      {'S', btn_send},     {'F', btn_send_file},
      {'D', btn_delete},  {'I', btn_info},     {'U', btn_status},   {'V', btn_admin},
      {'T', btn_settings}, {'P', btn_update},  {'O', btn_logout},   {'X', btn_exit},
  };
  // Each key has an id of its own: on Windows a key with a button's id would
  // reach the button as a click even while it is disabled.
  std::vector<wxAcceleratorEntry> entries;
  for (const auto& [key, button] : keys) {
    const int id = wxWindow::NewControlId();
    entries.emplace_back(wxACCEL_ALT, key, id);
    Bind(wxEVT_MENU, [this, button = button](wxCommandEvent&) { press_if_enabled(button); }, id);
  }
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

void MainFrame::press_if_enabled(wxButton* button) {
  if (!button->IsEnabled()) return;
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
}

bool MainFrame::send(const std::string& line) {
  if (!sock) return false;
  try {
    sock->send_line(line);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- The list --------------------------------------------------------------

void MainFrame::load_contacts(const std::vector<net::Contact>& contacts) {
  contact_states.clear();
  for (const auto& contact : contacts) contact_states[contact.user] = contact.blocked;
  _all_contacts.clear();
  _all_contacts.reserve(contacts.size());
  for (const auto& contact : contacts) _all_contacts.push_back({contact.user, display_status(contact), contact.blocked});
  _apply_search_filter();
}

void MainFrame::update_contact_status(const std::string& name, bool online,
                                      const std::optional<std::string>& status_text) {
  bool was_online = false;
  if (ContactEntry* entry = find_contact(_all_contacts, name)) {
    was_online = !shows_offline(entry->status);
    entry->status = status_after_presence(entry->status, online, status_text);
  }
  _apply_search_filter();

  auto& app = wxGetApp();
  switch (presence_cue(was_online, online)) {
    case PresenceCue::came_online:
      app.play_sound("contact_online.wav");
      app.show_notification("Contact online", from_utf8(transfer::shown_name(name)) + " has come online.");
      say_presence(name, true);
      break;
    case PresenceCue::went_offline:
      app.play_sound("contact_offline.wav");
      app.show_notification("Contact offline", from_utf8(transfer::shown_name(name)) + " has gone offline.");
      say_presence(name, false);
      break;
    case PresenceCue::none:
      break;
  }
}

void MainFrame::say_presence(const std::string& name, bool online) {
  const wxString line = from_utf8(presence_line(transfer::shown_name(name), online));
  if (ChatDialog* chat = get_chat(name); chat && chat->IsShown()) {
    chat->announcer->say(line);
    return;
  }
  const auto selected = lv->first_selected();
  if (selected && user_at(*selected) == name && IsActive()) announcer->say(line);
}

void MainFrame::on_admin_status_change(const std::string& name, bool is_admin) {
  if (ContactEntry* entry = find_contact(_all_contacts, name))
    entry->status = status_after_admin_change(entry->status, is_admin);
  _apply_search_filter();
}

void MainFrame::on_add_contact_success(const net::Contact& contact) {
  // The list holds no more than a contact_list may bring.
  if (_all_contacts.size() >= net::MAX_CONTACTS) return;
  contact_states[contact.user] = contact.blocked;
  _all_contacts.push_back({contact.user, display_status(contact), contact.blocked});
  // A search that would hide the new contact is cleared, so the user sees
  // whom the server added.
  const std::string query = search_query(search_box->GetValue().utf8_string());
  if (filter_contacts({_all_contacts.back()}, query).empty()) search_box->ChangeValue(wxString());
  _apply_search_filter();
  const wxString line = from_utf8(contact_added_line(transfer::shown_name(contact.user)));
  ChatDialog* chat = get_chat(contact.user);
  if (chat) chat->hide_add_button();
  if (chat && chat->IsActive())
    chat->announcer->say(line);
  else if (IsActive())
    announcer->say(line);
}

void MainFrame::on_add_contact_failed(const std::string& reason) {
  wxGetApp().dialogs().message_box(from_utf8(reason), ADD_CONTACT_FAILED_TITLE, wxOK | wxICON_ERROR);
}

void MainFrame::_apply_search_filter() {
  const std::string query = search_query(search_box->GetValue().utf8_string());
  shown_ = filter_contacts(_all_contacts, query);
  std::vector<ReportRow> rows;
  rows.reserve(shown_.size());
  std::vector<std::string> row_users;
  row_users.reserve(shown_.size());
  for (std::size_t index : shown_) {
    const ContactEntry& entry = _all_contacts[index];
    row_users.push_back(entry.user);
    // The cell shows the name escaped; every action takes it from row_users_.
    ReportRow row{{from_utf8(transfer::shown_name(entry.user)), from_utf8(entry.status)}, std::nullopt};
    if (entry.blocked) {
      // The grey says "blocked" to the eye only.
      row.colour = BLOCKED_ROW_COLOUR;
      row.spoken_state = "blocked";
    }
    rows.push_back(std::move(row));
  }
  // The selection survives every rebuild while its contacts are shown: a
  // presence change must not take away the contact the user is about to
  // act on.
  std::set<std::string> selected_users;
  for (std::size_t row : lv->selected_rows()) selected_users.insert(user_at(row));
  row_users_ = std::move(row_users);
  lv->set_rows(std::move(rows));
  std::vector<std::size_t> reselect;
  for (std::size_t row = 0; !selected_users.empty() && row < row_users_.size(); ++row)
    if (selected_users.contains(row_users_[row])) reselect.push_back(row);
  if (!reselect.empty()) lv->select_rows(reselect);
  update_button_states();
}

void MainFrame::on_search(wxCommandEvent&) {
  _apply_search_filter();
  search_pause.StartOnce(SEARCH_PAUSE_MS);
}

void MainFrame::update_button_states() {
  const auto selected = lv->first_selected();
  for (wxButton* button : {btn_send, btn_delete, btn_block, btn_send_file}) button->Enable(selected.has_value());
  bool blocked = false;
  if (selected) {
    const auto it = contact_states.find(user_at(*selected));
    blocked = it != contact_states.end() && it->second;
  }
  // Both labels underline the b: Alt+U is Set Status.
  const wxString label = blocked ? "Un&block" : "&Block";
  if (btn_block->GetLabel() != label) btn_block->SetLabel(label);
}

void MainFrame::on_key(wxKeyEvent& event) {
  wxCommandEvent command;
  switch (event.GetKeyCode()) {
    case WXK_RETURN:
      on_send(command);
      return;
    case WXK_DELETE:
      on_delete(command);
      return;
    default:
      event.Skip();
  }
}

const std::string& MainFrame::user_at(std::size_t row) const { return row_users_.at(row); }

std::vector<std::string> MainFrame::shown_users() const {
  return row_users_;
}

// ---- Adding, blocking, deleting ----------------------------------------------

void MainFrame::on_add(wxCommandEvent&) {
  auto& app = wxGetApp();
  const app::ModalGuard guard(app.dialogs(), this);
  const auto typed = app.dialogs().text_entry(this, ADD_CONTACT_PROMPT, ADD_CONTACT_TITLE);
  if (!guard.alive() || !typed) return;
  const AddContactInput input = check_add_contact_input(typed->utf8_string(), user.utf8_string());
  if (!input.error.empty()) {
    app.dialogs().message_box(input.error, INPUT_ERROR_TITLE, wxOK | wxICON_ERROR);
    return;
  }
  send(net::wire::add_contact(input.name));
}

void MainFrame::on_block_toggle(wxCommandEvent&) {
  const auto selected = lv->first_selected();
  if (!selected) return;
  const std::string name = user_at(*selected);
  const auto it = contact_states.find(name);
  const bool blocked = it != contact_states.end() && it->second;
  if (!send(blocked ? net::wire::unblock_contact(name) : net::wire::block_contact(name))) return;
  contact_states[name] = !blocked;
  if (ContactEntry* entry = find_contact(_all_contacts, name)) entry->blocked = !blocked;
  _apply_search_filter();
}

void MainFrame::on_delete(wxCommandEvent&) {
  const auto selected = lv->first_selected();
  if (!selected) return;
  const std::string name = user_at(*selected);
  if (!send(net::wire::delete_contact(name))) return;
  contact_states.erase(name);
  std::erase_if(_all_contacts, [&](const ContactEntry& entry) { return entry.user == name; });
  _apply_search_filter();
}

// ---- Chat windows ------------------------------------------------------------

ChatDialog* MainFrame::get_chat(const std::string& name) const {
  for (wxWindow* child : GetChildren()) {
    auto* chat = dynamic_cast<ChatDialog*>(child);
    if (chat && chat->contact == name) return chat;
  }
  return nullptr;
}

void MainFrame::on_send_file(wxCommandEvent&) {
  const auto selected = lv->first_selected();
  if (!selected) return;
  wxGetApp().send_file_to(user_at(*selected));
}

void MainFrame::on_send(wxCommandEvent&) {
  const auto selected = lv->first_selected();
  if (!selected) return;
  const std::string name = user_at(*selected);
  ChatDialog* chat = get_chat(name);
  if (!chat)
    chat = new ChatDialog(this, name, sock, user.utf8_string(),
                          settings::chat_logging_enabled(wxGetApp().user_config, name), true);
  chat->Show();
  chat->Raise();
  chat->input_ctrl->SetFocus();
}

void MainFrame::receive_message(const nlohmann::json& message) {
  const auto text = message.find("msg");
  const auto from = message.find("from");
  const auto time = message.find("time");
  for (const auto& member : {text, from, time})
    if (member == message.end() || !member->is_string()) return;
  const std::string sender = from->get<std::string>();

  auto& app = wxGetApp();
  app.play_sound("receive.wav");
  ChatDialog* chat = get_chat(sender);
  if (!chat)
    chat = new ChatDialog(this, sender, sock, user.utf8_string(),
                          settings::chat_logging_enabled(app.user_config, sender), contact_states.contains(sender));
  // Whether the user sees the message as it comes: its window is the active
  // one, or comes forward now in a program the user is in.
  const bool was_active = chat->IsShown() && chat->IsActive();
  // The rule is in ui/focus_rules.h: the window comes forward with the focus
  // only while the user is not working in another window of the program.
  const ArrivalFocus focus = arrival_focus(Arrival::message, chat);
  const bool comes_forward_in_use = focus == ArrivalFocus::take_focus && wxWindow::FindFocus() != nullptr;
  if (focus == ArrivalFocus::take_focus) {
    chat->Show();
    chat->append(text->get<std::string>(), sender, time->get<std::string>());
    chat->input_ctrl->SetFocus();
  } else if (focus == ArrivalFocus::leave_focus) {
    chat->append(text->get<std::string>(), sender, time->get<std::string>());
  } else {
    if (!chat->IsShown()) chat->ShowWithoutActivating();
    chat->append(text->get<std::string>(), sender, time->get<std::string>());
  }
  const auto blocked = contact_states.find(sender);
  if (!was_active && !comes_forward_in_use && !(blocked != contact_states.end() && blocked->second))
    chat->notify_unseen(text->get<std::string>());
  RequestUserAttention();
}

void MainFrame::on_message_failed(const std::string& to, const std::string& reason) {
  if (ChatDialog* chat = get_chat(to)) {
    chat->append_error(reason);
    return;
  }
  wxGetApp().dialogs().message_box(from_utf8(reason), MESSAGE_FAILED_TITLE, wxOK | wxICON_ERROR);
}

// ---- Status, server information, alerts, console ------------------------------

void MainFrame::on_set_status(wxCommandEvent&) {
  auto& app = wxGetApp();
  StatusDialog dialog(this, from_utf8(current_status));
  const app::ModalGuard guard(app.dialogs(), this);
  const int result = app.dialogs().show_modal(dialog);
  if (!guard.alive() || result != wxID_OK) return;
  const auto status = status_to_apply(static_cast<std::size_t>(dialog.choice->GetSelection()),
                                      dialog.status_text->GetValue().utf8_string());
  if (!status) return;
  current_status = *status;
  app.user_config["status"] = *status;
  app.save_user_config();
  if (!sock) return;
  try {
    sock->send_line(net::wire::set_status(*status));
  } catch (const std::exception& error) {
    std::cout << STATUS_ERROR_PREFIX << error.what() << std::endl;
  }
}

void MainFrame::on_settings(wxCommandEvent&) { apply_settings(this); }

void MainFrame::on_server_info(wxCommandEvent&) { send(net::wire::server_info()); }

void MainFrame::on_server_info_response(const nlohmann::json& message) {
  auto& app = wxGetApp();
  const net::ServerEndpoint server = app.server_endpoint();
  std::vector<std::pair<wxString, wxString>> info;
  for (const auto& row : server_info_rows(message, server.host, server.port, sock && sock->is_tls()))
    info.emplace_back(from_utf8(row.property), from_utf8(row.value));
  ServerInfoDialog dialog(this, info);
  app.dialogs().show_modal(dialog);
}

void MainFrame::on_server_alert(const std::string& message) {
  auto& app = wxGetApp();
  app.play_sound("receive.wav");
  app.dialogs().message_box(from_utf8(message), SERVER_ALERT_TITLE, wxOK | wxICON_INFORMATION | wxSTAY_ON_TOP);
}

void MainFrame::on_admin(wxCommandEvent&) {
  AdminDialog* console = get_admin_dialog();
  if (!console) console = new AdminDialog(this, sock);
  console->Show();
  console->Raise();
  console->input_ctrl->SetFocus();
}

AdminDialog* MainFrame::get_admin_dialog() {
  for (wxWindow* child : GetChildren()) {
    if (auto* console = dynamic_cast<AdminDialog*>(child); console && !console->IsBeingDeleted()) return console;
  }
  return nullptr;
}

void MainFrame::on_admin_response(const std::string& response) {
  if (AdminDialog* console = get_admin_dialog()) console->append_response(response);
}

// ---- Self-update -------------------------------------------------------------

void MainFrame::on_check_updates(wxCommandEvent*, bool silent) { updater_->check(silent); }

void MainFrame::_start_update_download(const std::string& tag) { updater_->start_download(tag); }

// ---- Leaving ---------------------------------------------------------------

void MainFrame::on_exit(wxCommandEvent&) {
  std::cout << "Exiting application..." << std::endl;
  auto& app = wxGetApp();
  app.intentional_disconnect = true;
  send(net::wire::logout());
  if (sock) sock->close();
  remove_tray_icon();
  is_exiting = true;
  Hide();
  // The tray menu can ask for this while a box of the session is open.
  app.after_session_modals([self = wxWeakRef<MainFrame>(this)] {
    if (self) self->Destroy();
    wxGetApp().ExitMainLoop();
  });
}

void MainFrame::on_logout(wxCommandEvent&) {
  is_exiting = true;
  auto& app = wxGetApp();
  app.intentional_disconnect = true;
  send(net::wire::logout());
  if (sock) sock->close();
  app.play_sound("logout.wav");
  remove_tray_icon();
  // Gone from the screen at once, before the login dialog appears; deleted
  // by the event loop.
  Hide();
  app.after_session_modals([self = wxWeakRef<MainFrame>(this)] {
    if (self) self->Destroy();
    // The login loop runs once this handler has returned: it runs modal
    // loops, and this window must not be deleted while its own handler is on
    // the stack.
    wxGetApp().CallAfter([] {
      auto& app = wxGetApp();
      if (!app.show_login_dialog()) app.ExitMainLoop();
    });
  });
}

void MainFrame::on_close_window(wxCloseEvent& event) {
  if (is_exiting || !event.CanVeto()) {
    event.Skip();
    return;
  }
  // Tells the caller that the window stays; the session goes on either way.
  event.Veto();
  if (desktop::tray_available()) {
    Hide();
    if (!task_bar_icon) task_bar_icon = new desktop::ZelvoTaskBarIcon(this);
  } else {
    // Without a notification area a hidden window could not be found again.
    Iconize(true);
  }
}

bool MainFrame::Show(bool show) {
  if (!show && wxGetApp().intentional_disconnect) {
    for (wxWindow* child : GetChildren())
      if (child->IsTopLevel()) child->Hide();
  }
  return ShownAsWanted::Show(show);
}

void MainFrame::restore_from_tray() {
  // Often called from the icon's own handler: its destruction is delayed.
  remove_tray_icon();
  Show(true);
  Iconize(false);
  Raise();
}

void MainFrame::remove_tray_icon() {
  if (!task_bar_icon) return;
  task_bar_icon->RemoveIcon();
  task_bar_icon->Destroy();
  task_bar_icon = nullptr;
}

}  // namespace zelvo::ui
