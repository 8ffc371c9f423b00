// A chat window under load. Needs a display (run it under
// tests/support/with_services.sh).
//   BM_AppendRows     100,000 rows appended to one chat window, painted every
//                     1,000: time per append over the first and the last
//                     1,000 rows, and heap bytes per row.
//   BM_ListenerDecode the listener alone: 10,000 msg lines through a
//                     socketpair, decoded and dispatched to a counter (the
//                     baseline of the next one, same lines, same run).
//   BM_FloodWindow    the same 10,000 msg lines through the listener, the
//                     GUI thread hand-off and receive_message into one chat
//                     window: messages shown per second.
//   BM_PacedFlood     1,000 messages a second for ten seconds: the longest
//                     the event loop was kept from answering (a 10 ms timer
//                     that measures how late it fires).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include "app/client_app.h"
#include "app/session_bridge.h"
#include "common/format.h"
#include "net/connection.h"
#include "net/ignored_session_events.h"
#include "net/session_listener.h"
#include "net/received_file_data.h"
#include "ui/chat/chat_dialog.h"
#include "ui/main/main_frame.h"
#include "ui/report_list.h"

wxIMPLEMENT_APP_NO_MAIN(zelvo::app::ClientApp);

namespace {

using Clock = std::chrono::steady_clock;
using namespace zelvo;

constexpr int ROWS = 100000;
constexpr int FLOOD = 10000;

ui::MainFrame* g_frame = nullptr;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_AppendRows(benchmark::State& state) {
  for (auto _ : state) {
    auto* chat = new ui::ChatDialog(g_frame, "peer", nullptr, "bench");
    chat->Show();
    wxTheApp->Yield(true);
    const std::size_t heap_before = mallinfo2().uordblks;
    double first = 0, last = 0;
    for (int batch = 0; batch < ROWS / 1000; ++batch) {
      const auto start = Clock::now();
      for (int i = 0; i < 1000; ++i)
        chat->append("See you at four, bring the notes", "peer", "2025-03-03T16:05:00.123456");
      chat->hist->Update();
      const double us = micros(Clock::now() - start) / 1000;
      if (batch == 0) first = us;
      last = us;
      wxTheApp->Yield(true);
    }
    const std::size_t heap_after = mallinfo2().uordblks;
    state.counters["us_per_append_first_1k"] = first;
    state.counters["us_per_append_last_1k"] = last;
    state.counters["heap_bytes_per_row"] = static_cast<double>(heap_after - heap_before) / ROWS;
    state.counters["rows"] = static_cast<double>(chat->hist->item_count());
    chat->Destroy();
    wxTheApp->ProcessIdle();
  }
}
BENCHMARK(BM_AppendRows)->Iterations(1)->Unit(benchmark::kMillisecond);

std::string flood_bytes(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i)
    bytes += R"({"action": "msg", "from": "flooder", "msg": "See you at four, bring the notes )" + std::to_string(i) +
             R"(", "time": "2025-03-03T16:05:00.123456"})" "\n";
  return bytes;
}

// Counts msg reports only; the listener's own work.
class CountingEvents : public net::IgnoredSessionEvents {
 public:
  std::atomic<int> messages{0};
  void queue_receive_message(net::HeldCall, nlohmann::json) override { ++messages; }
};

struct Pair {
  std::shared_ptr<net::Connection> client;
  int peer = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    client = net::Connection::from_fd(fds[0]);
    peer = fds[1];
  }
  ~Pair() {
    client->close();
    ::close(peer);
  }
  // Writes the bytes in pieces of `chunk`, waiting `pause` after each.
  std::thread write(std::string bytes, std::size_t chunk = 1 << 20,
                    std::chrono::microseconds pause = std::chrono::microseconds(0)) {
    return std::thread([this, bytes = std::move(bytes), chunk, pause] {
      std::size_t done = 0;
      auto next = Clock::now();
      while (done < bytes.size()) {
        const std::size_t piece = std::min(chunk, bytes.size() - done);
        std::size_t sent = 0;
        while (sent < piece) {
          const ssize_t n = ::send(peer, bytes.data() + done + sent, piece - sent, MSG_NOSIGNAL);
          if (n <= 0) return;
          sent += static_cast<std::size_t>(n);
        }
        done += piece;
        next += pause;
        std::this_thread::sleep_until(next);
      }
    });
  }
};

void BM_ListenerDecode(benchmark::State& state) {
  const std::string bytes = flood_bytes(FLOOD);
  for (auto _ : state) {
    Pair pair;
    auto session = std::make_shared<net::SessionState>();
    session->set_current(pair.client);
    auto events = std::make_shared<CountingEvents>();
    const auto start = Clock::now();
    net::start_session_listener(pair.client, session, events);
    std::thread writer = pair.write(bytes);
    while (events->messages < FLOOD) std::this_thread::yield();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    writer.join();
    session->set_current(nullptr);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FLOOD);
}
BENCHMARK(BM_ListenerDecode)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The session of the bench's main window, on a socketpair.
struct WindowSession {
  Pair pair;
  WindowSession() {
    auto& app = wxGetApp();
    app.sock = pair.client;
    app.session_state()->set_current(pair.client);
    app.frame = g_frame;
  }
  void listen(std::shared_ptr<app::AppLifeline> lifeline) {
    auto bridge = std::make_shared<app::SessionBridge>(
        lifeline, net::SessionGuard(wxGetApp().session_state(), pair.client), g_frame);
    net::start_session_listener(pair.client, wxGetApp().session_state(), bridge);
  }
  ~WindowSession() { wxGetApp().session_state()->set_current(nullptr); }
};

std::size_t rows_of_flooder() {
  ui::ChatDialog* chat = g_frame->get_chat("flooder");
  return chat ? chat->hist->item_count() : 0;
}

void BM_FloodWindow(benchmark::State& state) {
  const std::string bytes = flood_bytes(FLOOD);
  auto lifeline = std::make_shared<app::AppLifeline>(wxTheApp);
  for (auto _ : state) {
    if (ui::ChatDialog* old = g_frame->get_chat("flooder")) {
      old->Destroy();
      wxTheApp->ProcessIdle();
    }
    WindowSession session;
    const auto start = Clock::now();
    session.listen(lifeline);
    std::thread writer = session.pair.write(bytes);
    while (rows_of_flooder() < FLOOD) wxTheApp->Yield(true);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    writer.join();
  }
  lifeline->end();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * FLOOD);
}
BENCHMARK(BM_FloodWindow)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PacedFlood(benchmark::State& state) {
  constexpr int PER_SECOND = 1000, SECONDS = 10;
  const std::string bytes = flood_bytes(PER_SECOND * SECONDS);
  auto lifeline = std::make_shared<app::AppLifeline>(wxTheApp);
  for (auto _ : state) {
    if (ui::ChatDialog* old = g_frame->get_chat("flooder")) {
      old->Destroy();
      wxTheApp->ProcessIdle();
    }
    WindowSession session;
    // One line per millisecond, ten lines at a time.
    const std::size_t line = bytes.find('\n') + 1;
    session.listen(lifeline);
    std::thread writer = session.pair.write(bytes, line * 10, std::chrono::microseconds(10000));
    double worst_late_ms = 0;
    auto expected = Clock::now() + std::chrono::milliseconds(10);
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      const auto now = Clock::now();
      worst_late_ms = std::max(worst_late_ms, std::chrono::duration<double, std::milli>(now - expected).count());
      expected = now + std::chrono::milliseconds(10);
    });
    timer.Start(10);
    while (rows_of_flooder() < static_cast<std::size_t>(PER_SECOND * SECONDS)) wxTheApp->Yield(true);
    timer.Stop();
    writer.join();
    state.counters["worst_timer_late_ms"] = worst_late_ms;
  }
  lifeline->end();
}
BENCHMARK(BM_PacedFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new zelvo::app::ClientApp);
  if (!wxEntryStart(argc, argv)) {
    std::cerr << "cannot initialise wxWidgets (is DISPLAY set?)\n";
    return 2;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  // The program always runs inside an event loop, and RequestUserAttention
  // needs the active one.
  wxEventLoop loop;
  wxEventLoopActivator active(&loop);
  g_frame = new zelvo::ui::MainFrame("bench", nullptr);
  g_frame->Show();
  wxTheApp->Yield(true);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  g_frame->is_exiting = true;
  g_frame->Destroy();
  wxTheApp->ProcessIdle();
  wxEntryCleanup();
  return 0;
}
