// How long the GUI event loop is kept from answering while file transfers
// run, each against the idle loop of the same run. Needs a display (run it
// under tests/support/with_services.sh). A 5 ms timer records how late it
// fires; the figure is the worst lateness.
//   BM_IdleLoop      the loop with nothing to do for two seconds (baseline)
//   BM_ReceiveStall  a 64 MiB file_data message handed to the application
//                    (decoded and saved into a temporary home)
//   BM_UploadStall   a 64 MiB upload to a peer that reads, while the GUI
//                    thread hands a chat line to the connection every 50 ms
//   BM_AccountRequestStall/N  one account dialog's request, from the click
//                    to the answer handled, against a server that answers
//                    after 2 s: 0 create account, 1 verify the code,
//                    2 request a reset code, 3 reset the password
#include <benchmark/benchmark.h>
#include <netinet/in.h>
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
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>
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
#include "settings/server_config.h"
#include "net/received_file_data.h"
#include "ui/account/create_account_dialog.h"
#include "ui/account/forgot_password_dialog.h"
#include "ui/account/verification_dialog.h"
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
    // Only the files of an accepted offer are saved.
    wxGetApp().accepted_offers.accept("t", "peer", {{"big.bin", MIB64}});
    PairSession session;
    auto data = std::make_shared<net::ReceivedFileData>();
    net::LineReader reader;
    std::size_t given = 0;
    const std::string with_end = line + "\n";
    reader.next(data->line, [&](char* buf, std::size_t cap) {
      const std::size_t n = std::min(cap, with_end.size() - given);
      std::memcpy(buf, with_end.data() + given, n);
      given += n;
      return n;
    });
    data->message = *net::parse_keeping_long_strings(data->line.view(), 4096);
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

// Boxes answered at once, so that the answer of a request is handled
// without a modal loop.
class CountingDialogs : public app::Dialogs {
 public:
  int boxes = 0;

 protected:
  int do_message_box(const wxString&, const wxString&, long, wxWindow*) override {
    ++boxes;
    return wxOK;
  }
  wxArrayString do_choose_files(wxWindow*, const wxString&, const wxString&, long, const wxString&) override {
    return {};
  }
  std::optional<wxString> do_text_entry(wxWindow*, const wxString&, const wxString&, const wxString&) override {
    return std::nullopt;
  }
  std::optional<std::size_t> do_single_choice(wxWindow*, const wxString&, const wxString&,
                                              const wxArrayString&) override {
    return std::nullopt;
  }
  int do_show_modal(wxDialog&) override { return wxID_CANCEL; }
  std::unique_ptr<app::ProgressDialog> do_open_progress(const wxString&, const wxString&, int, wxWindow*, int,
                                                        std::function<void()>) override {
    return nullptr;
  }
};

// A chat server on 127.0.0.1 in plain TCP that answers every one-shot
// request two seconds after reading it. A TLS hello is closed at once, as a
// line-based server does, so the client falls back to plain TCP.
class SlowAccountServer {
 public:
  SlowAccountServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~SlowAccountServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }
  std::uint16_t port = 0;

 private:
  void run() {
    for (;;) {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      std::string line;
      char c = 0;
      while (::read(fd, &c, 1) == 1 && c != '\n' && c != 0x16) line += c;
      if (c == '\n') {
        std::unique_lock lock(mutex_);
        if (stopped_.wait_for(lock, std::chrono::seconds(2), [this] { return stopping_; })) {
          ::close(fd);
          return;
        }
        const std::string reply = "{\"status\": \"error\", \"reason\": \"later\"}\n";
        if (::write(fd, reply.data(), reply.size()) < 0) {
        }
      }
      ::close(fd);
    }
  }
  int listen_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread thread_;
};

void click(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

void BM_AccountRequestStall(benchmark::State& state) {
  SlowAccountServer server;
  settings::ServerConfig config;
  config.host = "127.0.0.1";
  config.port = server.port;
  settings::set_server_config(config);
  auto* dialogs = new CountingDialogs;
  wxGetApp().set_dialogs(std::unique_ptr<app::Dialogs>(dialogs));
  for (auto _ : state) {
    state.PauseTiming();
    wxDialog* dialog = nullptr;
    ui::AccountRequest* request = nullptr;
    wxButton* button = nullptr;
    switch (state.range(0)) {
      case 0: {
        auto* d = new ui::CreateAccountDialog(nullptr);
        d->u_text->SetValue("dora");
        d->p1_text->SetValue("pw");
        d->p2_text->SetValue("pw");
        dialog = d, request = d->request.get(), button = d->create_button;
        state.SetLabel("create account");
        break;
      }
      case 1: {
        auto* d = new ui::VerificationDialog(nullptr, "dora");
        d->code_txt->SetValue("123456");
        dialog = d, request = d->request.get(), button = d->verify_button;
        state.SetLabel("verify the code");
        break;
      }
      default: {
        auto* d = new ui::ForgotPasswordDialog(nullptr);
        d->email_txt->SetValue("dora");
        button = d->request_button;
        state.SetLabel("request a reset code");
        if (state.range(0) == 3) {
          d->_show_step2();
          d->username_cache = "dora";
          d->code_txt->SetValue("123456");
          d->pass_txt->SetValue("new");
          button = d->change_button;
          state.SetLabel("reset the password");
        }
        dialog = d, request = d->request.get();
        break;
      }
    }
    dialog->Show();
    wxTheApp->Yield(true);
    const int boxes_before = dialogs->boxes;
    bool clicked = false;
    state.ResumeTiming();
    wxTheApp->CallAfter([&] {
      click(button);
      clicked = true;
    });
    state.counters["worst_late_ms"] = worst_lateness_ms([&] {
      return clicked && !request->waiting() && (dialogs->boxes > boxes_before || dialog->GetReturnCode() == wxID_OK);
    });
    state.PauseTiming();
    dialog->Destroy();
    wxTheApp->Yield(true);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AccountRequestStall)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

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
