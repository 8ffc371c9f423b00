#pragma once
// MainFrame: the window of a logged-in session. It shows the contacts with
// their presence in a searchable list and offers every session command as a
// button with a fixed Alt accelerator.
//
// Created by ClientApp::start_main_session for the user name and the session
// connection; ClientApp keeps it as `frame` (a wxWeakRef) and queues the
// session listener's handlers onto the methods below (on the GUI thread).
// Every method runs on the GUI thread.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <wx/frame.h>
#include <wx/timer.h>

#include "net/session_events.h"
#include "ui/main/contact_rules.h"
#include "ui/shown_as_wanted.h"

class wxButton;
class wxTaskBarIcon;
class wxTextCtrl;

namespace zelvo::net {
class Connection;
}

namespace zelvo::ui {

class Announcer;
class ChatDialog;
class AdminDialog;
class ReportList;
class Updater;

class MainFrame : public ShownAsWanted<wxFrame> {
 public:
  // Reads `status` of wxGetApp().user_config for current_status.
  MainFrame(const wxString& username, std::shared_ptr<net::Connection> sock);
  ~MainFrame() override;

  wxString user;                            // the logged-in user's name
  std::shared_ptr<net::Connection> sock;    // the session connection
  // The tray icon (a desktop::ZelvoTaskBarIcon) while the window is hidden to
  // the tray; nullptr while it is shown. Use remove_tray_icon() to drop it.
  wxTaskBarIcon* task_bar_icon = nullptr;
  // While false a close request hides the window; once set, it closes.
  bool is_exiting = false;
  // The user's own status: the settings' "status", or "online".
  std::string current_status;

  std::vector<ContactEntry> _all_contacts;    // in the server's order, adds appended
  std::map<std::string, bool> contact_states;  // name -> blocked; keys are the contacts

  wxTextCtrl* search_box = nullptr;
  ReportList* lv = nullptr;
  wxButton* btn_block = nullptr;
  wxButton* btn_add = nullptr;
  wxButton* btn_send = nullptr;
  wxButton* btn_delete = nullptr;
  wxButton* btn_send_file = nullptr;
  wxButton* btn_info = nullptr;
  wxButton* btn_status = nullptr;
  wxButton* btn_admin = nullptr;
  wxButton* btn_settings = nullptr;
  wxButton* btn_update = nullptr;
  wxButton* btn_logout = nullptr;
  wxButton* btn_exit = nullptr;

  // Handlers of the session listener (contact_list, contact_status,
  // add_contact_success, add_contact_failed, admin_status_change).
  void load_contacts(const std::vector<net::Contact>& contacts);
  void update_contact_status(const std::string& user, bool online,
                             const std::optional<std::string>& status_text);
  void on_add_contact_success(const net::Contact& contact);
  void on_add_contact_failed(const std::string& reason);
  void on_admin_status_change(const std::string& user, bool is_admin);

  // The contact list.
  void _apply_search_filter();
  void on_search(wxCommandEvent& event);
  void on_add(wxCommandEvent& event);
  void on_block_toggle(wxCommandEvent& event);
  void on_delete(wxCommandEvent& event);
  void update_button_states();
  void on_key(wxKeyEvent& event);

  // Chat windows. At most one per name; each is a child of this window,
  // hidden or shown, until the session ends.
  // The first child chat window whose contact is exactly `name`, hidden ones
  // included; nullptr when there is none.
  ChatDialog* get_chat(const std::string& name) const;
  // Start Chat (the button, Enter in the list): the selected contact's window.
  void on_send(wxCommandEvent& event);
  // Send File: offers files to the first selected contact.
  void on_send_file(wxCommandEvent& event);
  // Handlers of the session listener (msg, msg_failed).
  void receive_message(const nlohmann::json& message);
  void on_message_failed(const std::string& to, const std::string& reason);

  // The user's own status: the status dialog, then current_status, the
  // settings and set_status, in this order.
  void on_set_status(wxCommandEvent& event);

  // The sound pack: the settings dialog, applied on its Apply button.
  void on_settings(wxCommandEvent& event);

  // Server information: each click asks once; each reply opens the dialog.
  void on_server_info(wxCommandEvent& event);
  void on_server_info_response(const nlohmann::json& message);
  // A server alert: the receive cue, then a box above every window.
  void on_server_alert(const std::string& message);

  // The command console: made on first use, then shown again with its rows.
  void on_admin(wxCommandEvent& event);
  AdminDialog* get_admin_dialog();
  // A reply goes to the console if there is one; otherwise it is dropped.
  void on_admin_response(const std::string& response);

  // Self-update: "Check for Updates" (with its event, not silent) and the
  // check at session start (no event, silent); then the download of a
  // release the user accepted.
  void on_check_updates(wxCommandEvent* event = nullptr, bool silent = false);
  void _start_update_download(const std::string& tag);

  // The user's two ways out of a session.
  void on_exit(wxCommandEvent& event);
  void on_logout(wxCommandEvent& event);

  // A close request (close box, Alt+F4): closes once is_exiting is set;
  // otherwise hides the window to the tray when the desktop has one, and
  // minimises it when not, so it can always be found again.
  void on_close_window(wxCloseEvent& event);
  // Back from the tray (the icon, or a second start of the program): the
  // icon goes, the window is shown and raised. Without an icon it only shows
  // and raises the window.
  void restore_from_tray();
  // Hiding the window as its session ends (intentional_disconnect set) hides
  // its chat windows and console too, so nothing of the session stays on screen until
  // they go with this window; hiding it to the tray leaves them open.
  bool Show(bool show = true) override;
  // Destroys the tray icon, if any, and clears task_bar_icon.
  void remove_tray_icon();

  // Says what changed in the list to the screen reader, once the user pauses
  // typing in the search field (the number of matches).
  std::unique_ptr<Announcer> announcer;
  // Started by each change of the search text; its end says the count.
  wxTimer search_pause;
  static constexpr int SEARCH_PAUSE_MS = 600;

  // Contact names of the rows as shown (tests, screen-reader checks).
  std::vector<std::string> shown_users() const;
  // The contact of a row as the server names it (the cell shows it escaped).
  const std::string& user_at(std::size_t row) const;

 private:
  void build_controls();
  void install_accelerators();
  void press_if_enabled(wxButton* button);
  // Writes one line on the session connection; false when the write failed
  // (the operation then stops silently; the listener reports the loss).
  bool send(const std::string& line);
  // A presence change said where the user would look for it: in the
  // contact's chat window when one is shown, else in this window when the
  // user is in it with the contact selected.
  void say_presence(const std::string& name, bool online);

  std::vector<std::size_t> shown_;  // _all_contacts index of each row
  std::vector<std::string> row_users_;  // the contact of each row, as sent
  std::unique_ptr<Updater> updater_;
};

}  // namespace zelvo::ui
