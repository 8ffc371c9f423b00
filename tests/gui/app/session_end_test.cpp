// Ends of a session that the server causes (lost connection, ban), and the
// rule that a queued call of an ended session does nothing.
#include "platform/socket.h"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <wx/eventfilter.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "app/session_bridge.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "net/connection.h"
#include "ui/main/main_frame.h"

namespace platform = zelvo::platform;

namespace zelvo::app {
namespace {

// Calls `seen` with every top-level window that is shown while it lives.
class ShowWatch : public wxEventFilter {
 public:
  explicit ShowWatch(std::function<void(wxWindow*)> seen) : seen_(std::move(seen)) {
    wxEvtHandler::AddFilter(this);
  }
  ~ShowWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_SHOW && static_cast<wxShowEvent&>(event).IsShown()) {
      if (auto* window = dynamic_cast<wxWindow*>(event.GetEventObject()); window && window->IsTopLevel())
        seen_(window);
    }
    return Event_Skip;
  }

 private:
  std::function<void(wxWindow*)> seen_;
};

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

// A session of "olga" on a server stub, logged in through the login dialog.
template <class Param>
class InSession : public testing::TestWithParam<Param> {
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

  ChatServerStub server_{{{"olga", "pw"}}};
  wxWeakRef<ui::MainFrame> old_frame_;
};

class ServerEndsSession : public InSession<EndingCase> {
 protected:

  // The server ends the session while the main window sits in the tray.
  void end_session_with_window_hidden() {
    ASSERT_FALSE(old_frame_->Close()) << "a close request is vetoed and hides the window";
    ASSERT_FALSE(old_frame_->IsShown());
    ASSERT_NE(old_frame_->task_bar_icon, nullptr) << "the window went to the tray";
    if (GetParam().server_bytes[0]) {
      ASSERT_TRUE(server_.send(GetParam().server_bytes));
    }
    server_.drop();
  }

  bool old_alive_when_new_shown_ = false;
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
  fake_dialogs().box_answers.push_back(wxOK);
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
  // Looks at the old window at the moment the new one is shown.
  ShowWatch watch([&](wxWindow* shown) {
    if (shown != old_frame_.get() && dynamic_cast<ui::MainFrame*>(shown)) {
      new_frame = static_cast<ui::MainFrame*>(shown);
      old_alive_when_new_shown_ = bool(old_frame_);
    }
  });
  fake_dialogs().box_answers.push_back(wxOK);  // the ending's box
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog& d) {
    EXPECT_EQ(d.u->GetValue(), "") << "nothing was remembered";
    return submit(d, "olga", "pw");
  });

  end_session_with_window_hidden();
  ASSERT_TRUE(pump_until([&] { return server_.sessions() == 2 && app().frame && app().frame != old_frame_; }));
  ASSERT_TRUE(new_frame);
  EXPECT_EQ(app().frame.get(), new_frame.get());
  EXPECT_TRUE(new_frame->IsShown());
  EXPECT_TRUE(old_alive_when_new_shown_) << "the old window is still there when the new one is shown";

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

// ---- endings while a box or dialog of the session is open ------------------------

enum class OpenModal {
  add_contact_entry,
  input_error_box,
  add_contact_failed_box,
  file_chooser,
  cannot_read_file_box,
  file_offer_question,
};

struct ModalCase {
  const char* name;
  OpenModal modal;
  const char* title;  // of the modal that is open when the session ends
};

const EndingCase kEndings[] = {
    {"ConnectionLost", "", "Connection to the server was lost.", "Connection Lost"},
    {"Banned", "{\"action\": \"banned_kick\"}\n", "You have been banned.", "Banned"},
};

const ModalCase kModals[] = {
    {"AddContactEntry", OpenModal::add_contact_entry, "Add Contact"},
    {"InputErrorBox", OpenModal::input_error_box, "Input Error"},
    {"AddContactFailedBox", OpenModal::add_contact_failed_box, "Add Contact Failed"},
    {"FileChooser", OpenModal::file_chooser, "Choose file(s) to send"},
    {"CannotReadFileBox", OpenModal::cannot_read_file_box, "File Error"},
    {"FileOfferQuestion", OpenModal::file_offer_question, "File Transfer Request"},
};

// Whether the modal is a message box (the ending's box then follows it).
bool is_box(OpenModal modal) { return modal != OpenModal::add_contact_entry && modal != OpenModal::file_chooser; }

class EndsUnderModal : public InSession<std::tuple<EndingCase, ModalCase>> {
 protected:

  // What happens while the modal is up: the server ends the session, and its
  // report is handled inside the modal's loop, as a real modal loop does.
  void end_session_now() {
    const auto& ending = std::get<0>(GetParam());
    if (ending.server_bytes[0]) {
      ASSERT_TRUE(server_.send(ending.server_bytes));
    }
    server_.drop();
    ASSERT_TRUE(pump_until([] { return !fake_dialogs().closed_by_ending.empty(); }))
        << "the ending closes the open modal";
    // The box of the ending waits until this modal has returned.
    EXPECT_EQ(fake_dialogs().boxes.size(), is_box(std::get<1>(GetParam()).modal) ? 1u : 0u);
  }
};

TEST_P(EndsUnderModal, ModalClosesFirstThenBoxThenLoginAgain) {
  const auto& [ending, modal] = GetParam();
  bool ending_box_seen = false;
  std::size_t open_at_ending_box = 99;
  bool handler_returned_before_ending_box = false;
  bool handler_returned = false;

  fake_dialogs().on_box = [&](const test::MessageBoxCall& box) {
    if (box.title == modal.title) {
      end_session_now();
    } else if (box.title == ending.title) {
      ending_box_seen = true;
      open_at_ending_box = app().dialogs().open_count();
      handler_returned_before_ending_box = handler_returned;
    }
  };
  if (modal.modal == OpenModal::add_contact_entry) {
    fake_dialogs().on_text_entry = [&](const test::TextEntryCall&) { end_session_now(); };
  }
  if (modal.modal == OpenModal::file_chooser) {
    fake_dialogs().on_file_chooser = [&](const test::FileChooserCall&) { end_session_now(); };
  }
  // A file that can be offered; whatever the user chose is never offered
  // once the session has ended.
  const auto readable = test::work_dir() / "offer-me.txt";
  std::ofstream(readable) << "data";
  wxWeakRef<ui::MainFrame> new_frame;
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog& d) {
    EXPECT_TRUE(ending_box_seen) << "the box comes before the login dialog";
    return submit(d, "olga", "pw");
  });

  // What the user would press in the open box (the ending closes it, so it
  // counts for nothing), then in the ending's box.
  if (is_box(modal.modal)) {
    fake_dialogs().box_answers.push_back(modal.modal == OpenModal::file_offer_question ? wxYES : wxOK);
  }
  fake_dialogs().box_answers.push_back(wxOK);

  wxCommandEvent click;
  switch (modal.modal) {
    case OpenModal::add_contact_entry:
      // What the user types is never sent: the entry was closed by the ending.
      fake_dialogs().text_answers.push_back(wxString("pat"));
      old_frame_->on_add(click);
      handler_returned = true;
      break;
    case OpenModal::input_error_box:
      fake_dialogs().text_answers.push_back(wxString("   "));
      old_frame_->on_add(click);
      handler_returned = true;
      break;
    case OpenModal::add_contact_failed_box:
      // The box comes from the server's reply, handled from the event loop.
      ASSERT_TRUE(server_.send("{\"action\": \"add_contact_failed\", \"reason\": \"No such user\"}\n"));
      break;
    case OpenModal::file_chooser:
      fake_dialogs().file_answers.push_back(wxArrayString(1, wxString(readable.string())));
      app().send_file_to("pat");
      handler_returned = true;
      break;
    case OpenModal::cannot_read_file_box: {
      wxArrayString chosen;
      chosen.Add((test::work_dir() / "missing.txt").string());
      chosen.Add(readable.string());
      fake_dialogs().file_answers.push_back(chosen);
      app().send_file_to("pat");
      handler_returned = true;
      break;
    }
    case OpenModal::file_offer_question:
      ASSERT_TRUE(server_.send(
          R"({"action": "file_offer", "from": "pat", "files": [{"filename": "a.txt", "size": 3}], "transfer_id": "t-1"})"
          "\n"));
      break;
  }

  ASSERT_TRUE(pump_until([&] { return server_.sessions() == 2 && app().frame && app().frame != old_frame_; }));
  new_frame = app().frame.get();

  EXPECT_EQ(fake_dialogs().closed_by_ending, std::vector<std::string>{modal.title});
  ASSERT_TRUE(ending_box_seen);
  EXPECT_EQ(open_at_ending_box, 1u) << "only the ending's own box is open";
  if (modal.modal != OpenModal::add_contact_failed_box && modal.modal != OpenModal::file_offer_question) {
    EXPECT_TRUE(handler_returned_before_ending_box) << "the handler that opened the modal has returned";
  }
  ASSERT_GE(fake_dialogs().boxes.size(), 1u);
  EXPECT_EQ(fake_dialogs().boxes.back().text, ending.text);
  EXPECT_EQ(fake_dialogs().modals.size(), 1u) << "one login dialog";
  for (const auto& line : server_.session_lines()) {
    EXPECT_EQ(line.find("add_contact"), std::string::npos) << "sent after the ending: " << line;
    EXPECT_EQ(line.find("\"file_"), std::string::npos) << "sent after the ending: " << line;
  }

  // The old window goes; the new session is served.
  ASSERT_TRUE(pump_until([&] { return !old_frame_; }));
  ASSERT_TRUE(new_frame);
  ASSERT_TRUE(pump_until([&] { return server_.in_session(); }));
  ASSERT_TRUE(server_.send(
      R"({"action": "contact_list", "contacts": [{"user": "pat", "online": true, "blocked": 0}]})"
      "\n"));
  ASSERT_TRUE(pump_until([&] { return !new_frame->_all_contacts.empty(); }));
  EXPECT_FALSE(app().main_loop_exit_requested());
}

INSTANTIATE_TEST_SUITE_P(
    EndingsAndModals, EndsUnderModal, testing::Combine(testing::ValuesIn(kEndings), testing::ValuesIn(kModals)),
    [](const testing::TestParamInfo<std::tuple<EndingCase, ModalCase>>& info) {
      return std::string(std::get<0>(info.param).name) + "Under" + std::get<1>(info.param).name;
    });

// ---- the rule that ends the event loop with the last window ------------------------

TEST(LastWindowRule, StaysUndecidedThroughTheLoginDialogAndIsOffAfterAnEnding) {
  ChatServerStub server{{{"olga", "pw"}}};
  server.use_for_app();
  ASSERT_EQ(app().last_window_rule(), ClientApp::LastWindowRule::undecided) << "as at start";
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "olga", "pw"); });
  ASSERT_TRUE(app().show_login_dialog());
  EXPECT_EQ(app().last_window_rule(), ClientApp::LastWindowRule::undecided)
      << "the event loop switches it on when it starts";

  ASSERT_TRUE(pump_until([&] { return server.in_session(); }));
  app().SetExitOnFrameDelete(true);  // what the running event loop has made of it
  fake_dialogs().box_answers.push_back(wxOK);  // the lost connection's box
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "olga", "pw"); });
  server.drop();
  ASSERT_TRUE(pump_until([&] { return server.sessions() == 2 && server.in_session(); }));
  EXPECT_EQ(app().last_window_rule(), ClientApp::LastWindowRule::off) << "off for the rest of the process";
  test::reset_app_state();
}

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
    platform::socket_t fds[2];
    ASSERT_TRUE(platform::make_socket_pair(fds));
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
    platform::close_socket(peer_fd_);
  }

  void apply(SessionChange change) {
    switch (change) {
      case SessionChange::none:
        break;
      case SessionChange::intentional_disconnect:
        app().intentional_disconnect = true;  // what logout and exit do first
        break;
      case SessionChange::connection_replaced: {
        platform::socket_t fds[2];
        ASSERT_TRUE(platform::make_socket_pair(fds));
        platform::close_socket(fds[1]);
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

  platform::socket_t peer_fd_ = platform::kInvalidSocket;
  std::shared_ptr<net::Connection> conn_;
  wxWeakRef<ui::MainFrame> window_;
  std::shared_ptr<AppLifeline> lifeline_ = std::make_shared<AppLifeline>(&app());
  std::shared_ptr<SessionBridge> bridge_;
};

TEST_P(QueuedCalls, RunOnlyWhileTheirSessionLasts) {
  const auto& c = GetParam();
  // Queued while the session was live; they run after the change.
  bridge_->queue_load_contacts(nullptr, {net::Contact{"rita", true, false, "here", false}});
  bridge_->queue_update_contact_status(nullptr, "rita", false, std::nullopt);
  std::optional<std::vector<ui::ContactEntry>> seen;
  app().CallAfter([&] { seen = window_ ? window_->_all_contacts : std::vector<ui::ContactEntry>{}; });
  bridge_->queue_on_banned();
  // The ban is the application's own handler: it needs the session, not the window.
  const bool ban_runs = c.change == SessionChange::none || c.change == SessionChange::window_destroyed;
  if (ban_runs) {
    // Its box, and the login dialog that follows is closed.
    fake_dialogs().box_answers.push_back(wxOK);
    fake_dialogs().expect_modal<LoginDialog>([](LoginDialog&) { return wxID_CANCEL; });
  }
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
