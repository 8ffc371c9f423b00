#pragma once
// ChatDialog: the conversation with one other user, a modeless child of the
// main window. Closing it only hides it: it keeps its rows for the rest of
// the session and MainFrame::get_chat finds it again. It goes with the main
// window when the session ends.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "ui/chat/chat_find_rules.h"
#include "ui/chat/chat_order_rules.h"
#include "ui/chat/chat_rules.h"
#include "ui/chat/transfer_progress.h"
#include "ui/find_row.h"
#include "ui/shown_as_wanted.h"

class wxArrayString;
class wxButton;
class wxClipboardTextEvent;
class wxCheckBox;
class wxSizer;
class wxStaticText;
class wxTextCtrl;

namespace zelvo::net {
class Connection;
}

namespace zelvo::ui {

class Announcer;
class ReportList;

// Texts shared with the tests.
inline constexpr const char* ADD_TO_CONTACTS_LABEL = "&Add to Contacts";
inline constexpr const char* ADDING_LABEL = "Adding...";
inline constexpr const char* OPEN_LINK_TITLE = "Open Link";
inline constexpr const char* OPEN_LINK_PROMPT = "Choose the link to open:";

class ChatDialog : public ShownAsWanted<wxDialog> {
 public:
  // `contact` and `user` are UTF-8 names exactly as the server spells them.
  ChatDialog(wxWindow* parent, const std::string& contact, std::shared_ptr<net::Connection> sock,
             const std::string& user, bool logging_enabled = false, bool is_contact = true);
  ~ChatDialog() override;

  const std::string contact;               // the other user; identifies the window
  std::shared_ptr<net::Connection> sock;   // the connection of the session that made it
  const std::string user;                  // the logged-in user

  ReportList* hist = nullptr;
  // Says each arriving row to the screen reader: every message of the other
  // user, and the system rows while the user is in this window.
  std::unique_ptr<Announcer> announcer;
  wxTextCtrl* input_ctrl = nullptr;
  wxCheckBox* save_hist_cb = nullptr;
  wxButton* btn_add_contact = nullptr;
  wxButton* btn_send = nullptr;
  wxButton* btn_send_file = nullptr;
  std::unique_ptr<TransferProgress> progress;  // file transfers with the contact
  // Find in the conversation: hidden until Ctrl+F.
  wxTextCtrl* find_ctrl = nullptr;
  wxStaticText* find_status = nullptr;  // "No match", else empty

  void on_send(wxCommandEvent& event);
  void on_send_file(wxCommandEvent& event);
  // Files pasted into the input or dropped on the window: offered to the
  // contact as the chooser's are, once the paste or drop has returned.
  void take_files(const wxArrayString& files);
  void on_add_contact(wxCommandEvent& event);
  void hide_add_button();
  // A row: the sender, the text, and the time text as format_timestamp
  // renders it; red for an error. While the checkbox is checked the row is
  // also written to the history log.
  void append(const std::string& text, const std::string& sender, const std::string& timestamp,
              bool is_error = false);
  // A red "System" row with the reason, stamped now; then the focus goes to
  // the input of a shown window, unless the user works in another window
  // (ui/focus_rules.h).
  void append_error(const std::string& reason);
  // A message of the contact that came while this window was not the active
  // one: counted, and told in one desktop notification for the conversation
  // (the sender and the newest text), updated as more come, until the user
  // comes to the window. Activating it brings the window forward with the
  // focus in its input.
  void notify_unseen(const std::string& text);
  std::size_t unseen_messages() const { return unseen_; }
  // The key of this conversation's notification.
  std::string notification_key() const { return "message:" + contact; }
  void on_toggle_save(wxCommandEvent& event);
  void on_key(wxKeyEvent& event);
  void on_input_key(wxKeyEvent& event);
  // Appends the finished log line to today's file of this contact; a failure
  // prints one line and nothing else.
  void _save_message_to_log(const std::string& line);

  // Stamps of the newest message (not a system row) and of the newest
  // unread one: a message of the contact that came while the window was not
  // active; it is read once the window is active.
  MessageStamp last_message() const { return last_message_; }
  MessageStamp unread() const { return unread_; }

  // Shows, raises and focuses the input of the window.
  void bring_forward();
  // Ctrl+Tab / Ctrl+Shift+Tab: the next / previous shown chat window,
  // newest message first (chat_order_rules.h).
  void go_to_next_chat(bool forward);
  // Alt+<number>: says the number-th newest row; a second press of the same
  // key soon after also copies it.
  void say_recent_row(int number);
  // Ctrl+F shows the find field with the focus in it; Escape there hides it
  // and puts the focus back in the input.
  void open_find();
  void close_find();
  bool find_shown() const;
  // Selects the row a search reaches and says what the user must hear.
  void find(FindWay way);
  // Enter in the conversation: the link of the selected row opens in the
  // browser; of several, the one the user chooses. False when the row has
  // none (Enter then goes on as before).
  bool open_selected_link();
  // Ctrl+H, and the item of the conversation's context menu: the saved
  // history with the contact, in a window of its own (ui/history).
  void open_history();
  void show_list_menu();
  // The links found in a row's message (link_rules.h); empty for none.
  std::vector<std::string> row_links(std::size_t row) const;

 private:
  void build_controls(bool logging_enabled, bool is_contact);
  void on_close_window(wxCloseEvent& event);
  void on_paste(wxClipboardTextEvent& event);
  void announce_row(const std::string& sender, const std::string& shown_text, std::size_t links);
  wxString row_line(std::size_t row) const;

  FindRow find_row_;
  std::vector<std::string> lowered_rows_;  // what find searches, row by row
  std::map<std::size_t, std::vector<std::string>> row_links_;  // rows with links only
  MessageStamp last_message_;
  MessageStamp unread_;
  std::optional<RecentPress> last_press_;
  void on_activate(wxActivateEvent& event);
  std::size_t unseen_ = 0;
};

// Ctrl+Tab in the main window: the chat window (a child of `main`) with the
// newest unread message, or nullptr.
ChatDialog* newest_unread_chat(const wxWindow& main);

}  // namespace zelvo::ui
