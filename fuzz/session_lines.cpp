// The server stream as the session listener reads it: the bytes arrive in
// pieces of random size through the line reader, and every line goes through
// the listener's decoding and dispatch to a recording SessionEvents.
//
// Lines of a mebibyte and more take the reader's other path (the line handed
// over whole), but a fuzzer's inputs are small: a byte 0x01 followed by a
// count byte k > 0 stands for the byte before it repeated k * 16 KiB times
// (up to 4 MiB), so that a short input can make a long line. "\x01\x00" is a
// plain 0x01.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "net/connection.h"
#include "net/line_reader.h"
#include "net/session_listener.h"
#include "net/session_state.h"

namespace {

using namespace zelvo;
using nlohmann::json;

// Touches what every report carries, so a value built wrongly is read.
class RecordingEvents : public net::SessionEvents {
 public:
  std::size_t seen = 0;

  void queue_load_contacts(net::HeldCall, std::vector<net::Contact> contacts) override {
    for (const auto& c : contacts) seen += c.user.size() + c.status_text.size();
  }
  void queue_update_contact_status(net::HeldCall, std::string user, bool, std::optional<std::string> status) override {
    seen += user.size() + (status ? status->size() : 0);
  }
  void queue_receive_message(net::HeldCall, json message) override { whole(message); }
  void queue_on_message_failed(net::HeldCall, std::string to, std::string reason) override { seen += to.size() + reason.size(); }
  void queue_on_add_contact_failed(net::HeldCall, std::string reason) override { seen += reason.size(); }
  void queue_on_add_contact_success(net::HeldCall, net::Contact contact) override { seen += contact.user.size(); }
  void queue_on_admin_response(net::HeldCall, std::string response) override { seen += response.size(); }
  void queue_on_server_info_response(net::HeldCall, json message) override { whole(message); }
  void queue_on_admin_status_change(net::HeldCall, std::string user, bool) override { seen += user.size(); }
  void queue_on_server_alert(net::HeldCall, std::string message) override { seen += message.size(); }
  void queue_on_file_offer(net::HeldCall, json message) override { whole(message); }
  void queue_on_file_offer_failed(net::HeldCall, json message) override { whole(message); }
  void queue_on_file_accepted(net::HeldCall, json message) override { whole(message); }
  void queue_on_file_declined(net::HeldCall, json message) override { whole(message); }
  void queue_on_file_data(net::HeldCall, std::shared_ptr<net::ReceivedFileData> data) override {
    fuzz::check(data && data->message.is_object(), "file_data handed on as an object");
    seen += data->line.size();
  }
  void queue_on_file_data_arriving(std::shared_ptr<net::NewestArrival> arrivals) override {
    if (const auto report = arrivals->take())
      fuzz::check(report->done <= report->transfer.bytes, "an arriving line never counts more than offered");
  }
  void queue_on_banned() override { ++seen; }
  void queue_on_server_disconnect() override { ++seen; }

 private:
  void whole(const json& message) {
    fuzz::check(message.is_object(), "whole messages are objects");
    seen += message.dump().size();
  }
};

struct Session {
  Session() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) fuzz::fail("socketpair");
    ::close(fds[1]);
    connection = net::Connection::from_fd(fds[0]);
    state->set_current(connection);
  }
  std::shared_ptr<net::Connection> connection;
  std::shared_ptr<net::SessionState> state = std::make_shared<net::SessionState>();
};

// The stream an input stands for (see the top of this file).
std::string expand(std::string_view input) {
  constexpr std::size_t kUnit = 16 * 1024;
  constexpr std::size_t kMaxStream = 16 * 1024 * 1024;
  std::string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '\x01' && i + 1 < input.size()) {
      const auto k = static_cast<unsigned char>(input[++i]);
      if (k == 0 || out.empty()) {
        out += c;
      } else if (out.size() + k * kUnit <= kMaxStream) {
        out.append(k * kUnit, out.back());
      }
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Session session;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string expanded = expand(input);
  const std::string_view stream(expanded);
  fuzz::Choices choices(input);
  // Small pieces for short streams; a long one also arrives in large pieces.
  const std::size_t largest_piece = stream.size() > 65536 ? 65536 : 64;

  auto events = std::make_shared<RecordingEvents>();
  net::SessionListener listener(session.connection, session.state, events);
  net::LineReader reader;
  std::size_t offset = 0;
  auto read_some = [&](char* buf, std::size_t cap) -> std::size_t {
    const std::size_t n = std::min({cap, stream.size() - offset, choices.between(1, largest_piece)});
    std::memcpy(buf, stream.data() + offset, n);
    offset += n;
    return n;
  };
  std::size_t lines = 0, line_bytes = 0;
  for (;;) {
    net::LineBuffer line;
    if (!reader.next(line, read_some)) break;
    ++lines;
    line_bytes += line.size();
    fuzz::check(line.view().find_first_of("\r\n") == std::string_view::npos, "a line holds no line end");
    if (listener.dispatch_line(std::move(line)) == net::SessionListener::LineResult::undecodable) {
      // The listener would stop here; the rest of the stream still splits.
    }
  }
  fuzz::check(offset == stream.size(), "the whole stream is read");
  fuzz::check(line_bytes + lines <= stream.size() + 1, "lines are no longer than the stream");
  return 0;
}
