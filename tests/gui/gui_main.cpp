// Entry point of gui_tests: a real ClientApp (without its start-up) with the
// recording fakes, an active event loop, and an isolated home, configuration
// and working directory for the whole run.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "app/client_app.h"
#include "net/restore_channel.h"
#include "tls_server.h"
#include "gui/support/gui_test.h"
#include "portable.h"

wxIMPLEMENT_APP_NO_MAIN(zelvo::app::ClientApp);

namespace zelvo::test {
void set_work_dir_for_tests(const std::filesystem::path& dir);
}

namespace {

// A failed wx assertion fails the running test instead of opening a box.
void fail_on_wx_assert(const wxString& file, int line, const wxString& func, const wxString& cond,
                       const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_string().c_str(), line)
      << "wx assertion failed in " << func.utf8_string() << ": " << cond.utf8_string() << " "
      << msg.utf8_string();
}

class ResetBetweenTests : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { zelvo::test::reset_app_state(); }
  void OnTestEnd(const testing::TestInfo&) override { zelvo::test::reset_app_state(); }
};

std::filesystem::path make_temp_root() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto dir = std::filesystem::temp_directory_path() / ("zelvo-gui-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir;
  }
  std::perror("cannot make a temporary folder");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  // Listing the tests (ctest discovery) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  const auto root = make_temp_root();
  const auto home = root / "home";
  const auto work = root / "work";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(work);
  // The folders the program reads from the environment.
#ifdef _WIN32
  zelvo::test::set_env("USERPROFILE", zelvo::test::utf8(home).c_str());
  zelvo::test::set_env("APPDATA", zelvo::test::utf8(root / "config").c_str());
#else
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
#endif
  // A test that runs OnInit opens the restore channel: on a port of this
  // process's own, not the one a real client beside the tests may hold.
  zelvo::test::set_env(zelvo::net::RESTORE_PORT_VARIABLE, std::to_string(zelvo::test::free_port()).c_str());
  std::filesystem::current_path(work);
  zelvo::test::set_work_dir_for_tests(work);

  auto* app = new zelvo::app::ClientApp;
  app->set_dialogs(std::make_unique<zelvo::test::FakeDialogs>());
  app->set_sounds(std::make_unique<zelvo::test::FakeSoundPlayer>());
  app->set_notifier(std::make_unique<zelvo::test::FakeNotifier>());
  app->set_browser(std::make_unique<zelvo::test::FakeBrowser>());
  wxApp::SetInstance(app);
  if (!wxEntryStart(argc, argv)) {
    std::cerr << "cannot initialise wxWidgets (is DISPLAY set?)\n";
    return 2;
  }
  wxSetAssertHandler(fail_on_wx_assert);
  // wx's own log boxes would block a test; keep them on stderr.
  delete wxLog::SetActiveTarget(new wxLogStderr);

  int status = 0;
  {
    wxEventLoop loop;
    wxEventLoopActivator activate(&loop);
    testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
    status = RUN_ALL_TESTS();
    zelvo::test::reset_app_state();
  }
  wxEntryCleanup();

  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return status;
}
