// The history windows belong to the session as the chat windows do: a lost
// connection takes them, the search window with its search still running,
// off the screen and destroys them with the main window.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "settings/config_dir.h"
#include "ui/history/history_window.h"
#include "ui/history/search_history_window.h"
#include "ui/main/main_frame.h"

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;

class HistorySessionEnd : public testing::Test {
 protected:
  void SetUp() override {
    chats_ = settings::get_home_dir() / "Documents" / "ZelvoMessenger" / "chats";
    // Enough days that the search is still at work when the session ends.
    for (int day = 1; day <= 28; ++day) {
      for (const char* contact : {"pat", "quinn"}) {
        fs::create_directories(chats_ / contact);
        std::ofstream file(chats_ / contact / ("2026-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ".txt"));
        for (int i = 0; i < 2000; ++i) file << "[Monday, February 2nd, 2026 at 4:05 PM] " << contact << ": tea " << i << "\n";
      }
    }
    server_.use_for_app();
    fake_dialogs().expect_modal<app::LoginDialog>([](app::LoginDialog& d) { return submit(d, "olga", "pw"); });
    ASSERT_TRUE(app().show_login_dialog());
    ASSERT_TRUE(pump_until([&] { return server_.in_session(); }));
    frame_ = app().frame.get();
    fake_dialogs().reset();
  }
  void TearDown() override {
    reset_app_state();
    fs::remove_all(chats_);
  }

  fs::path chats_;
  ChatServerStub server_{{{"olga", "pw"}}};
  wxWeakRef<ui::MainFrame> frame_;
};

TEST_F(HistorySessionEnd, LostConnectionClosesTheHistoryAndASearchUnderWay) {
  wxWeakRef<ui::HistoryWindow> history(ui::show_history(frame_, settings::get_home_dir(), "pat"));
  wxWeakRef<ui::SearchHistoryWindow> search(ui::show_search_history(frame_, settings::get_home_dir()));
  ASSERT_TRUE(history && search);
  search->query_ctrl->ChangeValue("tea");
  search->search();
  ASSERT_TRUE(search->searching());

  bool shown_at_box = true;
  fake_dialogs().on_box = [&](const MessageBoxCall&) {
    shown_at_box = (history && history->IsShown()) || (search && search->IsShown());
  };
  fake_dialogs().box_answers.push_back(wxOK);  // the ending's box
  fake_dialogs().expect_modal<app::LoginDialog>([](app::LoginDialog&) { return wxID_CANCEL; });
  server_.drop();
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
  EXPECT_FALSE(shown_at_box) << "no history window of the ended session on screen under its box";
  EXPECT_TRUE(pump_until([&] { return !frame_ && !history && !search; }));
  // The search's result, if it comes now, finds no window.
  settle(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace zelvo::test
