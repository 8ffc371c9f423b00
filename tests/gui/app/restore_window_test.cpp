// A second start asks the running client to bring its main window forward:
// through the real channel (on a free port here, not the program's), out of
// the tray; and not at all while no session's window exists, including the
// login loop after a lost connection, when the ended session's window is
// still there, hidden.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/eventfilter.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "desktop/zelvo_task_bar_icon.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "net/restore_channel.h"
#include "ui/main/main_frame.h"

namespace zelvo::app {
namespace {

using test::app;
using test::fake_dialogs;
using test::pump_events;
using test::pump_until;
using test::submit;

// Notes when any part of a main window has been painted: it is on screen.
class PaintWatch : public wxEventFilter {
 public:
  PaintWatch() { wxEvtHandler::AddFilter(this); }
  ~PaintWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_PAINT) {
      auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
      if (window && dynamic_cast<ui::MainFrame*>(wxGetTopLevelParent(window))) painted = true;
    }
    return Event_Skip;
  }
  bool painted = false;
};

class RestoreWindow : public testing::Test {
 protected:
  void SetUp() override {
    desktop::force_tray_available(true);
    server_.use_for_app();
    fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "olga", "pw"); });
    PaintWatch watch;
    ASSERT_TRUE(app().show_login_dialog());
    ASSERT_TRUE(pump_until([&] { return server_.in_session(); }));
    window_ = app().frame.get();
    // A window hidden before it is on screen is shown again by the toolkit
    // when its late map arrives; the user closes a window they can see.
    ASSERT_TRUE(pump_until([&] { return watch.painted; }));
    fake_dialogs().reset();
  }
  void TearDown() override {
    app()._ipc_sock.reset();
    test::reset_app_state();
    desktop::force_tray_available(std::nullopt);
  }

  void to_tray() {
    ASSERT_FALSE(window_->Close());
    pump_events();
    ASSERT_FALSE(window_->IsShown());
    ASSERT_NE(window_->task_bar_icon, nullptr);
  }

  test::ChatServerStub server_{{{"olga", "pw"}}};
  wxWeakRef<ui::MainFrame> window_;
};

TEST_F(RestoreWindow, ARequestOnTheChannelBringsTheWindowOutOfTheTray) {
  to_tray();
  wxWeakRef<wxTaskBarIcon> icon = window_->task_bar_icon;
  ASSERT_TRUE(app().start_restore_channel(0));
  net::send_restore_request(app()._ipc_sock->port());

  ASSERT_TRUE(pump_until([&] { return window_->IsShown(); }));
  EXPECT_EQ(window_->task_bar_icon, nullptr);
  EXPECT_TRUE(pump_until([&] { return !icon; })) << "the icon is destroyed, not kept";
  EXPECT_FALSE(window_->is_exiting);
  EXPECT_TRUE(server_.session_lines().empty()) << "the session just goes on";
}

TEST_F(RestoreWindow, AShownWindowStaysAsItIs) {
  app()._restore_window();
  EXPECT_TRUE(window_->IsShown());
  EXPECT_EQ(window_->task_bar_icon, nullptr);
}

TEST_F(RestoreWindow, NothingBeforeTheFirstSession) {
  test::reset_app_state();
  ASSERT_TRUE(pump_until([&] { return !window_; }));
  app()._restore_window();
  pump_events();
  EXPECT_TRUE(wxTopLevelWindows.empty());
}

// The ended session's window is not shown again while the login dialog that
// follows a loss is up, neither from the tray nor from being hidden.
TEST_F(RestoreWindow, NothingInTheLoginLoopAfterALostConnection) {
  to_tray();
  bool shown_during_login = true;
  bool icon_during_login = true;
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog&) {
    app()._restore_window();
    pump_events();
    shown_during_login = window_ && window_->IsShown();
    icon_during_login = window_ && window_->task_bar_icon != nullptr;
    return wxID_CANCEL;
  });
  server_.drop();
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
  EXPECT_FALSE(shown_during_login);
  EXPECT_FALSE(icon_during_login);
}

TEST_F(RestoreWindow, NothingInTheLoginLoopAfterALogout) {
  bool shown_during_login = true;
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog&) {
    app()._restore_window();
    pump_events();
    shown_during_login = window_ && window_->IsShown();
    return wxID_CANCEL;
  });
  test::click(window_->btn_logout);
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
  EXPECT_FALSE(shown_during_login);
}

}  // namespace
}  // namespace zelvo::app
