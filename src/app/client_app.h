#pragma once
// The application object: owns the settings record, the current session and
// the services every window uses (boxes and dialogs, sound, notifications,
// the browser).
// Windows and handlers reach it through wxGetApp().
//
// Everything here runs on the GUI thread. The session listener of each
// session reads only the shared SessionState (current connection and
// intentional_disconnect) from its own thread.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/app.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include "app/browser.h"
#include "app/dialogs.h"
#include "app/notifier.h"
#include "app/sound_player.h"
#include "net/connection.h"
#include "net/login.h"
#include "net/restore_channel.h"
#include "net/secure_socket.h"
#include "net/session_state.h"
#include "transfer/file_receiver.h"
#include "ui/chat/draft_rules.h"
#include "ui/chat/transfer_progress_rules.h"
#include "net/received_file_data.h"
#include "transfer/accepted_offers.h"

namespace zelvo::transfer {
struct OfferEntry;
}
#include "update/update_settings.h"

class wxSingleInstanceChecker;

namespace zelvo::ui {
class MainFrame;  // src/ui/main/main_frame.h
class ChatDialog;
}

namespace zelvo::app {

class AppLifeline;

// Box texts and titles of this class, shared with the tests.
inline constexpr const char* AUTO_LOGIN_LINE = "Attempting auto-login...";
inline constexpr const char* AUTO_LOGIN_FAILED_PREFIX = "Auto-login failed: ";
inline constexpr const char* LOGIN_FAILED_TITLE = "Login Failed";
inline constexpr const char* BANNED_TEXT = "You have been banned.";
inline constexpr const char* BANNED_TITLE = "Banned";
inline constexpr const char* CONNECTION_LOST_TEXT = "Connection to the server was lost.";
inline constexpr const char* CONNECTION_LOST_TITLE = "Connection Lost";
inline constexpr const char* NOTIFICATION_ERROR_PREFIX = "Error showing notification: ";

class ClientApp : public wxApp {
 public:
  ClientApp();
  ~ClientApp() override;

  // ---- The application's data --------------------------------------------

  // One running client per user: held from the first step of OnInit until
  // the process ends.
  std::unique_ptr<wxSingleInstanceChecker> instance_checker;
  // The restore channel's listener; empty when it could not be opened.
  std::unique_ptr<net::RestoreChannel> _ipc_sock;

  // The settings record; every writer changes its member and then calls
  // save_user_config().
  nlohmann::json user_config;
  // User name of the current session.
  std::string username;
  // The current session connection (TLS or plain). The session listener
  // compares its own connection with this one; start_main_session publishes
  // it to session_state() as well. Only start_main_session assigns it.
  std::shared_ptr<net::Connection> sock;
  // The line reader over `sock`: the connection object itself, which keeps
  // its buffered lines (those that came with the login reply) inside.
  std::shared_ptr<net::Connection> sockfile;
  // Transfer id -> local paths of an offer that has not been sent yet.
  std::map<std::string, std::vector<std::filesystem::path>> pending_file_paths;
  // The offers the user accepted whose files have not come yet; a file_data
  // is saved only under one of them.
  transfer::AcceptedOffers accepted_offers;
  // Sender -> transfer id of the offer whose question is open or about to be.
  std::map<std::string, std::string> offers_in_question;
  // What chat windows closed by a session ending held in their inputs.
  ui::Drafts chat_drafts;
  // True while this client itself is ending the current session. It is the
  // flag of session_state(), so session listeners read it safely.
  std::atomic<bool>& intentional_disconnect;
  // The current session's main window; empty before the first session and
  // once its window has been destroyed.
  wxWeakRef<ui::MainFrame> frame;

  // ---- Start-up and the login loop -----------------------------------------

  // Ends at once (false) when this user's client already runs, after asking
  // it to come forward; otherwise opens the restore channel, loads the
  // settings, then logs in automatically or runs the login loop.
  bool OnInit() override;
  // Ends the session's connection and the restore channel, then stops every
  // worker thread and waits for them (common::EXIT_WAIT at most).
  int OnExit() override;
  // Records that the event loop was asked to end (observable by tests), then
  // ends it.
  void ExitMainLoop() override;
  // Sees every event first: key presses tell where the user is working
  // (ui/focus_rules.h). Changes nothing.
  int FilterEvent(wxEvent& event) override;

  // The login loop. True: a session has been started. False: the login
  // dialog was closed without logging in.
  bool show_login_dialog();

  // The login exchange. On failure the error box ("Login failed: ..." or
  // "A connection error occurred: ...") has already been shown and nothing is
  // left open. On success result.connection is the logged-in connection.
  net::LoginResult perform_login(const std::string& user, const std::string& password);

  // Starts a session on a logged-in connection: main window, initial status,
  // login cue, session listener.
  void start_main_session(const std::string& user, std::shared_ptr<net::Connection> sock,
                          std::shared_ptr<net::Connection> sf);

  // ---- The restore channel ----------------------------------------------------

  // Opens the channel on 127.0.0.1:port (or a free port when that is taken),
  // records it in restore_record_path() and starts its listener; false (and
  // no listener) when no port can be had or the record cannot be written.
  // OnInit uses net::restore_port().
  bool start_restore_channel(std::uint16_t port);
  // The channel's record in this user's configuration folder.
  static std::filesystem::path restore_record_path();
  // Handed off by the channel's listener: the current session's main window
  // comes back from the tray, to the front, with the keyboard focus. Nothing
  // happens without one: before the first session, in the login loop after a
  // logout, and in the login loop after a ban or a lost connection, where the
  // ended session's window still exists, hidden, until the loop returns.
  void _restore_window();

  // ---- Services for every window ---------------------------------------------

  // Plays sounds/<soundpack>/<sound_file>, else sounds/default/<sound_file>,
  // else nothing. Never fails.
  void play_sound(const std::string& sound_file);
  // Shows a desktop notification; a failure prints
  // "Error showing notification: <error>" and is otherwise ignored.
  void show_notification(const wxString& title, const wxString& message);
  // The notification `key`, shown or updated in place (Notifier::show_or_update);
  // a failure is printed as show_notification prints it.
  void show_notification(const std::string& key, const wxString& title, const wxString& message,
                         std::function<void()> activated);
  void withdraw_notification(const std::string& key);
  // Saves user_config (settings file and credential store).
  void save_user_config();

  Dialogs& dialogs() { return *dialogs_; }
  SoundPlayer& sounds() { return *sounds_; }
  Notifier& notifier() { return *notifier_; }
  Browser& browser() { return *browser_; }
  // Replace the services (the GUI tests install recording fakes).
  void set_dialogs(std::unique_ptr<Dialogs> dialogs);
  void set_sounds(std::unique_ptr<SoundPlayer> sounds);
  void set_notifier(std::unique_ptr<Notifier> notifier);
  void set_browser(std::unique_ptr<Browser> browser);

  // ---- Session endings -----------------------------------------------------

  // Handed off by the session listener.
  void on_banned();
  void on_server_disconnect();
  // Ends the current session after a ban or a lost connection: box, login
  // loop, then the old main window goes (or the event loop ends).
  void _return_to_login(const wxString& message, const wxString& title);
  // Every way out of a session goes through here: closes every box and
  // dialog of the session (each returns its cancel result), then runs
  // `then` once they have all returned to their callers, so nothing of the
  // old session is on screen and no window is destroyed under a handler of
  // its own. Runs `then` at once when none is open.
  void after_session_modals(std::function<void()> then);

  // ---- File transfer (src/app/file_transfer.cpp) ----------------------------
  // Offers files to a contact: the chooser on `parent`, or on the contact's
  // chat window, or on the main window; then the offer.
  void send_file_to(const std::string& contact, wxWindow* parent = nullptr);
  // Offers the files at `paths` (chosen, pasted or dropped) to a contact,
  // with the chooser's checks: a file that cannot be read is boxed on
  // `parent` and left out.
  void offer_files(const std::string& contact, const wxArrayString& paths, wxWindow* parent);
  // Handed off by the session listener.
  // While a question about one sender's offer is open (or waits for the
  // user to pause), that sender's further offers are declined without one.
  void on_file_offer(const nlohmann::json& message);
  // The offer's question, once the user pauses.
  void _ask_file_offer(const std::string& from, const std::string& transfer_id,
                       const std::vector<transfer::OfferEntry>& entries);
  void on_file_offer_failed(const nlohmann::json& message);
  void on_file_accepted(const nlohmann::json& message);
  void on_file_declined(const nlohmann::json& message);
  // Saves the files on a worker and returns at once; each entry's error row
  // and the summary come back through the hand-off while the session lasts.
  // Only the files of an accepted offer are saved (accepted_offers); any
  // other file_data is dropped with a line on standard output.
  void on_file_data(std::shared_ptr<const net::ReceivedFileData> message);
  // Handed off by a file-sender thread.
  void _on_files_sent(const std::string& to, const std::vector<std::string>& names);
  void _on_file_send_error(const std::string& to, const std::string& error);
  // Handed off by a sending or receiving worker, at most four times a second.
  void _on_transfer_progress(const ui::TransferAmount& amount);
  // Handed off by a receiving worker.
  void _on_file_save_error(const std::string& from, const transfer::EntryOutcome& entry);
  void _on_files_received(const transfer::ReceiveReport& report, const std::filesystem::path& folder,
                          const std::string& transfer_id = {});
  // Handed off by the session listener while a file_data line arrives.
  void _on_file_data_arriving(const net::ArrivingData& arriving);
  // A file_data that was dropped unsaved: its progress, if shown, goes.
  void _on_file_data_dropped(const std::string& from, const std::string& transfer_id);

  // ---- Plumbing --------------------------------------------------------------

  // The state session listeners read from their threads.
  const std::shared_ptr<net::SessionState>& session_state() const { return session_state_; }
  // Servers that completed a verified TLS handshake, kept in the settings
  // member "tls_hosts" so a later failed handshake there never falls back to
  // plain TCP.
  net::TlsHostMemory& tls_memory() { return *tls_memory_; }
  // Where connections go: SERVER_CONFIG.
  net::ServerEndpoint server_endpoint() const;
  // Time-outs of the login exchange and the one-shot requests.
  net::ExchangeOptions exchange_options;
  // The release service, release key and folders of the self-update.
  update::UpdateSettings update_settings;
  // Queues calls onto the GUI thread for as long as the application lives;
  // background threads hand their results over through it.
  const std::shared_ptr<AppLifeline>& lifeline() const { return lifeline_; }

  // True once ExitMainLoop() has been called.
  bool main_loop_exit_requested() const { return main_loop_exit_requested_; }
  void forget_main_loop_exit_request() { main_loop_exit_requested_ = false; }

  // The toolkit's rule that the event loop ends when the last top-level
  // window goes. At start it is undecided, and the event loop switches it on
  // when it starts; the first ban or lost connection switches it off.
  enum class LastWindowRule { undecided, off, on };
  LastWindowRule last_window_rule() const;
  // Back to undecided, as at start (the GUI tests begin each test there).
  void reset_last_window_rule() { m_exitOnFrameDelete = Later; }

 private:
  explicit ClientApp(std::shared_ptr<net::SessionState> state);
  void start_listener();
  // The contact's chat window in this session, hidden ones included.
  ui::ChatDialog* chat_of(const std::string& contact) const;
  bool try_auto_login();

  std::shared_ptr<net::SessionState> session_state_;
  std::shared_ptr<AppLifeline> lifeline_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<SoundPlayer> sounds_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<Browser> browser_;
  std::unique_ptr<net::TlsHostMemory> tls_memory_;
  bool main_loop_exit_requested_ = false;
};

}  // namespace zelvo::app

wxDECLARE_APP(zelvo::app::ClientApp);
