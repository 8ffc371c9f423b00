#pragma once
// What the session listener reports: one call per row of its dispatch table,
// plus the lost-connection report. Every argument is already decoded and
// typed; the implementation (ClientApp) queues the named handler on the GUI
// thread and returns at once, so a call must never wait for the handler.
//
// The calls are made from the listener thread, in the order the lines
// arrived, and only while the listener's session is still the current one.
//
// Every call but the two endings carries a HeldCall: one of the listener's
// places for unhandled calls (session_listener.h). The implementation keeps it
// with the queued call and drops it once the call has run, or with the call
// when it never runs; the listener stops reading while all places are held.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/arriving_line.h"
#include "net/received_file_data.h"

namespace zelvo::net {

using HeldCall = std::shared_ptr<void>;

// The wire form of one contact (inside contact_list and add_contact_success),
// with the reading rules already applied: booleans by truth value (1/0 work),
// `blocked` 1/0 or true/false, `status_text` "online" when absent or null
// (an empty text stays empty), `is_admin` false when absent.
struct Contact {
  std::string user;
  bool online = false;
  bool blocked = false;
  std::string status_text = "online";
  bool is_admin = false;

  friend bool operator==(const Contact&, const Contact&) = default;
};

class SessionEvents {
 public:
  virtual ~SessionEvents() = default;

  // Main window handlers.
  virtual void queue_load_contacts(HeldCall held, std::vector<Contact> contacts) = 0;
  // status_text is absent when the message has none (member missing or null).
  virtual void queue_update_contact_status(HeldCall held, std::string user, bool online,
                                           std::optional<std::string> status_text) = 0;
  virtual void queue_receive_message(HeldCall held, nlohmann::json message) = 0;
  virtual void queue_on_message_failed(HeldCall held, std::string to, std::string reason) = 0;
  virtual void queue_on_add_contact_failed(HeldCall held, std::string reason) = 0;
  virtual void queue_on_add_contact_success(HeldCall held, Contact contact) = 0;
  virtual void queue_on_admin_response(HeldCall held, std::string response) = 0;
  virtual void queue_on_server_info_response(HeldCall held, nlohmann::json message) = 0;
  virtual void queue_on_admin_status_change(HeldCall held, std::string user, bool is_admin) = 0;
  virtual void queue_on_server_alert(HeldCall held, std::string message) = 0;

  // Application handlers. The json arguments are whole messages (always JSON
  // objects); the handler reads the members it needs and drops the message
  // when one of them is missing.
  virtual void queue_on_file_offer(HeldCall held, nlohmann::json message) = 0;
  virtual void queue_on_file_offer_failed(HeldCall held, nlohmann::json message) = 0;
  virtual void queue_on_file_accepted(HeldCall held, nlohmann::json message) = 0;
  virtual void queue_on_file_declined(HeldCall held, nlohmann::json message) = 0;
  // The message with the line that holds its long `data` members.
  virtual void queue_on_file_data(HeldCall held, std::shared_ptr<net::ReceivedFileData> message) = 0;
  // How far a file_data line still arriving has come. Made only when
  // `arrivals` had no report waiting: the queued call takes the newest one
  // when it runs, so these calls never pile up, and they hold no place.
  virtual void queue_on_file_data_arriving(std::shared_ptr<NewestArrival> arrivals) = 0;
  virtual void queue_on_banned() = 0;

  // The connection was lost; made at most once per listener.
  virtual void queue_on_server_disconnect() = 0;
};

}  // namespace zelvo::net
