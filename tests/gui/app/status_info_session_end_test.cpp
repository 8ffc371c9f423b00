// The status dialog, the server information window, an alert box, the
// settings dialog and the command console when the session ends under them,
// and the stored status across a logout.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "net/wire.h"
#include "ui/main/admin_dialog.h"
#include "ui/main/main_frame.h"
#include "ui/main/server_info_dialog.h"
#include "ui/main/status_dialog.h"
#include "ui/report_list.h"
#include "ui/settings/settings_dialog.h"

namespace zelvo::app {
namespace {

using test::app;
using test::ChatServerStub;
using test::fake_dialogs;
using test::pump_until;
using test::submit;

// Logs a user in against ChatServerStub, opens a window, ends the session from the server side and
// checks what the client closes, shows and keeps. SessionFixture does the login and the ending,
// and holds a weak reference to the first main window, by which the tests tell the next session's
// window from it. The fake dialogs are scripted before the window opens, because the modal tests
// end the session from inside a scripted handler, while that modal is still up. The console test
// ends it from the test body, and the last test logs out instead.
struct Ending {
  const char* name;
  const char* server_bytes;  // written before the server closes the connection
  const char* text;
  const char* title;
};

const Ending kEndings[] = {
    {"ConnectionLost", "", "Connection to the server was lost.", "Connection Lost"},
    {"Banned", "{\"action\": \"banned_kick\"}\n", "You have been banned.", "Banned"},
};

enum class Open { status_dialog, server_info_dialog, alert_box, settings_dialog };

struct OpenCase {
  const char* name;
  Open open;
  const char* title;
};

const OpenCase kOpen[] = {
    {"StatusDialog", Open::status_dialog, "Set Status"},
    {"ServerInfoDialog", Open::server_info_dialog, "Server Information"},
    {"AlertBox", Open::alert_box, "Server Alert"},
    {"SettingsDialog", Open::settings_dialog, "Settings"},
};

class SessionFixture {
 protected:
  // A failed ASSERT returns from this helper only, but SetUp does nothing after it and GoogleTest
  // skips the test body after a fatal failure in SetUp.
  void log_in() {
    server_.use_for_app();
    fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "olga", "pw"); });
    ASSERT_TRUE(app().show_login_dialog());
    ASSERT_TRUE(pump_until([&] { return server_.in_session(); }));
    old_frame_ = app().frame.get();
    // The login went through the same fake, so it is reset here to let the tests' exact checks on
    // boxes and closed modals count their own steps only.
    fake_dialogs().reset();
  }
  void end_session(const Ending& ending) {
    // An ending without bytes is a bare disconnect; otherwise the line is written before the drop,
    // so that the client can still read the reason.
    if (ending.server_bytes[0]) {
      ASSERT_TRUE(server_.send(ending.server_bytes));
    }
    server_.drop();
  }

  ChatServerStub server_{{{"olga", "pw"}}};
  wxWeakRef<ui::MainFrame> old_frame_;
};

class EndsUnderStatusInfoOrAlert : public SessionFixture,
                                   public testing::TestWithParam<std::tuple<Ending, OpenCase>> {
 protected:
  void SetUp() override { log_in(); }
  void TearDown() override { test::reset_app_state(); }

  // Runs while the modal is up: the ending's report is handled inside the
  // modal's loop, as a real modal loop does.
  void end_session_now() {
    end_session(std::get<0>(GetParam()));
    ASSERT_TRUE(pump_until([] { return !fake_dialogs().closed_by_ending.empty(); }))
        << "the ending closes the open modal";
    // The alert is itself a recorded box, so that case expects 1 here; the three dialog cases
    // expect 0, and one more would be the ending's box shown too early.
    EXPECT_EQ(fake_dialogs().boxes.size(), std::get<1>(GetParam()).open == Open::alert_box ? 1u : 0u)
        << "the ending's box waits until this modal has returned";
  }
};

TEST_P(EndsUnderStatusInfoOrAlert, ModalClosesFirstThenBoxThenLoginAgain) {
  const auto& [ending, open] = GetParam();
  bool ending_box_seen = false;
  std::size_t open_at_ending_box = 99;
  // Only the alert case has a message box titled open.title, so its session ends from here; the
  // dialog cases end theirs from their expect_modal handlers.
  fake_dialogs().on_box = [&](const test::MessageBoxCall& box) {
    if (box.title == open.title) {
      end_session_now();
    } else if (box.title == ending.title) {
      ending_box_seen = true;
      open_at_ending_box = app().dialogs().open_count();
    }
  };
  switch (open.open) {
    case Open::status_dialog:
      // Apply is pressed as the session ends: nothing of it may happen.
      fake_dialogs().expect_modal<ui::StatusDialog>([&](ui::StatusDialog& d) {
        end_session_now();
        // Entry 3 is the one the last test sees sent as "away", so an Apply that took effect would
        // show in the next window's status and in the server's lines.
        d.choice->SetSelection(3);
        return wxID_OK;
      });
      break;
    case Open::server_info_dialog:
      fake_dialogs().expect_modal<ui::ServerInfoDialog>([&](ui::ServerInfoDialog&) {
        end_session_now();
        return wxID_OK;
      });
      break;
    case Open::alert_box:
      fake_dialogs().box_answers.push_back(wxOK);  // closed by the ending: counts for nothing
      break;
    case Open::settings_dialog:
      // Another pack is picked and Apply pressed as the session ends.
      fake_dialogs().expect_modal<ui::SettingsDialog>([&](ui::SettingsDialog& d) {
        end_session_now();
        EXPECT_TRUE(d.choice->SetStringSelection("retro"));
        return wxID_OK;
      });
      break;
  }
  // The alert case queues two answers, the alert's first and this one second, in the order in
  // which the two boxes open.
  fake_dialogs().box_answers.push_back(wxOK);  // the ending's box
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog& d) {
    EXPECT_TRUE(ending_box_seen) << "the box comes before the login dialog";
    return submit(d, "olga", "pw");
  });

  wxCommandEvent click;
  // Two of the windows are opened by calling the main window's handler, the other two by a line
  // from the server, which takes effect once events are pumped below.
  switch (open.open) {
    case Open::status_dialog:
      old_frame_->on_set_status(click);
      break;
    case Open::server_info_dialog:
      ASSERT_TRUE(server_.send("{\"action\": \"server_info_response\", \"total_users\": 3}\n"));
      break;
    case Open::alert_box:
      ASSERT_TRUE(server_.send("{\"action\": \"server_alert\", \"message\": \"Restart\"}\n"));
      break;
    case Open::settings_dialog:
      // The folder must exist before the dialog opens, since SetStringSelection returns false for
      // an entry that is not in the list; it is removed again once the handler has returned.
      std::filesystem::create_directories(test::work_dir() / "sounds" / "retro");
      old_frame_->on_settings(click);
      std::filesystem::remove_all(test::work_dir() / "sounds");
      break;
  }

  // The login in SetUp was session 1. The frame is tested for null as well, because there may be
  // no main window between the old one and the next.
  ASSERT_TRUE(pump_until([&] { return server_.sessions() == 2 && app().frame && app().frame != old_frame_; }));
  EXPECT_EQ(fake_dialogs().closed_by_ending, std::vector<std::string>{open.title});
  ASSERT_TRUE(ending_box_seen);
  EXPECT_EQ(open_at_ending_box, 1u) << "only the ending's own box is open";
  EXPECT_EQ(fake_dialogs().boxes.back().text, ending.text);
  // The status and settings handlers returned wxID_OK, so these checks show that an OK from a
  // modal closed by the ending is dropped: no stored status, the pack still "default" and not
  // "retro".
  EXPECT_FALSE(app().user_config.contains("status"));
  EXPECT_EQ(app().user_config["soundpack"], "default");
  for (const auto& box : fake_dialogs().boxes) EXPECT_NE(box.title, "Settings Saved");
  EXPECT_EQ(app().frame->current_status, "online");
  // The stub's lines run on across sessions, as the last test relies on, so this covers the new
  // connection as well as the old one.
  for (const auto& line : server_.session_lines())
    EXPECT_EQ(line.find("set_status"), std::string::npos) << "sent after the ending: " << line;
  // wxWidgets deletes a destroyed top-level window during later event processing, so the weak
  // reference may turn null only after the new window is there.
  ASSERT_TRUE(pump_until([&] { return !old_frame_; }));
  EXPECT_FALSE(app().main_loop_exit_requested());
}

// Two endings times four windows make eight tests, with names such as BannedUnderAlertBox.
INSTANTIATE_TEST_SUITE_P(
    EndingsAndModals, EndsUnderStatusInfoOrAlert,
    testing::Combine(testing::ValuesIn(kEndings), testing::ValuesIn(kOpen)),
    [](const testing::TestParamInfo<std::tuple<Ending, OpenCase>>& info) {
      return std::string(std::get<0>(info.param).name) + "Under" + std::get<1>(info.param).name;
    });

class ConsoleAtEnding : public SessionFixture, public testing::TestWithParam<std::tuple<Ending, bool>> {
 protected:
  void SetUp() override { log_in(); }
  void TearDown() override { test::reset_app_state(); }
};

TEST_P(ConsoleAtEnding, GoesWithTheOldWindowAndTheNextSessionStartsWithout) {
  const auto& [ending, hidden] = GetParam();
  wxCommandEvent click;
  old_frame_->on_admin(click);
  // A weak reference, because the console is expected to be deleted below and a plain pointer
  // could not show that.
  wxWeakRef<ui::AdminDialog> console = old_frame_->get_admin_dialog();
  ASSERT_TRUE(console);
  ASSERT_TRUE(server_.send("{\"action\": \"admin_response\", \"response\": \"hello\"}\n"));
  // Waiting for the row proves the console was in use, and keeps the reply from racing the end of
  // the session.
  ASSERT_TRUE(pump_until([&] { return console->hist->item_count() == 1; })) << "the listener's reply arrives";
  if (hidden) console->Close();

  fake_dialogs().box_answers.push_back(wxOK);  // the ending's box
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "olga", "pw"); });
  end_session(ending);
  ASSERT_TRUE(pump_until([&] { return server_.sessions() == 2 && app().frame && app().frame != old_frame_; }));
  ASSERT_TRUE(pump_until([&] { return !old_frame_ && !console; })) << "the console goes with its window";
  EXPECT_EQ(app().frame->get_admin_dialog(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ConsoleAtEnding, testing::Combine(testing::ValuesIn(kEndings), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Ending, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Hidden" : "Shown");
    });

TEST(StoredStatus, AChangeIsWrittenAgainRightAfterTheNextLogin) {
  ChatServerStub server{{{"olga", "pw"}}};
  server.use_for_app();
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "olga", "pw"); });
  ASSERT_TRUE(app().show_login_dialog());
  ASSERT_TRUE(pump_until([&] { return server.in_session(); }));
  fake_dialogs().expect_modal<ui::StatusDialog>([](ui::StatusDialog& d) {
    d.choice->SetSelection(3);
    return wxID_OK;
  });
  wxCommandEvent click;
  app().frame->on_set_status(click);
  ASSERT_TRUE(server.wait_for_session_lines(1));

  wxWeakRef<ui::MainFrame> first = app().frame.get();
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "olga", "pw"); });
  first->on_logout(click);
  ASSERT_TRUE(pump_until([&] { return server.sessions() == 2 && app().frame && app().frame != first; }));
  // The three lines span both sessions: the change, the logout, then the stored status sent again.
  // Waiting for all of them makes the indexes below valid.
  ASSERT_TRUE(server.wait_for_session_lines(3));
  const auto lines = server.session_lines();
  EXPECT_EQ(lines[0], net::wire::set_status("away"));
  EXPECT_EQ(lines[1], net::wire::logout());
  EXPECT_EQ(lines[2], net::wire::set_status("away")) << "the first line of the next session";
  EXPECT_EQ(app().frame->current_status, "away");
  test::reset_app_state();
}

}  // namespace
}  // namespace zelvo::app
