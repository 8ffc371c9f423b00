#include "gui/support/gui_test.h"

#include <system_error>

#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/snglinst.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "common/worker_threads.h"
#include "settings/config_dir.h"
#include "settings/server_config.h"
#include "settings/user_config.h"
#include "tls_server.h"
#include "ui/accessibility.h"

namespace zelvo::test {

namespace {
std::filesystem::path g_work_dir;
}

void set_work_dir_for_tests(const std::filesystem::path& dir) { g_work_dir = dir; }

std::filesystem::path work_dir() { return g_work_dir; }

app::ClientApp& app() { return wxGetApp(); }

FakeDialogs& fake_dialogs() { return static_cast<FakeDialogs&>(app().dialogs()); }
FakeSoundPlayer& fake_sounds() { return static_cast<FakeSoundPlayer&>(app().sounds()); }
FakeNotifier& fake_notifier() { return static_cast<FakeNotifier&>(app().notifier()); }
FakeBrowser& fake_browser() { return static_cast<FakeBrowser&>(app().browser()); }

void pump_events() {
  if (auto* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
}

bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    pump_events();
    // Give the X server and background threads a moment instead of spinning.
    wxMilliSleep(2);
  }
  return true;
}

void settle(std::chrono::milliseconds period) {
  bool marker_ran = false;
  wxTheApp->CallAfter([&marker_ran] { marker_ran = true; });
  const auto until = std::chrono::steady_clock::now() + period;
  pump_until([&] { return marker_ran && std::chrono::steady_clock::now() >= until; }, period + std::chrono::seconds(10));
}

SpokenLines::SpokenLines() {
  ui::watch_announcements([this](wxWindow*, const wxString& line) { lines_.push_back(line.utf8_string()); });
}

SpokenLines::~SpokenLines() { ui::watch_announcements(nullptr); }

void reset_app_state() {
  // What the test scripted and never asked for is checked before the ending
  // below may show anything.
  fake_dialogs().check_answers_used();
  auto& a = app();
  a.intentional_disconnect = true;
  if (a.sock) a.sock->close();
  a.session_state()->set_current(nullptr);
  a.sock.reset();
  a.sockfile.reset();
  a.frame.Release();
  // What a test's OnInit took: the restore channel's port and the instance lock.
  a._ipc_sock.reset();
  a.instance_checker.reset();

  // A worker of the test that still runs could post into the next test. The
  // session's connection is closed above, which ends the reads that wait on
  // it; whatever else still runs after that is a fault of the test or the
  // program.
  if (!pump_until([] { return common::running_workers() == 0; }, std::chrono::seconds(10))) {
    ADD_FAILURE() << common::running_workers() << " worker(s) of the test still running at its end";
  }

  // Everything the test left open goes, hidden windows included.
  for (int pass = 0; pass < 3 && !wxTopLevelWindows.empty(); ++pass) {
    std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* w : windows) {
      if (!w->IsBeingDeleted()) w->Destroy();
    }
    pump_events();
  }

  a.username.clear();
  a.pending_file_paths.clear();
  a.chat_drafts.clear();
  a.user_config = settings::default_user_config();
  a.reset_last_window_rule();
  a.forget_main_loop_exit_request();
  a.exchange_options = net::ExchangeOptions{};
  // The check at session start goes to a loopback port where nothing listens.
  a.update_settings = update::UpdateSettings{};
  a.update_settings.service.api_base = "https://127.0.0.1:" + std::to_string(unused_port());
  settings::set_server_config(settings::ServerConfig{});
  std::error_code ec;
  std::filesystem::remove(settings::get_settings_path(), ec);
  fake_dialogs().reset();
  fake_sounds().reset();
  fake_notifier().reset();
  fake_browser().reset();
  a.intentional_disconnect = false;
}

}  // namespace zelvo::test
