// Session listener: decoding and dispatching small messages, per second, with
// a memcpy of the same bytes as the baseline measured in the same run.
//   BM_Memcpy         copy of the batch of lines
//   BM_DispatchLine   decode + table lookup + typed report, lines in memory
//   BM_ListenerLoop   the whole loop: bytes through a socketpair, read_line,
//                     decode, dispatch (a writer thread plays the server)
#include "net/connection.h"
#include "net/session_listener.h"
#include "net/received_file_data.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zelvo::net;
using json = nlohmann::json;

// Takes every report and keeps only what is needed so that nothing is
// optimised away; the real implementation queues a call instead.
class SinkEvents : public SessionEvents {
 public:
  // Reports received so far. The benchmarks compare it with the number of lines they fed in, so a
  // lost or doubled report shows as an error.
  std::size_t calls = 0;
  std::size_t bytes = 0;

  void queue_load_contacts(HeldCall, std::vector<Contact> c) override { note(c.size()); }
  // A missing status text adds nothing: "alice" with "Away" notes 9, "carol" without a text notes
  // 5.
  void queue_update_contact_status(HeldCall, std::string user, bool, std::optional<std::string> s) override {
    note(user.size() + (s ? s->size() : 0));
  }
  void queue_receive_message(HeldCall, json m) override { note(m.size()); }
  void queue_on_message_failed(HeldCall, std::string to, std::string r) override { note(to.size() + r.size()); }
  void queue_on_add_contact_failed(HeldCall, std::string r) override { note(r.size()); }
  void queue_on_add_contact_success(HeldCall, Contact c) override { note(c.user.size()); }
  void queue_on_admin_response(HeldCall, std::string r) override { note(r.size()); }
  void queue_on_server_info_response(HeldCall, json m) override { note(m.size()); }
  void queue_on_admin_status_change(HeldCall, std::string u, bool) override { note(u.size()); }
  void queue_on_server_alert(HeldCall, std::string m) override { note(m.size()); }
  void queue_on_file_offer(HeldCall, json m) override { note(m.size()); }
  void queue_on_file_offer_failed(HeldCall, json m) override { note(m.size()); }
  void queue_on_file_accepted(HeldCall, json m) override { note(m.size()); }
  void queue_on_file_declined(HeldCall, json m) override { note(m.size()); }
  void queue_on_file_data(HeldCall, std::shared_ptr<zelvo::net::ReceivedFileData> m) override { note(m->line.size()); }
  void queue_on_file_data_arriving(std::shared_ptr<zelvo::net::NewestArrival>) override { note(0); }
  // Counts as a call like the others; BM_ListenerLoop relies on that when it expects one report
  // more than it has lines.
  void queue_on_banned() override { note(0); }
  void queue_on_server_disconnect() override { note(0); }

 private:
  // Each override ends here exactly once, so calls rises by one per report even when the size
  // noted is 0.
  void note(std::size_t n) {
    ++calls;
    bytes += n;
  }
};

// The small messages of a busy session: presence updates, chat lines, alerts.
std::vector<std::string> small_messages(std::size_t n) {
  const std::string samples[] = {
      R"({"action": "contact_status", "user": "alice", "online": true, "status_text": "Away"})",
      R"({"action": "msg", "from": "bob", "msg": "See you at four, bring the notes", "time": "2025-03-03T16:05:00.123456"})",
      R"({"action": "contact_status", "user": "carol", "online": false})",
      R"({"action": "server_alert", "message": "Maintenance at noon"})",
  };
  std::vector<std::string> lines;
  lines.reserve(n);
  // The samples repeat in order, so a batch of 10,000 holds each of the four 2,500 times, and half
  // of it is contact_status.
  for (std::size_t i = 0; i < n; ++i) lines.push_back(samples[i % std::size(samples)]);
  return lines;
}

std::size_t total_bytes(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  // The extra byte stands for the newline that ends a line on the wire. The lines in memory lack
  // it, but with it the total equals the size of src in BM_Memcpy.
  for (const auto& l : lines) n += l.size() + 1;
  return n;
}

// A connection over one end of a socketpair, with the other end kept as peer to play the server.
// The connection is also made the current one in state, and the listener is given both.
struct Session {
  std::shared_ptr<Connection> connection;
  int peer = -1;
  std::shared_ptr<SessionState> state = std::make_shared<SessionState>();

  Session() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    // The first descriptor goes to the connection; the destructor below closes only the peer end.
    connection = Connection::from_fd(fds[0]);
    peer = fds[1];
    state->set_current(connection);
  }
  ~Session() {
    if (peer >= 0) ::close(peer);
  }
};

constexpr std::size_t BATCH = 10000;

void BM_Memcpy(benchmark::State& st) {
  const auto lines = small_messages(BATCH);
  std::string src;
  for (const auto& l : lines) src += l + "\n";
  std::string dst(src.size(), '\0');
  for (auto _ : st) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * src.size()));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * BATCH));
}

void BM_DispatchLine(benchmark::State& st) {
  const auto lines = small_messages(BATCH);
  Session session;
  auto events = std::make_shared<SinkEvents>();
  SessionListener listener(session.connection, session.state, events);
  for (auto _ : st) {
    for (const auto& line : lines) listener.dispatch_line(line);
  }
  benchmark::DoNotOptimize(events->bytes);
  // Read straight after the loop, so it counts on every report having been made by the time
  // dispatch_line returns. Three iterations must give exactly 30,000 calls.
  if (events->calls != st.iterations() * BATCH) st.SkipWithError("a message was not dispatched");
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * total_bytes(lines)));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * BATCH));
}

void BM_ListenerLoop(benchmark::State& st) {
  const auto lines = small_messages(BATCH * 10);
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\n";
  // Ends the loop without a diagnostic line in the benchmark's output.
  bytes += "{\"action\": \"banned_kick\"}\n";
  for (auto _ : st) {
    Session session;
    auto events = std::make_shared<SinkEvents>();
    // The writer needs its own thread: a socketpair buffers only a limited amount, so sending the
    // whole batch before run() starts reading would block for good.
    std::thread server([&] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        // send may take only part of the data, so done moves on by what was accepted. MSG_NOSIGNAL
        // turns a closed reading end into an error return, which ends the loop, instead of a
        // SIGPIPE that would kill the benchmark.
        const ssize_t n = ::send(session.peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::shutdown(session.peer, SHUT_WR);
    });
    SessionListener(session.connection, session.state, events).run();
    // The thread uses session and bytes by reference, so it has to end before this iteration's
    // session is destroyed.
    server.join();
    // Every line plus on_banned.
    if (events->calls != lines.size() + 1) st.SkipWithError("a message was not dispatched");
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes.size()));
  // The items are the 100,000 ordinary lines; the closing banned_kick line is in the byte count
  // above but not here.
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * lines.size()));
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_DispatchLine);
// Wall-clock time, because the work is shared with the writer thread and the CPU time of the main
// thread alone would leave out its part and the waiting.
BENCHMARK(BM_ListenerLoop)->UseRealTime()->Unit(benchmark::kMillisecond);
