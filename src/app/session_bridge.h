#pragma once
// Connects a session listener (its own thread) to the GUI thread: every
// report is queued onto the application with CallAfter, and when the queued
// call runs it first checks that its session is still the current one and
// that the main window it was meant for still exists. A call of an ended
// session does nothing.
#include <functional>
#include <memory>
#include <mutex>

#include "net/session_events.h"
#include "net/session_state.h"

class wxEvtHandler;

namespace zelvo::ui {
class MainFrame;
}

namespace zelvo::app {

class ClientApp;

// The application as a target for queued calls, as long as it lives: the
// application ends it in OnExit, after which listeners that are still
// running queue nothing more.
class AppLifeline {
 public:
  explicit AppLifeline(wxEvtHandler* app) : app_(app) {}
  void call_after(std::function<void()> call);
  void end();

 private:
  std::mutex mutex_;
  wxEvtHandler* app_;
};

class SessionBridge : public net::SessionEvents {
 public:
  // `frame` is the main window of the session the listener serves.
  SessionBridge(std::shared_ptr<AppLifeline> lifeline, net::SessionGuard guard, ui::MainFrame* frame);

  void queue_load_contacts(net::HeldCall held, std::vector<net::Contact> contacts) override;
  void queue_update_contact_status(net::HeldCall held, std::string user, bool online,
                                   std::optional<std::string> status_text) override;
  void queue_receive_message(net::HeldCall held, nlohmann::json message) override;
  void queue_on_message_failed(net::HeldCall held, std::string to, std::string reason) override;
  void queue_on_add_contact_failed(net::HeldCall held, std::string reason) override;
  void queue_on_add_contact_success(net::HeldCall held, net::Contact contact) override;
  void queue_on_admin_response(net::HeldCall held, std::string response) override;
  void queue_on_server_info_response(net::HeldCall held, nlohmann::json message) override;
  void queue_on_admin_status_change(net::HeldCall held, std::string user, bool is_admin) override;
  void queue_on_server_alert(net::HeldCall held, std::string message) override;
  void queue_on_file_offer(net::HeldCall held, nlohmann::json message) override;
  void queue_on_file_offer_failed(net::HeldCall held, nlohmann::json message) override;
  void queue_on_file_accepted(net::HeldCall held, nlohmann::json message) override;
  void queue_on_file_declined(net::HeldCall held, nlohmann::json message) override;
  void queue_on_file_data(net::HeldCall held, std::shared_ptr<net::ReceivedFileData> message) override;
  void queue_on_file_data_arriving(std::shared_ptr<net::NewestArrival> arrivals) override;
  void queue_on_banned() override;
  void queue_on_server_disconnect() override;

 private:
  // Runs handler(app) on the GUI thread if the session is still live then.
  // `held` goes with the queued call and is dropped with it.
  void post_app(net::HeldCall held, std::function<void(ClientApp&)> handler);
  // Runs handler(frame) on the GUI thread if the session is still live and
  // its main window still exists then.
  void post_frame(net::HeldCall held, std::function<void(ui::MainFrame&)> handler);

  std::shared_ptr<AppLifeline> lifeline_;
  net::SessionGuard guard_;
  // Compared only, never followed, off the GUI thread.
  ui::MainFrame* frame_;
};

}  // namespace zelvo::app
