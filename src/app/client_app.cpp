#include "app/client_app.h"

#include <system_error>
#include <utility>

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "app/login_dialog.h"
#include "app/session_bridge.h"
#include "common/worker_threads.h"
#include "desktop/default_browser.h"
#include "desktop/desktop_notifier.h"
#include "desktop/sound_backend.h"
#include "desktop/wx_dialogs.h"
#include "net/session_listener.h"
#include "net/wire.h"
#include "platform/window_front.h"
#include "settings/config_dir.h"
#include "settings/diagnostic.h"
#include "settings/server_config.h"
#include "settings/user_config.h"
#include "ui/focus_watch.h"
#include "ui/main/main_frame.h"

namespace zelvo::app {

namespace {

wxString from_utf8(const std::string& s) { return wxString::FromUTF8(s); }

}  // namespace

ClientApp::ClientApp() : ClientApp(std::make_shared<net::SessionState>()) {}

ClientApp::ClientApp(std::shared_ptr<net::SessionState> state)
    : user_config(settings::default_user_config()),
      intentional_disconnect(state->intentional_disconnect),
      session_state_(std::move(state)),
      lifeline_(std::make_shared<AppLifeline>(this)),
      dialogs_(desktop::make_wx_dialogs()),
      sounds_(desktop::make_system_sound_player()),
      notifier_(desktop::make_desktop_notifier()),
      browser_(desktop::make_default_browser()),
      // The downgrade guard's memory lives in the settings member "tls_hosts"
      // and is saved as soon as a server is added to it.
      tls_memory_(std::make_unique<net::JsonTlsHostMemory>(user_config, [this] { save_user_config(); })) {
  SetAppName("ZelvoMessenger");
  SetAppDisplayName("Zelvo Messenger");
  // The session listener reads which offers wait for their files, to show
  // a transfer's progress while its line arrives.
  accepted_offers.on_change([state = session_state_](const transfer::AcceptedOffers& offers) {
    state->set_waiting_transfers(offers.waiting());
  });
}

ClientApp::~ClientApp() {
  lifeline_->end();
  // A run that never reached OnExit (the test programs, for one) leaves no
  // worker running either.
  common::stop_workers(common::EXIT_WAIT);
}

void ClientApp::set_dialogs(std::unique_ptr<Dialogs> dialogs) { dialogs_ = std::move(dialogs); }
void ClientApp::set_sounds(std::unique_ptr<SoundPlayer> sounds) { sounds_ = std::move(sounds); }
void ClientApp::set_notifier(std::unique_ptr<Notifier> notifier) { notifier_ = std::move(notifier); }
void ClientApp::set_browser(std::unique_ptr<Browser> browser) { browser_ = std::move(browser); }

net::ServerEndpoint ClientApp::server_endpoint() const {
  net::ServerEndpoint endpoint;
  endpoint.host = settings::SERVER_CONFIG.host;
  endpoint.port = static_cast<std::uint16_t>(settings::SERVER_CONFIG.port);
  endpoint.cafile = settings::SERVER_CONFIG.cafile;
  return endpoint;
}

// No command line is read, so the base class's parser is not run.
bool ClientApp::OnInit() {
  {
    // Whatever goes wrong with the guard stays silent.
    wxLogNull quiet;
    instance_checker = std::make_unique<wxSingleInstanceChecker>(wxString::Format("ZelvoMessenger-%s", wxGetUserId()));
    if (instance_checker->IsAnotherRunning()) {
      // Only the channel this user's running client recorded: another
      // user's client may hold the usual port.
      if (const auto record = net::read_restore_record(restore_record_path())) {
        platform::allow_foreground_for_listener(record->port);
        net::send_restore_request(*record);
      }
      return false;
    }
  }
  start_restore_channel(net::restore_port());
  desktop::use_toast_notifications();

  user_config = settings::load_user_config();
  if (try_auto_login()) return true;
  return show_login_dialog();
}

int ClientApp::OnExit() {
  // Listeners that are still blocked in a read report nothing from now on.
  lifeline_->end();
  _ipc_sock.reset();
  intentional_disconnect = true;
  session_state_->set_current(nullptr);
  if (sock) sock->close();
  // No thread of the program outlives it: the release check and a download
  // give up, listeners and file senders find their connections closed.
  common::stop_workers(common::EXIT_WAIT);
  return wxApp::OnExit();
}

ClientApp::LastWindowRule ClientApp::last_window_rule() const {
  switch (m_exitOnFrameDelete) {
    case Later:
      return LastWindowRule::undecided;
    case No:
      return LastWindowRule::off;
    default:
      return LastWindowRule::on;
  }
}

int ClientApp::FilterEvent(wxEvent& event) {
  ui::note_user_event(event);
  return Event_Skip;
}

void ClientApp::ExitMainLoop() {
  main_loop_exit_requested_ = true;
  wxApp::ExitMainLoop();
}

bool ClientApp::try_auto_login() {
  const std::string user = settings::config_string(user_config, "username");
  const std::string password = settings::config_string(user_config, "password");
  if (!settings::config_bool(user_config, "autologin") || user.empty() || password.empty()) return false;

  settings::print_diagnostic(AUTO_LOGIN_LINE);
  auto result = perform_login(user, password);
  if (result.success) {
    start_main_session(user, result.connection, result.connection);
    return true;
  }
  dialogs().message_box(from_utf8(AUTO_LOGIN_FAILED_PREFIX + result.reason), LOGIN_FAILED_TITLE,
                        wxOK | wxICON_ERROR);
  user_config["autologin"] = false;
  save_user_config();
  return false;
}

bool ClientApp::show_login_dialog() {
  // While the loop runs, the windows it destroys (each pass's dialog, a main
  // window closed by logout) must not end the event loop on their own: a
  // dialog destroyed after Login, before the new main window exists, would
  // otherwise be the "last window" and end the session that is starting.
  // Every caller ends the event loop itself when the loop returns false.
  // Afterwards the rule is exactly as before, undecided included: at first
  // start the event loop has not decided it yet and switches it on itself.
  const auto rule_before = m_exitOnFrameDelete;
  SetExitOnFrameDelete(false);
  struct Restore {
    ClientApp& app;
    decltype(rule_before) value;
    ~Restore() { app.m_exitOnFrameDelete = value; }
  } restore{*this, rule_before};

  for (;;) {
    int result;
    std::string user, password, new_user, new_password;
    bool remember = false, autologin = false;
    {
      LoginDialog dialog(user_config);
      result = dialogs().show_modal(dialog);
      user = dialog.username;
      password = dialog.password;
      remember = dialog.remember_checked;
      autologin = dialog.autologin_checked;
      new_user = dialog.new_username;
      new_password = dialog.new_password;
    }

    if (result == wxID_OK) {
      auto login = perform_login(user, password);
      if (!login.success) continue;
      if (remember) {
        user_config["username"] = user;
        user_config["password"] = password;
        user_config["remember"] = true;
        user_config["autologin"] = autologin;
      } else {
        // Not remembering also forgets the password stored for the user
        // remembered so far; the save below no longer names that user.
        const std::string previous = settings::config_string(user_config, "username");
        if (!previous.empty()) settings::forget_stored_password(previous);
        user_config["username"] = "";
        user_config["password"] = "";
        user_config["remember"] = false;
        user_config["autologin"] = false;
      }
      save_user_config();
      start_main_session(user, login.connection, login.connection);
      return true;
    }

    if (result == wxID_ABORT) {
      auto login = perform_login(new_user, new_password);
      if (!login.success) continue;
      // A new account starts from fresh settings. The servers known to speak
      // TLS are not a user choice and stay, so the downgrade guard holds.
      const auto known_tls_hosts = settings::tls_hosts(user_config);
      user_config = nlohmann::json::object();
      user_config["username"] = new_user;
      user_config["password"] = new_password;
      user_config["remember"] = true;
      user_config["autologin"] = true;
      user_config["soundpack"] = "default";
      user_config["chat_logging"] = nlohmann::json::object();
      if (!known_tls_hosts.empty()) user_config["tls_hosts"] = known_tls_hosts;
      save_user_config();
      start_main_session(new_user, login.connection, login.connection);
      return true;
    }

    return false;
  }
}

net::LoginResult ClientApp::perform_login(const std::string& user, const std::string& password) {
  auto result = net::perform_login(server_endpoint(), tls_memory_.get(), user, password, exchange_options);
  if (!result.success) {
    dialogs().message_box(from_utf8(result.box_text), from_utf8(result.box_title), wxOK | wxICON_ERROR);
  }
  return result;
}

void ClientApp::start_main_session(const std::string& user, std::shared_ptr<net::Connection> s,
                                   std::shared_ptr<net::Connection> sf) {
  username = user;
  sock = std::move(s);
  sockfile = std::move(sf);
  session_state_->set_current(sock);
  pending_file_paths.clear();
  accepted_offers.clear();
  offers_in_question.clear();
  intentional_disconnect = false;

  auto* window = new ui::MainFrame(from_utf8(user), sock);
  frame = window;
  window->Show();

  if (window->current_status != "online" && !window->current_status.empty()) {
    try {
      sock->send_line(net::wire::set_status(window->current_status));
    } catch (const std::exception&) {
      // The listener reports a broken connection.
    }
  }

  play_sound("login.wav");
  start_listener();
  window->on_check_updates(nullptr, true);
}

void ClientApp::start_listener() {
  auto bridge = std::make_shared<SessionBridge>(lifeline_, net::SessionGuard(session_state_, sock), frame.get());
  net::start_session_listener(sock, session_state_, std::move(bridge));
}

std::filesystem::path ClientApp::restore_record_path() {
  return settings::get_config_dir() / net::RESTORE_RECORD_FILE;
}

bool ClientApp::start_restore_channel(std::uint16_t port) {
  _ipc_sock = net::RestoreChannel::open_recorded(port, restore_record_path());
  if (!_ipc_sock) return false;
  _ipc_sock->start([lifeline = lifeline_] {
    lifeline->call_after([] { wxGetApp()._restore_window(); });
  });
  return true;
}

void ClientApp::_restore_window() {
  ui::MainFrame* window = frame.get();
  // Only the window of a live session comes back: an ended session's window
  // waits hidden for the login loop to finish and is then destroyed.
  if (!window || window->is_exiting || !session_state_->is_live(window->sock.get())) return;
  if (!window->IsShown()) window->restore_from_tray();
#ifdef _WIN32
  platform::bring_to_front(window->GetHandle());
#else
  window->Raise();
  window->SetFocus();
#endif
}

void ClientApp::play_sound(const std::string& sound_file) {
  std::string pack = settings::config_string(user_config, "soundpack", "default");
  if (pack.empty()) pack = "default";
  std::error_code ec;
  const auto sounds_dir = std::filesystem::current_path(ec) / "sounds";
  if (ec) return;
  for (const auto& candidate : {sounds_dir / pack / sound_file, sounds_dir / "default" / sound_file}) {
    if (std::filesystem::is_regular_file(candidate, ec)) {
      sounds().play(candidate);
      return;
    }
  }
}

void ClientApp::show_notification(const wxString& title, const wxString& message) {
  try {
    notifier().show(title, message);
  } catch (const std::exception& e) {
    settings::print_diagnostic(std::string(NOTIFICATION_ERROR_PREFIX) + e.what());
  }
}

void ClientApp::show_notification(const std::string& key, const wxString& title, const wxString& message,
                                  std::function<void()> activated) {
  try {
    notifier().show_or_update(key, title, message, std::move(activated));
  } catch (const std::exception& e) {
    settings::print_diagnostic(std::string(NOTIFICATION_ERROR_PREFIX) + e.what());
  }
}

void ClientApp::withdraw_notification(const std::string& key) { notifier().withdraw(key); }

void ClientApp::save_user_config() { settings::save_user_config(user_config); }

void ClientApp::on_banned() { _return_to_login(BANNED_TEXT, BANNED_TITLE); }

void ClientApp::on_server_disconnect() {
  if (intentional_disconnect) return;
  _return_to_login(CONNECTION_LOST_TEXT, CONNECTION_LOST_TITLE);
}

void ClientApp::_return_to_login(const wxString& message, const wxString& title) {
  if (intentional_disconnect) return;
  intentional_disconnect = true;
  if (sock) sock->close();
  // The session is over: nothing queued by its listener may run any more,
  // also after intentional_disconnect is cleared for the login loop below.
  session_state_->set_current(nullptr);
  SetExitOnFrameDelete(false);

  wxWeakRef<ui::MainFrame> old_window = frame;
  if (old_window) {
    old_window->Hide();
    old_window->remove_tray_icon();
  }

  // This may run inside the modal loop of a box or dialog of the ended
  // session, whose caller is still on the stack: the box, the login loop and
  // the old window's destruction wait until every such modal has returned.
  after_session_modals([this, old_window, message, title]() mutable {
    dialogs().message_box(message, title, wxOK | wxICON_ERROR);
    intentional_disconnect = false;

    const bool logged_in = show_login_dialog();

    if (old_window) {
      old_window->is_exiting = true;
      old_window->Destroy();
    }
    if (!logged_in) ExitMainLoop();
  });
}

void ClientApp::after_session_modals(std::function<void()> then) {
  dialogs().close_all();
  dialogs().run_when_closed(std::move(then));
}

}  // namespace zelvo::app
