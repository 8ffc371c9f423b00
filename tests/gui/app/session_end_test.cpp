// Ends of a session that the server causes (lost connection, ban), and the
// rule that a queued call of an ended session does nothing.
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "app/session_bridge.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "net/connection.h"
#include "ui/main/main_frame.h"

namespace zelvo::app {
namespace {

using test::app;
using test::ChatServerStub;
using test::fake_dialogs;
using test::pump_until;
using test::submit;

struct EndingCase {
  const char* name;
  const char* server_bytes;  // written before the server closes the connection
  const char* text;
  const char* title;
};

class ServerEndsSession : public testing::TestWithParam<EndingCase> {
 protected:
  void SetUp() override {
    server_.use_for_app();
    fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "olga", "pw"); });
    ASSERT_TRUE(app().show_login_dialog());
    ASSERT_TRUE(pump_until([&] { return server_.in_session(); }));
    old_frame_ = app().frame.get();
    fake_dialogs().reset();
  }
  // The session ends before the server goes, so nothing reports its loss.
  void TearDown() override { test::reset_app_state(); }

  // The server ends the session while the main window is hidden.
  void end_session_with_window_hidden() {
    old_frame_->Hide();
    if (GetParam().server_bytes[0]) {
      ASSERT_TRUE(server_.send(GetParam().server_bytes));
    }
    server_.drop();
  }

  ChatServerStub server_{{{"olga", "pw"}}};
  wxWeakRef<ui::MainFrame> old_frame_;
};

TEST_P(ServerEndsSession, BoxThenLoginDialogThenClosingEnds) {
  const auto& c = GetParam();
  bool window_shown_at_box = true;
  bool tray_icon_at_box = true;
  bool window_alive_at_box = false;
  fake_dialogs().on_box = [&](const test::MessageBoxCall&) {
    window_alive_at_box = bool(old_frame_);
    window_shown_at_box = old_frame_ && old_frame_->IsShown();
    tray_icon_at_box = old_frame_ && old_frame_->task_bar_icon != nullptr;
    // A disconnect report that arrives while the box is up is ignored.
    app().on_server_disconnect();
  };
  // The login dialog that follows is closed.
  bool window_alive_at_dialog = false;
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog&) {
    window_alive_at_dialog = bool(old_frame_);
    return wxID_CANCEL;
  });

  end_session_with_window_hidden();
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));

  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  EXPECT_EQ(fake_dialogs().boxes[0].text, c.text);
  EXPECT_EQ(fake_dialogs().boxes[0].title, c.title);
  EXPECT_TRUE(fake_dialogs().boxes[0].style & wxICON_ERROR);
  EXPECT_EQ(fake_dialogs().boxes[0].parent, nullptr);
  EXPECT_TRUE(window_alive_at_box);
  EXPECT_FALSE(window_shown_at_box);
  EXPECT_FALSE(tray_icon_at_box);
  EXPECT_TRUE(window_alive_at_dialog) << "the old window goes only after the login loop";
  EXPECT_EQ(fake_dialogs().modals.size(), 1u);
  EXPECT_FALSE(app().GetExitOnFrameDelete());

  ASSERT_TRUE(pump_until([&] { return !old_frame_; })) << "the old main window is destroyed";
  EXPECT_FALSE(app().frame);
  EXPECT_FALSE(app().intentional_disconnect) << "cleared before the login loop";
}

TEST_P(ServerEndsSession, LoggingInAgainReplacesTheOldWindow) {
  wxWeakRef<ui::MainFrame> new_frame;
  bool old_alive_after_new_shown = false;
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog& d) {
    EXPECT_EQ(d.u->GetValue(), "") << "nothing was remembered";
    return submit(d, "olga", "pw");
  });

  end_session_with_window_hidden();
  ASSERT_TRUE(pump_until([&] { return server_.sessions() == 2 && app().frame && app().frame != old_frame_; }));
  new_frame = app().frame.get();
  old_alive_after_new_shown = bool(old_frame_);
  EXPECT_TRUE(new_frame->IsShown());
  EXPECT_TRUE(old_alive_after_new_shown || !old_frame_);

  ASSERT_TRUE(pump_until([&] { return !old_frame_; }));
  EXPECT_EQ(app().frame.get(), new_frame.get());
  EXPECT_FALSE(app().main_loop_exit_requested());
  EXPECT_FALSE(app().intentional_disconnect);
  EXPECT_EQ(app().sock, app().session_state()->current());

  // The new session is served: a line from the server reaches the new window.
  ASSERT_TRUE(pump_until([&] { return server_.in_session(); }));
  ASSERT_TRUE(server_.send(
      R"({"action": "contact_list", "contacts": [{"user": "pat", "online": false, "blocked": 0}]})"
      "\n"));
  ASSERT_TRUE(pump_until([&] { return !new_frame->_all_contacts.empty(); }));
  EXPECT_EQ(fake_dialogs().boxes.size(), 1u) << "the old session reports nothing more";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, ServerEndsSession,
    testing::Values(EndingCase{"ConnectionLost", "", "Connection to the server was lost.", "Connection Lost"},
                    // The close that follows a ban is not reported again.
                    EndingCase{"Banned", "{\"action\": \"banned_kick\"}\n", "You have been banned.", "Banned"}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// ---- queued calls of an ended session --------------------------------------------

enum class SessionChange { none, intentional_disconnect, connection_replaced, window_destroyed };

struct StaleCase {
  const char* name;
  SessionChange change;
  bool handled;
};

class QueuedCalls : public testing::TestWithParam<StaleCase> {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer_fd_ = fds[1];
    conn_ = net::Connection::from_fd(fds[0]);
    app().sock = conn_;
    app().session_state()->set_current(conn_);
    app().intentional_disconnect = false;
    window_ = new ui::MainFrame("quinn", conn_);
    app().frame = window_.get();
    bridge_ = std::make_shared<SessionBridge>(lifeline_, net::SessionGuard(app().session_state(), conn_),
                                              window_.get());
  }
  void TearDown() override {
    lifeline_->end();
    ::close(peer_fd_);
  }

  void apply(SessionChange change) {
    switch (change) {
      case SessionChange::none:
        break;
      case SessionChange::intentional_disconnect:
        app().intentional_disconnect = true;  // what logout and exit do first
        break;
      case SessionChange::connection_replaced: {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ::close(fds[1]);
        app().session_state()->set_current(net::Connection::from_fd(fds[0]));
        break;
      }
      case SessionChange::window_destroyed:
        window_->is_exiting = true;
        window_->Destroy();
        ASSERT_TRUE(pump_until([&] { return !window_; }));
        break;
    }
  }

  int peer_fd_ = -1;
  std::shared_ptr<net::Connection> conn_;
  wxWeakRef<ui::MainFrame> window_;
  std::shared_ptr<AppLifeline> lifeline_ = std::make_shared<AppLifeline>(&app());
  std::shared_ptr<SessionBridge> bridge_;
};

TEST_P(QueuedCalls, RunOnlyWhileTheirSessionLasts) {
  const auto& c = GetParam();
  // Queued while the session was live; they run after the change.
  bridge_->queue_load_contacts({net::Contact{"rita", true, false, "here", false}});
  bridge_->queue_update_contact_status("rita", false, std::nullopt);
  std::optional<std::vector<ui::ContactEntry>> seen;
  app().CallAfter([&] { seen = window_ ? window_->_all_contacts : std::vector<ui::ContactEntry>{}; });
  bridge_->queue_on_banned();
  apply(c.change);
  // Everything queued before has run once a call queued now has run.
  bool flushed = false;
  app().CallAfter([&] { flushed = true; });
  ASSERT_TRUE(pump_until([&] { return flushed; }));

  ASSERT_TRUE(seen.has_value());
  if (c.handled) {
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ((*seen)[0].user, "rita");
    EXPECT_EQ((*seen)[0].status, "offline") << "the status update ran after the list";
  } else {
    EXPECT_TRUE(seen->empty());
  }
  // The ban is the application's own handler: it needs the session, not the window.
  const bool ban_runs = c.change == SessionChange::none || c.change == SessionChange::window_destroyed;
  ASSERT_EQ(fake_dialogs().boxes.size(), ban_runs ? 1u : 0u);
  if (ban_runs) {
    EXPECT_EQ(fake_dialogs().boxes[0].title, "Banned");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, QueuedCalls,
    testing::Values(StaleCase{"SessionLive", SessionChange::none, true},
                    StaleCase{"AfterLogoutOrExit", SessionChange::intentional_disconnect, false},
                    StaleCase{"AfterANewLogin", SessionChange::connection_replaced, false},
                    StaleCase{"WindowDestroyed", SessionChange::window_destroyed, false}),
    [](const testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::app
