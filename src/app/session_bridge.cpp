/*
 * Carries what a network session reports over to the GUI thread. Each queue_ method wraps its
 * arguments in a closure and hands it to post_app or post_frame, which send it through the shared
 * AppLifeline to wxWidgets' CallAfter. When the closure runs, it first asks the session guard
 * whether its session is still live, and frame calls also check the main window, so a late report
 * from an ended session is dropped. AppLifeline::end must run before the application object goes
 * away; calls posted after that are discarded.
 */
#include "app/session_bridge.h"

#include <utility>

#include <wx/app.h>
#include <wx/event.h>

#include "app/client_app.h"
#include "ui/main/main_frame.h"

namespace zelvo::app {

// The lock is held across both the test and CallAfter, so end() cannot clear the pointer between
// them. CallAfter only queues the call, so the closure itself does not run under this lock.
void AppLifeline::call_after(std::function<void()> call) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (app_) app_->CallAfter(std::move(call));
}

// Waits for a call_after in progress on another thread; once this returns, no later post touches
// the application object.
void AppLifeline::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  app_ = nullptr;
}

SessionBridge::SessionBridge(std::shared_ptr<AppLifeline> lifeline, net::SessionGuard guard,
                             ui::MainFrame* frame)
    : lifeline_(std::move(lifeline)), guard_(std::move(guard)), frame_(frame) {}

// The closure takes its own copy of the guard and captures nothing of the bridge, so it may run
// after the bridge is destroyed. The held value lives as long as the closure, whether or not the
// handler runs.
void SessionBridge::post_app(net::HeldCall held, std::function<void(ClientApp&)> handler) {
  lifeline_->call_after([held = std::move(held), guard = guard_, handler = std::move(handler)] {
    // Tested when the call runs, not when it is posted, because the session can end while the call
    // waits in the event queue.
    if (!guard.session_live()) return;
    handler(wxGetApp());
  });
}

void SessionBridge::post_frame(net::HeldCall held, std::function<void(ui::MainFrame&)> handler) {
  lifeline_->call_after([held = std::move(held), guard = guard_, target = frame_, handler = std::move(handler)] {
    if (!guard.session_live()) return;
    // The application's frame is the live main window (a weak reference);
    // it must still be the one this session started with.
    ui::MainFrame* current = wxGetApp().frame.get();
    // The stored pointer is only compared, never dereferenced, since its window may already be
    // gone.
    if (!current || current != target) return;
    // wxWidgets destroys top-level windows with a delay, so a closed frame can still be found here
    // for a while.
    if (current->IsBeingDeleted() || wxTheApp->IsScheduledForDestruction(current)) return;
    handler(*current);
  });
}

void SessionBridge::queue_load_contacts(net::HeldCall held, std::vector<net::Contact> contacts) {
  // The frame gets a reference into the closure, valid only during this call; what it keeps must
  // be copied.
  post_frame(std::move(held), [contacts = std::move(contacts)](ui::MainFrame& f) { f.load_contacts(contacts); });
}

void SessionBridge::queue_update_contact_status(net::HeldCall held, std::string user, bool online,
                                                std::optional<std::string> status_text) {
  // A missing status text stays nullopt all the way, distinct from an empty one.
  post_frame(std::move(held), [user = std::move(user), online, status_text = std::move(status_text)](ui::MainFrame& f) {
    f.update_contact_status(user, online, status_text);
  });
}

void SessionBridge::queue_on_add_contact_failed(net::HeldCall held, std::string reason) {
  post_frame(std::move(held), [reason = std::move(reason)](ui::MainFrame& f) { f.on_add_contact_failed(reason); });
}

void SessionBridge::queue_on_add_contact_success(net::HeldCall held, net::Contact contact) {
  post_frame(std::move(held), [contact = std::move(contact)](ui::MainFrame& f) { f.on_add_contact_success(contact); });
}

void SessionBridge::queue_on_admin_status_change(net::HeldCall held, std::string user, bool is_admin) {
  post_frame(std::move(held), [user = std::move(user), is_admin](ui::MainFrame& f) { f.on_admin_status_change(user, is_admin); });
}

void SessionBridge::queue_receive_message(net::HeldCall held, nlohmann::json message) {
  post_frame(std::move(held), [message = std::move(message)](ui::MainFrame& f) { f.receive_message(message); });
}

void SessionBridge::queue_on_message_failed(net::HeldCall held, std::string to, std::string reason) {
  post_frame(std::move(held), [to = std::move(to), reason = std::move(reason)](ui::MainFrame& f) { f.on_message_failed(to, reason); });
}

void SessionBridge::queue_on_admin_response(net::HeldCall held, std::string response) {
  post_frame(std::move(held), [response = std::move(response)](ui::MainFrame& f) { f.on_admin_response(response); });
}

void SessionBridge::queue_on_server_info_response(net::HeldCall held, nlohmann::json message) {
  post_frame(std::move(held), [message = std::move(message)](ui::MainFrame& f) { f.on_server_info_response(message); });
}

void SessionBridge::queue_on_server_alert(net::HeldCall held, std::string message) {
  post_frame(std::move(held), [message = std::move(message)](ui::MainFrame& f) { f.on_server_alert(message); });
}

// File transfer calls go to the application rather than the frame, so they do not depend on the
// main window still being the same.
void SessionBridge::queue_on_file_offer(net::HeldCall held, nlohmann::json message) {
  post_app(std::move(held), [message = std::move(message)](ClientApp& app) { app.on_file_offer(message); });
}

void SessionBridge::queue_on_file_offer_failed(net::HeldCall held, nlohmann::json message) {
  post_app(std::move(held), [message = std::move(message)](ClientApp& app) { app.on_file_offer_failed(message); });
}

void SessionBridge::queue_on_file_accepted(net::HeldCall held, nlohmann::json message) {
  post_app(std::move(held), [message = std::move(message)](ClientApp& app) { app.on_file_accepted(message); });
}

void SessionBridge::queue_on_file_declined(net::HeldCall held, nlohmann::json message) {
  post_app(std::move(held), [message = std::move(message)](ClientApp& app) { app.on_file_declined(message); });
}

void SessionBridge::queue_on_file_data(net::HeldCall held, std::shared_ptr<net::ReceivedFileData> message) {
  // Shared, so the line (the whole transfer) is never copied on its way.
  post_app(std::move(held), [message = std::move(message)](ClientApp& app) { app.on_file_data(message); });
}

void SessionBridge::queue_on_file_data_arriving(std::shared_ptr<net::NewestArrival> arrivals) {
  // The newest report when the call runs; any put meanwhile rode along.
  post_app(nullptr, [arrivals = std::move(arrivals)](ClientApp& app) {
    // An empty result means there is nothing to show, and the call ends without touching the
    // progress line.
    if (const auto arriving = arrivals->take()) app._on_file_data_arriving(*arriving);
  });
}

void SessionBridge::queue_on_banned() {
  post_app(nullptr, [](ClientApp& app) { app.on_banned(); });
}

// on_server_disconnect checks intentional_disconnect itself again; the
// current-connection check keeps an old session's report from ending the
// session that replaced it.
void SessionBridge::queue_on_server_disconnect() {
  post_app(nullptr, [](ClientApp& app) { app.on_server_disconnect(); });
}

}  // namespace zelvo::app
