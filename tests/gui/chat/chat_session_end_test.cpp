// Chat windows belong to their session: every ending takes them off the
// screen at once, hidden or shown, and destroys them with the main window;
// a box of the session that is open when it ends is closed first.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/eventfilter.h>
#include <wx/weakref.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "ui/chat/chat_dialog.h"
#include "ui/main/main_frame.h"

namespace zelvo::test {
namespace {

enum class Ending { connection_lost, banned, logout };

struct EndingCase {
  const char* name;
  Ending ending;
};

class ChatWindowsEndWithTheSession : public testing::TestWithParam<EndingCase> {
 protected:
  void SetUp() override {
    server_.use_for_app();
    fake_dialogs().expect_modal<app::LoginDialog>([](app::LoginDialog& d) { return submit(d, "olga", "pw"); });
    ASSERT_TRUE(app().show_login_dialog());
    ASSERT_TRUE(pump_until([&] { return server_.in_session(); }));
    frame_ = app().frame.get();
    fake_dialogs().reset();

    // One window on screen, one closed earlier (hidden), both from the server.
    ASSERT_TRUE(server_.send(R"({"action": "msg", "from": "pat", "msg": "hi", "time": "2025-03-03T16:05:09"})" "\n"
                             R"({"action": "msg", "from": "quinn", "msg": "yo", "time": "2025-03-03T16:05:10"})" "\n"));
    ASSERT_TRUE(pump_until([&] { return frame_->get_chat("pat") && frame_->get_chat("quinn"); }));
    shown_ = frame_->get_chat("pat");
    hidden_ = frame_->get_chat("quinn");
    // A window hidden before it is on screen is shown again by the toolkit
    // when its late map arrives; the session ends under windows the user sees.
    ASSERT_TRUE(pump_until([&] { return painted_.count(shown_.get()) && painted_.count(hidden_.get()); }));
    hidden_->Close();
    ASSERT_TRUE(shown_->IsShown());
    ASSERT_FALSE(hidden_->IsShown());
  }
  void TearDown() override { reset_app_state(); }

  void end_session() {
    switch (GetParam().ending) {
      case Ending::connection_lost:
        server_.drop();
        break;
      case Ending::banned:
        ASSERT_TRUE(server_.send("{\"action\": \"banned_kick\"}\n"));
        server_.drop();
        break;
      case Ending::logout: {
        wxCommandEvent click;
        frame_->on_logout(click);
        break;
      }
    }
  }
  bool any_chat_shown() const { return (shown_ && shown_->IsShown()) || (hidden_ && hidden_->IsShown()); }

  // The top-level windows that have been painted, that is, are on screen.
  class PaintWatch : public wxEventFilter {
   public:
    explicit PaintWatch(std::set<wxWindow*>& painted) : painted_(painted) { wxEvtHandler::AddFilter(this); }
    ~PaintWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override {
      if (event.GetEventType() == wxEVT_PAINT)
        if (auto* window = dynamic_cast<wxWindow*>(event.GetEventObject()))
          painted_.insert(wxGetTopLevelParent(window));
      return Event_Skip;
    }

   private:
    std::set<wxWindow*>& painted_;
  };
  std::set<wxWindow*> painted_;
  PaintWatch paint_watch_{painted_};

  ChatServerStub server_{{{"olga", "pw"}}};
  wxWeakRef<ui::MainFrame> frame_;
  wxWeakRef<ui::ChatDialog> shown_;
  wxWeakRef<ui::ChatDialog> hidden_;
};

TEST_P(ChatWindowsEndWithTheSession, OffScreenAtOnceAndDestroyedWithTheMainWindow) {
  bool shown_at_box = true;
  fake_dialogs().on_box = [&](const MessageBoxCall&) { shown_at_box = any_chat_shown(); };
  bool shown_at_login = true;
  fake_dialogs().expect_modal<app::LoginDialog>([&](app::LoginDialog&) {
    shown_at_login = any_chat_shown();
    return wxID_CANCEL;
  });
  if (GetParam().ending != Ending::logout) fake_dialogs().box_answers.push_back(wxOK);  // the ending's box

  end_session();
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
  if (GetParam().ending != Ending::logout) {
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
    EXPECT_FALSE(shown_at_box) << "no chat window of the ended session on screen under its box";
  }
  EXPECT_FALSE(shown_at_login);
  EXPECT_TRUE(pump_until([&] { return !frame_ && !shown_ && !hidden_; }));
}

// What the user was typing survives the ending: a chat with the contact in
// the next session of the same user opens with it, shown or hidden before.
TEST_P(ChatWindowsEndWithTheSession, TypedTextComesBackInTheNextSessionsChatWindow) {
  shown_->input_ctrl->ChangeValue("half a thought");
  hidden_->input_ctrl->ChangeValue("for quinn\nsecond line");
  fake_dialogs().expect_modal<app::LoginDialog>([](app::LoginDialog& d) { return submit(d, "olga", "pw"); });
  if (GetParam().ending != Ending::logout) fake_dialogs().box_answers.push_back(wxOK);  // the ending's box
  end_session();
  ASSERT_TRUE(pump_until([&] { return !frame_ && app().frame && server_.sessions() == 2 && server_.in_session(); }));
  ASSERT_TRUE(server_.send(R"({"action": "msg", "from": "pat", "msg": "back", "time": "2025-03-03T16:06:00"})" "\n"
                           R"({"action": "msg", "from": "quinn", "msg": "me too", "time": "2025-03-03T16:06:01"})" "\n"
                           R"({"action": "msg", "from": "rex", "msg": "new", "time": "2025-03-03T16:06:02"})" "\n"));
  ASSERT_TRUE(pump_until([&] { return app().frame->get_chat("rex"); }));
  EXPECT_EQ(app().frame->get_chat("pat")->input_ctrl->GetValue(), "half a thought");
  EXPECT_EQ(app().frame->get_chat("quinn")->input_ctrl->GetValue(), "for quinn\nsecond line");
  EXPECT_EQ(app().frame->get_chat("rex")->input_ctrl->GetValue(), "");
  EXPECT_EQ(app().chat_drafts.take("olga", "pat"), std::nullopt) << "given back once";
}

INSTANTIATE_TEST_SUITE_P(Endings, ChatWindowsEndWithTheSession,
                         testing::Values(EndingCase{"ConnectionLost", Ending::connection_lost},
                                         EndingCase{"Banned", Ending::banned},
                                         EndingCase{"Logout", Ending::logout}),
                         [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// The endings the server causes, which can come while a box is up.
class ChatSessionEndsUnderABox : public ChatWindowsEndWithTheSession {};

TEST_P(ChatSessionEndsUnderABox, MessageFailedBoxIsClosedFirst) {
  bool ending_seen = false;
  fake_dialogs().on_box = [&](const MessageBoxCall& box) {
    if (box.title != "Message Failed") return;
    end_session();
    ending_seen = pump_until([] { return !fake_dialogs().closed_by_ending.empty(); });
  };
  // The failure's box (closed by the ending), then the ending's.
  fake_dialogs().box_answers.push_back(wxOK);
  fake_dialogs().box_answers.push_back(wxOK);
  fake_dialogs().expect_modal<app::LoginDialog>([](app::LoginDialog&) { return wxID_CANCEL; });
  ASSERT_TRUE(server_.send(R"({"action": "msg_failed", "to": "nobody", "reason": "User does not exist"})" "\n"));
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
  EXPECT_TRUE(ending_seen);
  EXPECT_EQ(fake_dialogs().closed_by_ending, std::vector<std::string>{"Message Failed"});
  ASSERT_EQ(fake_dialogs().boxes.size(), 2u);
  EXPECT_EQ(fake_dialogs().boxes[0].text, "User does not exist");
  EXPECT_TRUE(pump_until([&] { return !frame_ && !shown_ && !hidden_; }));
}

INSTANTIATE_TEST_SUITE_P(Endings, ChatSessionEndsUnderABox,
                         testing::Values(EndingCase{"ConnectionLost", Ending::connection_lost},
                                         EndingCase{"Banned", Ending::banned}),
                         [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
