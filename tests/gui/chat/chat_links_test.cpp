// Links in the conversation: Enter on a row opens its link in the browser
// (the recording fake; no browser is started), asks which one when the row
// has several, and opens nothing that is not an http or https link; a row
// with links is said with them, while Alt+<number> and copying stay as they
// were.
#include <chrono>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "common/format.h"
#include "gui/app/app_test_support.h"
#include "gui/main/main_frame_fixture.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "ui/chat/chat_dialog.h"
#include "ui/main/main_frame.h"
#include "ui/report_list.h"

namespace zelvo::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using ui::ChatDialog;

// The fixture's clock says 2025-03-03 16:05:09, so this time shows as the
// time of day.
constexpr const char* TS = "2025-03-03T16:05:09";
constexpr const char* TS_CELL = "4:05 PM";
constexpr const char* TS_SHOWN = "Monday, March 3rd, 2025 at 4:05 PM";

class ChatLinksTest : public MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    frame->load_contacts({contact("bob", true)});
    common::set_clock([] {
      std::tm local{};
      local.tm_year = 125;
      local.tm_mon = 2;
      local.tm_mday = 3;
      local.tm_hour = 16;
      local.tm_min = 5;
      local.tm_sec = 9;
      local.tm_isdst = -1;
      return std::chrono::system_clock::from_time_t(std::mktime(&local));
    });
  }
  void TearDown() override {
    common::set_clock(nullptr);
    MainFrameTest::TearDown();
  }

  void receive(const std::string& text) {
    frame->receive_message({{"action", "msg"}, {"from", "bob"}, {"msg", text}, {"time", TS}});
  }

  // The user in the conversation list of bob's window, the window active:
  // it is entered by a click on its input (the window manager may refuse
  // the focus to a window raised with no user event behind it), a click
  // made again twice a second at most while the window is being placed.
  ::testing::AssertionResult in_list(ChatDialog* chat) {
    chat->Raise();
    if (!pump_until([&] { return chat->IsShownOnScreen(); })) return ::testing::AssertionFailure() << "not shown";
    wxUIActionSimulator mouse;
    std::optional<std::chrono::steady_clock::time_point> clicked;
    pump_until([&] {
      if (chat->IsActive() && wxWindow::FindFocus() == chat->input_ctrl) return true;
      const auto now = std::chrono::steady_clock::now();
      if (!clicked || now - *clicked > std::chrono::milliseconds(500)) {
        chat->Raise();
        const wxRect rect = chat->input_ctrl->GetScreenRect();
        mouse.MouseMove(rect.GetRight() - 5, rect.GetBottom() - 5);
        mouse.MouseClick();
        clicked = now;
      }
      return false;
    });
    if (!chat->IsActive()) return ::testing::AssertionFailure() << "the window did not become active";
    chat->hist->SetFocus();
    if (!pump_until([&] { return wxWindow::FindFocus() == chat->hist; }))
      return ::testing::AssertionFailure() << "the focus is not in the conversation";
    return ::testing::AssertionSuccess();
  }

  static void press_enter_on(ChatDialog* chat, std::size_t row, int key = WXK_RETURN) {
    chat->hist->select_row(row);
    wxUIActionSimulator keyboard;
    keyboard.Char(key);
  }
};

// ---- Enter --------------------------------------------------------------------

struct EnterCase {
  const char* name;
  std::string text;
  std::deque<std::optional<std::size_t>> answers;  // to the question, if asked
  std::vector<std::string> offered;                // the question's choices; empty: no question
  std::vector<std::string> opened;
};

TEST_F(ChatLinksTest, EnterOnARowOpensItsLinkOrTheOneChosen) {
  const EnterCase cases[] = {
      {"one link", "see https://example.com/a.", {}, {}, {"https://example.com/a"}},
      {"the second of two",
       "(http://one.example/x) or HTTPS://two.example/y?",
       {1},
       {"http://one.example/x", "HTTPS://two.example/y"},
       {"HTTPS://two.example/y"}},
      {"the first of three, the same link twice",
       "https://a.io https://b.io https://a.io https://c.io",
       {0},
       {"https://a.io", "https://b.io", "https://c.io"},
       {"https://a.io"}},
      {"cancelled", "https://a.io and https://b.io", {std::nullopt}, {"https://a.io", "https://b.io"}, {}},
      {"a choice the question cannot have", "https://a.io and https://b.io", {7}, {"https://a.io", "https://b.io"}, {}},
  };
  peer.take_lines();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    receive(c.text);
    ChatDialog* chat = frame->get_chat("bob");
    ASSERT_TRUE(in_list(chat));
    fake_dialogs().reset();
    fake_browser().reset();
    fake_dialogs().choice_answers = c.answers;

    press_enter_on(chat, chat->hist->item_count() - 1);
    const std::size_t questions = c.offered.empty() ? 0 : 1;
    ASSERT_TRUE(pump_until([&] { return fake_dialogs().single_choices.size() == questions && fake_browser().opened == c.opened; }))
        << fake_browser().opened.size() << " opened";
    // Enter on a link row does nothing else.
    settle(std::chrono::milliseconds(200));
    EXPECT_EQ(fake_browser().opened, c.opened);
    ASSERT_EQ(fake_dialogs().single_choices.size(), questions);
    if (questions) {
      const auto& question = fake_dialogs().single_choices.front();
      EXPECT_EQ(question.caption, ui::OPEN_LINK_TITLE);
      EXPECT_EQ(question.message, ui::OPEN_LINK_PROMPT);
      EXPECT_EQ(question.parent, chat);
      EXPECT_EQ(question.choices, c.offered);
    }
    EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
    EXPECT_THAT(peer.take_lines(), IsEmpty()) << "nothing sent";
    EXPECT_TRUE(chat->IsShown());
    EXPECT_EQ(chat->input_ctrl->GetValue(), "");
  }
}

TEST_F(ChatLinksTest, KeypadEnterOpensTooButEnterWithAModifierDoesNot) {
  receive("https://a.io");
  ChatDialog* chat = frame->get_chat("bob");
  ASSERT_TRUE(in_list(chat));
  chat->hist->select_row(0);
  wxUIActionSimulator keyboard;
  keyboard.Char(WXK_RETURN, wxMOD_SHIFT);
  keyboard.Char(WXK_RETURN, wxMOD_CONTROL);
  keyboard.Char(WXK_NUMPAD_ENTER);
  ASSERT_TRUE(pump_until([&] { return !fake_browser().opened.empty(); }));
  settle(std::chrono::milliseconds(200));
  // Keys are handled in order: the keypad Enter came last.
  EXPECT_THAT(fake_browser().opened, ElementsAre("https://a.io"));
}

TEST_F(ChatLinksTest, RowsWithoutAnOpenableLinkOpenNothing) {
  const std::string texts[] = {
      "no link here",
      "javascript:alert(document.cookie)",
      "file:///etc/passwd",
      "file://C:/Windows/System32/calc.exe",
      "\\\\server\\share\\setup.exe",
      "ftp://files.example/x",
      "www.example.com",
      "https://bank.example\u202e/moc.live",
      "xhttps://a.io",
  };
  // Each text's row, then a row with a link: Enter on every row in turn.
  // Keys are handled in order, so once the link row's Enter has opened its
  // link, every Enter before it has been handled.
  for (const auto& text : texts) receive(text);
  receive("https://last.example");
  ChatDialog* chat = frame->get_chat("bob");
  ASSERT_TRUE(in_list(chat));
  for (std::size_t row = 0; row < std::size(texts); ++row) {
    SCOPED_TRACE(texts[row]);
    press_enter_on(chat, row);
    pump_events();
    EXPECT_EQ(wxWindow::FindFocus(), chat->hist) << "Enter kept the focus where it was";
  }
  press_enter_on(chat, std::size(texts));
  ASSERT_TRUE(pump_until([&] { return !fake_browser().opened.empty(); }));
  settle(std::chrono::milliseconds(200));
  EXPECT_THAT(fake_browser().opened, ElementsAre("https://last.example"));
  EXPECT_THAT(fake_dialogs().single_choices, IsEmpty());
  EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
  EXPECT_THAT(peer.take_lines(), IsEmpty());
  EXPECT_TRUE(chat->IsShown());
}

TEST_F(ChatLinksTest, EnterWithNoRowOrSeveralRowsSelectedOpensNothing) {
  receive("https://a.io");
  receive("https://b.io");
  ChatDialog* chat = frame->get_chat("bob");
  chat->hist->clear_selection();
  EXPECT_FALSE(chat->open_selected_link());
  chat->hist->select_rows({0, 1});
  EXPECT_FALSE(chat->open_selected_link());
  EXPECT_THAT(fake_browser().opened, IsEmpty());
  EXPECT_THAT(fake_dialogs().single_choices, IsEmpty());
}

TEST_F(ChatLinksTest, RowsArrivingWhileTheQuestionIsOpenDoNotChangeWhatIsOpened) {
  receive("first https://a.io then https://b.io");
  ChatDialog* chat = frame->get_chat("bob");
  chat->hist->select_row(0);
  fake_dialogs().on_single_choice = [&](const SingleChoiceCall&) {
    for (int i = 0; i < 50; ++i) receive("more https://x" + std::to_string(i) + ".io https://y.io");
  };
  fake_dialogs().choice_answers = {1};
  EXPECT_TRUE(chat->open_selected_link());
  EXPECT_THAT(fake_browser().opened, ElementsAre("https://b.io"));
  EXPECT_THAT(chat->row_links(50), ElementsAre("https://x49.io", "https://y.io"));
}

TEST_F(ChatLinksTest, ALongLinkIsOfferedShortButOpenedWhole) {
  const std::string long_link = "https://a.io/" + std::string(500, 'p');
  receive(long_link + " https://b.io");
  ChatDialog* chat = frame->get_chat("bob");
  chat->hist->select_row(0);
  fake_dialogs().choice_answers = {0};
  EXPECT_TRUE(chat->open_selected_link());
  ASSERT_EQ(fake_dialogs().single_choices.size(), 1u);
  const auto& offered = fake_dialogs().single_choices.front().choices;
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_LT(offered[0].size(), 200u);
  EXPECT_EQ(offered[0].substr(0, 20), long_link.substr(0, 20));
  EXPECT_EQ(offered[1], "https://b.io");
  EXPECT_THAT(fake_browser().opened, ElementsAre(long_link));
}

// ---- What is said ---------------------------------------------------------------

TEST_F(ChatLinksTest, ARowWithLinksIsSaidWithThem) {
  struct Case {
    std::string text;
    std::string announced;
    std::string spoken_state;  // after the cells, where the user moves to the row
  };
  const Case cases[] = {
      {"plain words", "bob: plain words", ""},
      {"see https://a.io.", "bob: see https://a.io., link", "link"},
      {"https://a.io or http://b.io", "bob: https://a.io or http://b.io, 2 links", "2 links"},
      {"https://a.io\nhttps://a.io", "bob: https://a.io \u00b6 https://a.io, link", "link"},
      {"javascript:alert(1) file:///etc/passwd", "bob: javascript:alert(1) file:///etc/passwd", ""},
  };
  receive("opens the window");
  ChatDialog* chat = frame->get_chat("bob");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SpokenLines spoken;
    receive(c.text);
    EXPECT_THAT(spoken.lines(), ElementsAre(c.announced));
    const std::size_t row = chat->hist->item_count() - 1;
    EXPECT_EQ(chat->hist->row(row).spoken_state, c.spoken_state);
  }
}

TEST_F(ChatLinksTest, FindSaysTheRowItSelectsWithItsLinks) {
  receive("plain news");
  receive("news at https://a.io");
  receive("the newest");
  ChatDialog* chat = frame->get_chat("bob");
  chat->open_find();
  SpokenLines spoken;
  chat->find_ctrl->SetValue("news");
  chat->find(ui::FindWay::older);
  EXPECT_THAT(spoken.lines(), ElementsAre(std::string("bob: news at https://a.io, ") + TS_CELL + ", link",
                                          std::string("bob: plain news, ") + TS_CELL));
  EXPECT_THAT(chat->hist->selected_rows(), ElementsAre(0u));
}

TEST_F(ChatLinksTest, AltNumberAndCopyingGiveTheRowWithoutTheLinkWord) {
  receive("see https://a.io");
  ChatDialog* chat = frame->get_chat("bob");
  SpokenLines spoken;
  chat->say_recent_row(1);
  EXPECT_THAT(spoken.lines(), ElementsAre(std::string("bob: see https://a.io, ") + TS_CELL));

  chat->hist->select_row(0);
  chat->hist->copy_selected_rows();
  wxClipboardLocker locker;
  ASSERT_FALSE(!locker);
  wxTextDataObject data;
  ASSERT_TRUE(wxTheClipboard->GetData(data));
  EXPECT_EQ(data.GetText(), wxString("bob\tsee https://a.io\t") + TS_SHOWN);
}

// ---- The session ends while the question is open -----------------------------

class ChatLinksSessionEnd : public testing::Test {
 protected:
  void SetUp() override {
    server_.use_for_app();
    fake_dialogs().expect_modal<app::LoginDialog>([](app::LoginDialog& d) { return submit(d, "olga", "pw"); });
    ASSERT_TRUE(app().show_login_dialog());
    ASSERT_TRUE(pump_until([&] { return server_.in_session(); }));
    frame_ = app().frame.get();
    fake_dialogs().reset();
    ASSERT_TRUE(server_.send(
        R"({"action": "msg", "from": "pat", "msg": "https://a.io or https://b.io", "time": "2025-03-03T16:05:09"})"
        "\n"));
    ASSERT_TRUE(pump_until([&] { return frame_ && frame_->get_chat("pat"); }));
    chat_ = frame_->get_chat("pat");
  }
  void TearDown() override { reset_app_state(); }

  ChatServerStub server_{{{"olga", "pw"}}};
  wxWeakRef<ui::MainFrame> frame_;
  wxWeakRef<ChatDialog> chat_;
};

TEST_F(ChatLinksSessionEnd, ConnectionLostUnderTheQuestionOpensNothing) {
  // The user picks the second link just as the connection goes: the
  // question is closed by the ending, and nothing is opened.
  fake_dialogs().choice_answers = {1};
  // The ending's box, then its login dialog, closed.
  fake_dialogs().box_answers.push_back(wxOK);
  fake_dialogs().expect_modal<app::LoginDialog>([](app::LoginDialog&) { return wxID_CANCEL; });
  fake_dialogs().on_single_choice = [&](const SingleChoiceCall&) {
    server_.drop();
    EXPECT_TRUE(pump_until([] { return !fake_dialogs().closed_by_ending.empty(); }));
  };
  chat_->hist->select_row(0);
  EXPECT_TRUE(chat_->open_selected_link());
  EXPECT_THAT(fake_dialogs().closed_by_ending, ElementsAre(ui::OPEN_LINK_TITLE));
  EXPECT_THAT(fake_browser().opened, IsEmpty());

  // Then the ending goes on: its box, the login dialog (closed), and the
  // old windows go.
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  EXPECT_EQ(fake_dialogs().boxes[0].title, app::CONNECTION_LOST_TITLE);
  EXPECT_TRUE(pump_until([&] { return !frame_ && !chat_; }));
  EXPECT_THAT(fake_browser().opened, IsEmpty());
}

}  // namespace
}  // namespace zelvo::test
