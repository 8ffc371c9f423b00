// How long the GUI event loop is kept from answering while file transfers
// run, each against the idle loop of the same run. Needs a display (run it
// under tests/support/with_services.sh). A 5 ms timer records how late it
// fires; the figure is the worst lateness.
//   BM_IdleLoop      the loop with nothing to do for two seconds (baseline)
//   BM_ReceiveStall  a 64 MiB file_data message handed to the application
//                    (decoded and saved into a temporary home)
//   BM_UploadStall   a 64 MiB upload to a peer that reads, while the GUI
//                    thread hands a chat line to the connection every 50 ms
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include "app/client_app.h"
#include "common/base64.h"
#include "common/worker_threads.h"
#include "net/connection.h"
#include "net/line_reader.h"
#include "net/wire.h"
#include "platform/socket.h"
#include "transfer/received_file_data.h"
#include "ui/chat/chat_dialog.h"
#include "ui/main/main_frame.h"
#include "ui/report_list.h"

wxIMPLEMENT_APP_NO_MAIN(zelvo::app::ClientApp);

namespace {

using Clock = std::chrono::steady_clock;
using namespace zelvo;
namespace fs = std::filesystem;

constexpr std::size_t MIB64 = 64u << 20;

ui::MainFrame* g_frame = nullptr;
fs::path g_home;

std::string random_bytes(std::size_t n) {
  std::string s(n, '\0');
  std::mt19937_64 gen(7);
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const auto v = gen();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

// Runs the event loop until done() holds, with a 5 ms timer that records
// the worst lateness; `tick` runs on each timer event.
double worst_lateness_ms(const std::function<bool()>& done, const std::function<void()>& tick = {}) {
  double worst = 0;
  auto expected = Clock::now() + std::chrono::milliseconds(5);
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const auto now = Clock::now();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(now - expected).count());
    expected = now + std::chrono::milliseconds(5);
    if (tick) tick();
  });
  timer.Start(5);
  while (!done()) wxTheApp->Yield(true);
  timer.Stop();
  return worst;
}

// A session on a socket pair; the far end is read (and dropped) by a thread.
struct PairSession {
  PairSession() {
    platform::socket_t fds[2];
    if (!platform::make_socket_pair(fds)) throw std::runtime_error("socketpair failed");
    conn = net::Connection::from_fd(fds[0]);
    far = fds[1];
    reader = std::thread([fd = far] {
      std::unique_ptr<char[]> buf(new char[1 << 20]);
      while (::read(fd, buf.get(), 1 << 20) > 0) {
      }
    });
    auto& app = wxGetApp();
    app.sock = conn;
    app.intentional_disconnect = false;
    app.session_state()->set_current(conn);
  }
  ~PairSession() {
    conn->close();
    ::shutdown(far, SHUT_RDWR);
    reader.join();
    ::close(far);
    wxGetApp().session_state()->set_current(nullptr);
    wxGetApp().sock.reset();
  }
  std::shared_ptr<net::Connection> conn;
  platform::socket_t far;
  std::thread reader;
};

// The chat window of the transfers' contact, opened once.
ui::ChatDialog* peer_chat() {
  if (ui::ChatDialog* chat = g_frame->get_chat("peer")) return chat;
  auto* chat = new ui::ChatDialog(g_frame, "peer", nullptr, "bench");
  chat->Show();
  wxTheApp->Yield(true);
  return chat;
}

void BM_IdleLoop(benchmark::State& state) {
  for (auto _ : state) {
    const auto until = Clock::now() + std::chrono::seconds(2);
    state.counters["worst_late_ms"] = worst_lateness_ms([&] { return Clock::now() >= until; });
  }
}
BENCHMARK(BM_IdleLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReceiveStall(benchmark::State& state) {
  const std::string line = R"({"action": "file_data", "from": "peer", "transfer_id": "t", "files": [{"filename": "big.bin", "data": ")" +
                           common::base64_encode(random_bytes(MIB64)) + "\"}]}";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(g_home / "Documents");
    PairSession session;
    auto data = std::make_shared<transfer::ReceivedFileData>();
    net::LineReader reader;
    std::size_t given = 0;
    const std::string with_end = line + "\n";
    reader.next(data->line, [&](char* buf, std::size_t cap) {
      const std::size_t n = std::min(cap, with_end.size() - given);
      std::memcpy(buf, with_end.data() + given, n);
      given += n;
      return n;
    });
    data->message = *transfer::parse_keeping_long_strings(data->line.view(), 4096);
    ui::ChatDialog* chat = peer_chat();
    const std::size_t rows_before = chat->hist->item_count();
    state.ResumeTiming();
    wxGetApp().on_file_data(data);
    state.counters["worst_late_ms"] = worst_lateness_ms([&] {
      return common::running_workers() == 0 && chat->hist->item_count() > rows_before;
    });
  }
}
BENCHMARK(BM_ReceiveStall)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UploadStall(benchmark::State& state) {
  const fs::path file = g_home / "upload.bin";
  std::ofstream(file, std::ios::binary) << random_bytes(MIB64);
  for (auto _ : state) {
    PairSession session;
    ui::ChatDialog* chat = peer_chat();
    const std::size_t rows_before = chat->hist->item_count();
    auto& app = wxGetApp();
    app.pending_file_paths["u"] = {file};
    app.on_file_accepted({{"action", "file_accepted"}, {"transfer_id", "u"}, {"to", "peer"}});
    int lines = 0;
    state.counters["worst_late_ms"] = worst_lateness_ms(
        [&] { return common::running_workers() == 0 && chat->hist->item_count() > rows_before; },
        [&] {
          if (++lines % 10 == 0) session.conn->send_line(net::wire::msg("peer", "bench", "t", "typed meanwhile"));
        });
  }
  fs::remove(file);
}
BENCHMARK(BM_UploadStall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char home_template[] = "/tmp/zelvo-bench-stall-XXXXXX";
  if (!::mkdtemp(home_template)) return 2;
  g_home = home_template;
  ::setenv("HOME", home_template, 1);
  wxApp::SetInstance(new zelvo::app::ClientApp);
  if (!wxEntryStart(argc, argv)) {
    std::cerr << "cannot initialise wxWidgets (is DISPLAY set?)\n";
    return 2;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxEventLoop loop;
  wxEventLoopActivator active(&loop);
  g_frame = new zelvo::ui::MainFrame("bench", nullptr);
  wxGetApp().frame = g_frame;
  wxGetApp().username = "bench";
  g_frame->Show();
  wxTheApp->Yield(true);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  common::stop_workers(common::EXIT_WAIT);
  g_frame->is_exiting = true;
  g_frame->Destroy();
  wxTheApp->ProcessIdle();
  wxEntryCleanup();
  std::error_code ec;
  fs::remove_all(g_home, ec);
  return 0;
}
