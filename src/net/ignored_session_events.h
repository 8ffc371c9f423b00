/*
 * Gives the session reports empty bodies, so a derived receiver overrides just those it needs. No
 * state is kept and no order of calls matters. Since each function is marked override, a changed
 * signature in SessionEvents stops the build here.
 */
#pragma once
#include "net/session_events.h"

namespace zelvo::net {

// Takes every report and does nothing with it: the base for a listener's
// receiver that wants only some of them (benchmarks, tests).
class IgnoredSessionEvents : public SessionEvents {
 public:
  // Arguments taken by value, the HeldCall included, are destroyed when the call ends, as nothing
  // stores them.
  void queue_load_contacts(HeldCall, std::vector<Contact>) override {}
  void queue_update_contact_status(HeldCall, std::string, bool, std::optional<std::string>) override {}
  void queue_receive_message(HeldCall, nlohmann::json) override {}
  void queue_on_message_failed(HeldCall, std::string, std::string) override {}
  void queue_on_add_contact_failed(HeldCall, std::string) override {}
  void queue_on_add_contact_success(HeldCall, Contact) override {}
  void queue_on_admin_response(HeldCall, std::string) override {}
  void queue_on_server_info_response(HeldCall, nlohmann::json) override {}
  void queue_on_admin_status_change(HeldCall, std::string, bool) override {}
  void queue_on_server_alert(HeldCall, std::string) override {}
  void queue_on_file_offer(HeldCall, nlohmann::json) override {}
  void queue_on_file_offer_failed(HeldCall, nlohmann::json) override {}
  void queue_on_file_accepted(HeldCall, nlohmann::json) override {}
  void queue_on_file_declined(HeldCall, nlohmann::json) override {}
  // Drops just this reference; the data lives on while another holder has one.
  void queue_on_file_data(HeldCall, std::shared_ptr<net::ReceivedFileData>) override {}
  // From here on the signatures take no HeldCall.
  void queue_on_file_data_arriving(std::shared_ptr<NewestArrival>) override {}
  void queue_on_banned() override {}
  void queue_on_server_disconnect() override {}
};

}  // namespace zelvo::net
