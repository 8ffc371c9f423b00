#include "net/session_listener.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "common/worker_threads.h"
#include "net/connection.h"
#include "net/line_budget.h"

namespace zelvo::net {
namespace {

using json = nlohmann::json;

// Diagnostics go to stdout as one whole line, even when the GUI thread prints
// at the same moment.
void print_line(const char* text) {
  std::fprintf(stdout, "%s\n", text);
  std::fflush(stdout);
}

json* find_member(json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Booleans are read by truth value, so 1 and 0 (and true/false) all work.
bool truth_value(const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float:
      return value.get<double>() != 0.0;
    case json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
      return !value.empty();
    default:
      return false;
  }
}

// A required string member, moved out of the message.
bool take_string(json& object, std::string_view key, std::string& out) {
  json* member = find_member(object, key);
  if (member == nullptr || !member->is_string()) return false;
  out = std::move(member->get_ref<std::string&>());
  return true;
}

// A required boolean member (present, read by truth value).
bool take_flag(json& object, std::string_view key, bool& out) {
  const json* member = find_member(object, key);
  if (member == nullptr) return false;
  out = truth_value(*member);
  return true;
}

// An optional string member for which null means absent. False when the
// member is present with another type.
bool take_optional_string(json& object, std::string_view key, std::optional<std::string>& out) {
  json* member = find_member(object, key);
  if (member == nullptr || member->is_null()) {
    out.reset();
    return true;
  }
  if (!member->is_string()) return false;
  out = std::move(member->get_ref<std::string&>());
  return true;
}

bool take_contact(json& object, Contact& out) {
  if (!object.is_object()) return false;
  std::optional<std::string> status_text;
  if (!take_string(object, "user", out.user) || !take_flag(object, "online", out.online) ||
      !take_flag(object, "blocked", out.blocked) ||
      !take_optional_string(object, "status_text", status_text)) {
    return false;
  }
  out.status_text = status_text ? std::move(*status_text) : std::string("online");
  const json* is_admin = find_member(object, "is_admin");
  out.is_admin = is_admin != nullptr && truth_value(*is_admin);
  return true;
}

// One function per row of the dispatch table. Each takes the members its row
// passes on and reports them; false means a member is missing or of the wrong
// type, and the line is skipped.

bool contact_list(SessionEvents& events, HeldCall& held, json& message) {
  json* contacts = find_member(message, "contacts");
  if (contacts == nullptr || !contacts->is_array()) return false;
  std::vector<Contact> decoded(std::min(contacts->size(), MAX_CONTACTS));
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (!take_contact((*contacts)[i], decoded[i])) return false;
  }
  events.queue_load_contacts(std::move(held), std::move(decoded));
  return true;
}

bool contact_status(SessionEvents& events, HeldCall& held, json& message) {
  std::string user;
  bool online = false;
  std::optional<std::string> status_text;
  if (!take_string(message, "user", user) || !take_flag(message, "online", online) ||
      !take_optional_string(message, "status_text", status_text)) {
    return false;
  }
  events.queue_update_contact_status(std::move(held), std::move(user), online, std::move(status_text));
  return true;
}

bool msg(SessionEvents& events, HeldCall& held, json& message) {
  events.queue_receive_message(std::move(held), std::move(message));
  return true;
}

bool msg_failed(SessionEvents& events, HeldCall& held, json& message) {
  std::string to, reason;
  if (!take_string(message, "to", to) || !take_string(message, "reason", reason)) return false;
  events.queue_on_message_failed(std::move(held), std::move(to), std::move(reason));
  return true;
}

bool add_contact_failed(SessionEvents& events, HeldCall& held, json& message) {
  std::string reason;
  if (!take_string(message, "reason", reason)) return false;
  events.queue_on_add_contact_failed(std::move(held), std::move(reason));
  return true;
}

bool add_contact_success(SessionEvents& events, HeldCall& held, json& message) {
  json* member = find_member(message, "contact");
  Contact contact;
  if (member == nullptr || !take_contact(*member, contact)) return false;
  events.queue_on_add_contact_success(std::move(held), std::move(contact));
  return true;
}

bool admin_response(SessionEvents& events, HeldCall& held, json& message) {
  std::string response;
  if (!take_string(message, "response", response)) return false;
  events.queue_on_admin_response(std::move(held), std::move(response));
  return true;
}

bool server_info_response(SessionEvents& events, HeldCall& held, json& message) {
  events.queue_on_server_info_response(std::move(held), std::move(message));
  return true;
}

bool admin_status_change(SessionEvents& events, HeldCall& held, json& message) {
  std::string user;
  bool is_admin = false;
  if (!take_string(message, "user", user) || !take_flag(message, "is_admin", is_admin)) return false;
  events.queue_on_admin_status_change(std::move(held), std::move(user), is_admin);
  return true;
}

bool server_alert(SessionEvents& events, HeldCall& held, json& message) {
  std::string text;
  if (!take_string(message, "message", text)) return false;
  events.queue_on_server_alert(std::move(held), std::move(text));
  return true;
}

bool file_offer(SessionEvents& events, HeldCall& held, json& message) {
  events.queue_on_file_offer(std::move(held), std::move(message));
  return true;
}

bool file_offer_failed(SessionEvents& events, HeldCall& held, json& message) {
  events.queue_on_file_offer_failed(std::move(held), std::move(message));
  return true;
}

bool file_accepted(SessionEvents& events, HeldCall& held, json& message) {
  events.queue_on_file_accepted(std::move(held), std::move(message));
  return true;
}

bool file_declined(SessionEvents& events, HeldCall& held, json& message) {
  events.queue_on_file_declined(std::move(held), std::move(message));
  return true;
}

struct DispatchRow {
  std::string_view action;
  bool (*report)(SessionEvents&, HeldCall&, json&);
};

// banned_kick is not a row here: it also ends the loop (see dispatch_line).
constexpr DispatchRow DISPATCH_TABLE[] = {
    {"contact_list", contact_list},
    {"contact_status", contact_status},
    {"msg", msg},
    {"msg_failed", msg_failed},
    {"add_contact_failed", add_contact_failed},
    {"add_contact_success", add_contact_success},
    {"admin_response", admin_response},
    {"server_info_response", server_info_response},
    {"admin_status_change", admin_status_change},
    {"server_alert", server_alert},
    {"file_offer", file_offer},
    {"file_offer_failed", file_offer_failed},
    {"file_accepted", file_accepted},
    {"file_declined", file_declined},
};

// file_data is not a row here either: it takes the line with it (see
// dispatch_message).
constexpr std::string_view FILE_DATA = "file_data";

// Strings this long stay in a long line instead of being copied out of it.
constexpr std::size_t KEEP_IN_LINE = 4096;

constexpr std::string_view BANNED_KICK = "banned_kick";

}  // namespace

SessionListener::SessionListener(std::shared_ptr<Connection> connection,
                                 std::shared_ptr<const SessionState> state,
                                 std::shared_ptr<SessionEvents> events)
    : connection_(std::move(connection)), state_(std::move(state)), events_(std::move(events)) {}

bool SessionListener::session_live() const { return state_->is_live(connection_.get()); }

SessionListener::LineResult SessionListener::dispatch_line(std::string_view line) {
  auto message = decode_line(line);
  if (!message) return LineResult::undecodable;
  return dispatch_message(*message, nullptr);
}

SessionListener::LineResult SessionListener::dispatch_line(LineBuffer&& line) {
  if (line.size() < LineReader::kHandOver) return dispatch_line(line.view());
  {
    auto message = net::parse_keeping_long_strings(line.view(), KEEP_IN_LINE);
    if (!message) return LineResult::undecodable;
    const json* action = message->is_object() ? find_member(*message, "action") : nullptr;
    if (action != nullptr && action->is_string() && action->get_ref<const std::string&>() == FILE_DATA)
      return dispatch_message(*message, &line);
  }
  // Any other message gets its long strings as text, like a short line; the
  // first tree is gone by then.
  return dispatch_line(line.view());
}

HeldCall HeldPlaces::take(const std::function<bool()>& keep_waiting) {
  {
    std::unique_lock lock(mutex_);
    while (held_ >= limit_) {
      if (!keep_waiting()) {
        waiting_ = false;
        return nullptr;
      }
      waiting_ = true;
      // Woken by a release; the time-out looks at keep_waiting again.
      released_.wait_for(lock, std::chrono::milliseconds(100));
    }
    waiting_ = false;
    ++held_;
  }
  return HeldCall(static_cast<void*>(this), [self = shared_from_this()](void*) { self->release(); });
}

void HeldPlaces::release() {
  {
    std::lock_guard lock(mutex_);
    --held_;
  }
  released_.notify_all();
}

std::size_t HeldPlaces::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

bool HeldPlaces::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool SessionListener::keep_waiting() const { return session_live() && !common::stop_requested(); }

SessionListener::LineResult SessionListener::dispatch_message(json& message, LineBuffer* line) {
  if (!message.is_object()) return LineResult::read_on;

  const json* action_member = find_member(message, "action");
  if (action_member == nullptr || !action_member->is_string()) return LineResult::read_on;
  const std::string_view action = action_member->get_ref<const std::string&>();

  if (action == BANNED_KICK) {
    if (session_live()) events_->queue_on_banned();
    return LineResult::banned;
  }
  if (action == FILE_DATA) {
    if (!session_live()) return LineResult::read_on;
    // Reading stops while the GUI thread still holds the most file_data
    // lines it may, and while it holds the most calls of any kind.
    HeldCall data_place = file_data_->take([this] { return keep_waiting(); });
    if (!data_place) return LineResult::read_on;
    HeldCall call_place = gui_calls_->take([this] { return keep_waiting(); });
    if (!call_place) return LineResult::read_on;
    auto data = std::make_shared<net::ReceivedFileData>();
    if (line != nullptr) data->line = std::move(*line);
    data->message = std::move(message);
    data->slot = std::move(data_place);
    events_->queue_on_file_data(std::move(call_place), std::move(data));
    return LineResult::read_on;
  }
  for (const DispatchRow& row : DISPATCH_TABLE) {
    if (row.action != action) continue;
    // A call for a session that is already over would do nothing when it
    // runs; it is not queued at all.
    if (!session_live()) break;
    HeldCall place = gui_calls_->take([this] { return keep_waiting(); });
    if (place) row.report(*events_, place, message);
    break;
  }
  return LineResult::read_on;
}

void SessionListener::run() {
  bool handled = false;  // the end of the loop has been dealt with (ban or error exit)
  bool failed = false;
  const UnfinishedLine watch_arriving = [this](std::string_view held) {
    const auto report = arriving_.held(held, ArrivingLineWatch::Clock::now(),
                                       [this] { return state_->waiting_transfers(); });
    if (report && session_live() && arrivals_->put(*report)) events_->queue_on_file_data_arriving(arrivals_);
  };
  try {
    for (;;) {
      // A fresh buffer per line: a long one leaves with its file_data message.
      LineBuffer line;
      const bool got = connection_->read_line(line, &watch_arriving);
      arriving_.line_ended();
      if (!got) break;
      const LineResult result = dispatch_line(std::move(line));
      if (result == LineResult::banned) {
        handled = true;
        break;
      }
      if (result == LineResult::undecodable) {
        failed = true;
        break;
      }
    }
  } catch (const std::exception&) {
    // A failed read (I/O or TLS error), or a line too large to decode.
    failed = true;
  }

  if (failed) {
    print_line(DISCONNECTED_LINE);
    if (session_live()) events_->queue_on_server_disconnect();
    handled = true;
  }
  if (!handled && session_live()) {
    print_line(SERVER_CLOSED_LINE);
    events_->queue_on_server_disconnect();
  }
}

void start_session_listener(std::shared_ptr<Connection> connection,
                            std::shared_ptr<const SessionState> state,
                            std::shared_ptr<SessionEvents> events) {
  // The ending program closes the connection, which ends the read that waits.
  auto wake = [connection] { connection->close(); };
  common::start_worker([listener = SessionListener(std::move(connection), std::move(state),
                                                   std::move(events))]() mutable {
    try {
      listener.run();
    } catch (const std::exception&) {
      // Only the final report can throw here; the loop is over either way.
    }
  }, std::move(wake));
}

}  // namespace zelvo::net
