// Keys between and inside conversations, pressed for real: Ctrl+Tab between
// the chat windows and from the main window, Alt+1 ... Alt+9 that say the
// newest rows, find in a conversation (Ctrl+F, F3, Shift+F3, Escape), and
// the room the conversation takes in the window.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "common/format.h"
#include "gui/main/main_frame_fixture.h"
#include "gui/support/gui_test.h"
#include "ui/chat/chat_dialog.h"
#include "ui/chat/chat_find_rules.h"
#include "ui/main/main_frame.h"
#include "ui/report_list.h"

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;
using ui::ChatDialog;

// The fixture's clock says 2025-03-03 16:05:09, so this time shows as the
// time of day.
constexpr const char* TS = "2025-03-03T16:05:09";
// The short form, as the list cell and the spoken lines give it. TS_SHOWN below is the long form,
// which a copied row carries instead.
constexpr const char* TS_CELL = "4:05 PM";
constexpr const char* TS_SHOWN = "Monday, March 3rd, 2025 at 4:05 PM";

// Never fails the test itself: when the clipboard can't be opened or holds no text, it returns a
// bracketed note. An EXPECT_EQ against the wanted text then fails and prints the reason.
wxString clipboard_text() {
  wxClipboardLocker locker;
  if (!locker) return "(clipboard not available)";
  wxTextDataObject data;
  return wxTheClipboard->GetData(data) ? data.GetText() : wxString("(no text)");
}

void set_clipboard(const wxString& text) {
  wxClipboardLocker locker;
  // wxClipboardLocker offers just operator!, hence the double negative. ASSERT leaves this helper
  // and not the test that called it, so after a failed lock the test goes on with the old
  // clipboard content.
  ASSERT_FALSE(!locker);
  // The clipboard takes ownership of the data object, so it must come from new and must not be
  // deleted here.
  wxTheClipboard->SetData(new wxTextDataObject(text));
}

class ChatKeysTest : public MainFrameTest {
 protected:
  void SetUp() override {
    // The cue files are on disk before the base SetUp runs. Each holds just the four bytes RIFF,
    // enough for a file to exist but not a playable sound.
    const auto sounds = work_dir() / "sounds" / "default";
    fs::create_directories(sounds);
    for (const char* cue : {"send.wav", "receive.wav"}) std::ofstream(sounds / cue) << "RIFF";
    MainFrameTest::SetUp();
    frame->load_contacts({contact("bob", true), contact("carl", true), contact("dora", true), contact("erin", true)});
    // Freezes the program's clock at the moment TS names. tm_year counts from 1900 and tm_mon from
    // 0, so 125 and 2 mean March 2025. mktime reads the fields as local time, with -1 leaving
    // daylight saving to it, so the hour is 16 in whatever time zone the test runs.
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
    // The clock is global to the program, so the frozen one must be taken out here or it would
    // carry over into the next test.
    common::set_clock(nullptr);
    MainFrameTest::TearDown();
  }

  // Each message gets the same time, TS. Where a test speaks of an older or newer message, the
  // order of the calls makes the difference, not the time in the message.
  void receive(const std::string& from, const std::string& text) {
    frame->receive_message({{"action", "msg"}, {"from", from}, {"msg", text}, {"time", TS}});
  }
  // Opens the window by calling the main window's send handler for the selected contact, with no
  // message received. That gives the tests a conversation without a message.
  ChatDialog* start_chat(const std::string& name) {
    select(name);
    wxCommandEvent click;
    frame->on_send(click);
    return frame->get_chat(name);
  }
  // The user in the window, typing in its input.
  static ::testing::AssertionResult in_input(ChatDialog* chat) {
    // Both conditions are needed: the window manager activates the window, and the focus inside it
    // may arrive later or land on another control. Waiting for the pair covers the gap between
    // them.
    if (pump_until([&] { return chat->IsActive() && wxWindow::FindFocus() == chat->input_ctrl; }))
      return ::testing::AssertionSuccess();
    // FindFocus returns null when no window of this program has the focus, so the parent is looked
    // up only for a real window and the failure text copes with both being null.
    wxWindow* focus = wxWindow::FindFocus();
    wxWindow* top = focus ? wxGetTopLevelParent(focus) : nullptr;
    return ::testing::AssertionFailure() << "the focus is not in the input of " << chat->contact << " (its window "
                                         << (chat->IsActive() ? "is" : "is not") << " active; the focus is in "
                                         << (focus ? focus->GetClassInfo()->GetClassName() : L"nothing") << " of "
                                         << (top ? top->GetLabel() : wxString("no window")) << ")";
  }
  // Into a window as the user would: by clicking it.
  static void click(wxWindow* control) {
    wxUIActionSimulator mouse;
    // The simulator moves the mouse in screen coordinates, so the rectangle must be the screen one
    // and not the position within the parent.
    const wxRect rect = control->GetScreenRect();
    mouse.MouseMove(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
    mouse.MouseClick();
  }
  // The user goes into the window by clicking its input: the window manager
  // may refuse the focus to a window the program raises on its own, with no
  // user event behind it.
  // A window just mapped may still be placed by the window manager, so a
  // click that missed is made again, twice a second at most.
  static ::testing::AssertionResult enter(ChatDialog* chat) {
    chat->Raise();
    if (!pump_until([&] { return chat->IsShownOnScreen(); })) return ::testing::AssertionFailure() << "not shown";
    wxUIActionSimulator mouse;
    // Empty until the first click, so the first pass clicks at once and later passes wait out the
    // 500 ms. This uses steady_clock because the program's own clock is frozen by SetUp and would
    // never show time passing.
    std::optional<std::chrono::steady_clock::time_point> clicked;
    pump_until([&] {
      // Tested before clicking, so no further click is made once the focus has arrived.
      if (chat->IsActive() && wxWindow::FindFocus() == chat->input_ctrl) return true;
      const auto now = std::chrono::steady_clock::now();
      if (!clicked || now - *clicked > std::chrono::milliseconds(500)) {
        chat->Raise();
        // Read again for each click, since the window may have moved since the last one. The point
        // lies 5 pixels inside the bottom right corner of the input.
        const wxRect rect = chat->input_ctrl->GetScreenRect();
        mouse.MouseMove(rect.GetRight() - 5, rect.GetBottom() - 5);
        mouse.MouseClick();
        clicked = now;
      }
      return false;
    });
    // The result of the wait above is dropped on purpose: in_input checks the same condition again
    // and, on failure, says where the focus really is.
    return in_input(chat);
  }
  ChatDialog* active_chat() const {
    // Relies on the chat windows being direct children of the main window. Gives nullptr when none
    // is active, for example while the main window itself is.
    for (wxWindow* child : frame->GetChildren())
      if (auto* chat = dynamic_cast<ChatDialog*>(child); chat && chat->IsActive()) return chat;
    return nullptr;
  }
};

// ---- Ctrl+Tab ---------------------------------------------------------------

TEST_F(ChatKeysTest, CtrlTabGoesRoundTheShownWindowsNewestMessageFirst) {
  // Messages in this order: erin (then closed), bob, carl; dora has none.
  receive("erin", "hidden later");
  // Hidden, not destroyed: get_chat still finds the window at the end of the test, where it must
  // still be hidden.
  frame->get_chat("erin")->Hide();
  receive("bob", "older");
  receive("carl", "newer");
  ChatDialog* dora = start_chat("dora");
  ChatDialog* bob = frame->get_chat("bob");
  ChatDialog* carl = frame->get_chat("carl");
  ASSERT_TRUE(enter(carl));

  struct Step {
    const char* name;
    int modifiers;
    ChatDialog* reached;
  };
  // Each step starts where the one before ended, so their order matters. The ring is carl
  // (newest), bob, dora (no message): three presses forward go bob, dora, carl, and two back go
  // dora, bob.
  const Step steps[] = {
      {"carl to bob", wxMOD_CONTROL, bob},
      {"bob to dora, who has no message", wxMOD_CONTROL, dora},
      {"dora wraps round to carl", wxMOD_CONTROL, carl},
      {"back from carl wraps to dora", wxMOD_CONTROL | wxMOD_SHIFT, dora},
      {"back from dora to bob", wxMOD_CONTROL | wxMOD_SHIFT, bob},
  };
  std::string activations;
  // A log for failure messages: + for a window activated, - for deactivated, * for focus in its
  // input. It is bound after carl's window is entered, so that entry isn't logged, and Skip lets
  // the normal handling of the events go on.
  for (ChatDialog* chat : {bob, carl, dora}) {
    chat->Bind(wxEVT_ACTIVATE, [&activations, chat](wxActivateEvent& event) {
      activations += " " + chat->contact + (event.GetActive() ? "+" : "-");
      event.Skip();
    });
    chat->input_ctrl->Bind(wxEVT_SET_FOCUS, [&activations, chat](wxFocusEvent& event) {
      activations += " " + chat->contact + "*";
      event.Skip();
    });
  }
  wxUIActionSimulator keyboard;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    activations.clear();
    keyboard.Char(WXK_TAB, step.modifiers);
    EXPECT_TRUE(in_input(step.reached)) << "activations:" << activations;
  }
  EXPECT_FALSE(frame->get_chat("erin")->IsShown()) << "a closed window is not reached";
}

TEST_F(ChatKeysTest, ANewMessageMovesItsWindowToTheFront) {
  receive("bob", "first");
  receive("carl", "second");
  ChatDialog* bob = frame->get_chat("bob");
  ChatDialog* carl = frame->get_chat("carl");
  ChatDialog* dora = start_chat("dora");
  ASSERT_TRUE(enter(dora));
  // Carl's stamp is the newest so far. Bob's next message must beat it although both messages
  // carry the same time, so the stamp can't rest on the message time alone.
  ui::MessageStamp before = carl->last_message();
  // Before this message the ring is carl, bob, dora, and Ctrl+Tab from dora would wrap to carl.
  // Afterwards it is bob, carl, dora, so reaching bob proves the move.
  receive("bob", "third");
  ASSERT_TRUE(bob->last_message() > before);
  // From dora (no message), forward wraps to the first: now bob.
  ASSERT_TRUE(enter(dora));
  wxUIActionSimulator keyboard;
  keyboard.Char(WXK_TAB, wxMOD_CONTROL);
  EXPECT_TRUE(in_input(bob));
}

TEST_F(ChatKeysTest, CtrlTabAloneInItsWindowStaysThere) {
  ChatDialog* bob = start_chat("bob");
  ASSERT_TRUE(enter(bob));
  // Text in the input shows whether the key got through to it: a typed tab would change the draft.
  bob->input_ctrl->ChangeValue("draft");
  wxUIActionSimulator keyboard;
  keyboard.Char(WXK_TAB, wxMOD_CONTROL);
  // The right outcome is that nothing changes, so there is no event to wait for. Settling gives a
  // wrong reaction time to show itself.
  settle();
  EXPECT_TRUE(in_input(bob)) << "the toolkit's navigation did not take the key either";
  EXPECT_EQ(bob->input_ctrl->GetValue(), "draft");
}

TEST_F(ChatKeysTest, CtrlTabInTheMainWindowGoesToTheNewestUnreadMessage) {
  // The user types in carl's window (a draft), so arriving messages leave
  // the focus there: bob's and dora's windows come up unread.
  ChatDialog* carl = start_chat("carl");
  ASSERT_TRUE(enter(carl));
  carl->input_ctrl->ChangeValue("draft");
  receive("bob", "unread older");
  receive("dora", "unread newer");
  ChatDialog* bob = frame->get_chat("bob");
  ChatDialog* dora = frame->get_chat("dora");
  ASSERT_TRUE(pump_until([&] { return bob->IsShownOnScreen() && dora->IsShownOnScreen(); }));
  ASSERT_TRUE(carl->IsActive());
  // Both must be unread before the steps begin, or the order in which they are visited would prove
  // nothing.
  EXPECT_TRUE(bob->unread());
  EXPECT_TRUE(dora->unread());

  struct Step {
    const char* name;
    ChatDialog* reached;  // nullptr: the main window keeps the focus
  };
  // Reading a message changes what the next press finds: visiting dora leaves bob as the one
  // unread, and visiting bob leaves none. The steps must stay in this order.
  const Step steps[] = {
      {"the newest unread first", dora},
      {"then the one left unread", bob},
      {"nothing left unread: nothing happens", nullptr},
  };
  wxUIActionSimulator keyboard;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    frame->Raise();
    // The step before may have left the user in a chat window, so each step first goes back to the
    // main window, where the key has its other meaning.
    click(frame->search_box);
    ASSERT_TRUE(pump_until([&] { return frame->IsActive(); }));
    keyboard.Char(WXK_TAB, wxMOD_CONTROL);
    if (step.reached) {
      EXPECT_TRUE(in_input(step.reached));
      EXPECT_FALSE(step.reached->unread()) << "read once the user is in it";
    } else {
      settle();
      EXPECT_TRUE(frame->IsActive());
      EXPECT_EQ(active_chat(), nullptr);
    }
  }
}

// ---- Alt+1 ... Alt+9 ----------------------------------------------------------

TEST_F(ChatKeysTest, AltNumberSaysTheRowsNewestFirstWithoutMovingAnything) {
  receive("bob", "first");
  receive("bob", "second\nline");
  ChatDialog* chat = frame->get_chat("bob");
  ASSERT_TRUE(enter(chat));
  // Sent by calling the handler directly, which makes this the newest row, from alice, the user's
  // own name here. Sending also empties the input, which the check for stray digits below depends
  // on.
  chat->input_ctrl->ChangeValue("mine");
  wxCommandEvent click_send;
  chat->on_send(click_send);
  // Selects the oldest row, so a key that moved the selection to the row it says would be noticed.
  // The focus is then put back in the input, where the keys are pressed.
  chat->hist->select_row(0);
  chat->input_ctrl->SetFocus();
  ASSERT_TRUE(in_input(chat));
  set_clipboard("before");

  struct Case {
    char key;
    std::string said;
  };
  // Numbers count back from the newest row: with three rows, Alt+1 is row 2, Alt+2 is row 1 and
  // Alt+3 is row 0, while 4 and 9 lie past the oldest. A line break in a message is said as the
  // pilcrow sign.
  const Case cases[] = {
      {'1', std::string("alice: mine, ") + TS_CELL},
      {'2', std::string("bob: second \u00b6 line, ") + TS_CELL},
      {'3', std::string("bob: first, ") + TS_CELL},
      {'4', "No message 4"},
      {'9', "No message 9"},
  };
  wxUIActionSimulator keyboard;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::optional<SpokenLines> spoken(std::in_place);
    keyboard.Char(c.key, wxMOD_ALT);
    EXPECT_TRUE(pump_until([&] { return !spoken->lines().empty(); }));
    // The wait above ends at the first line said. This pause lets a second, unwanted one arrive
    // before the exact comparison.
    settle(std::chrono::milliseconds(100));
    EXPECT_THAT(spoken->lines(), ElementsAre(c.said));
    EXPECT_EQ(wxWindow::FindFocus(), chat->input_ctrl);
    EXPECT_THAT(chat->hist->selected_rows(), ElementsAre(0u));
    EXPECT_EQ(chat->input_ctrl->GetValue(), "") << "no digit typed into the input";
  }
  EXPECT_EQ(clipboard_text(), "before") << "one press of each key copies nothing";
}

TEST_F(ChatKeysTest, AltNumberPressedTwiceAlsoCopiesTheWholeRow) {
  receive("bob", "copy me");
  receive("bob", "newest");
  ChatDialog* chat = frame->get_chat("bob");
  ASSERT_TRUE(enter(chat));
  set_clipboard("before");
  SpokenLines spoken;
  wxUIActionSimulator keyboard;
  keyboard.Char('2', wxMOD_ALT);
  keyboard.Char('2', wxMOD_ALT);
  // The copy has tabs between its cells and the long time, unlike the spoken line with its commas
  // and short time.
  EXPECT_TRUE(pump_until([&] { return clipboard_text() == wxString("bob\tcopy me\t") + TS_SHOWN; }))
      << clipboard_text();
  const std::string line = std::string("bob: copy me, ") + TS_CELL;
  EXPECT_TRUE(pump_until([&] { return spoken.lines().size() == 2; }));
  EXPECT_THAT(spoken.lines(), ElementsAre(line, line));
  EXPECT_EQ(wxWindow::FindFocus(), chat->input_ctrl);

  // A different key in between is a new first press.
  set_clipboard("before");
  // The last key pressed was 2, so 1 has to come first to break the pair. The count of 4 below is
  // the two lines from before plus one for each of these presses.
  keyboard.Char('1', wxMOD_ALT);
  keyboard.Char('2', wxMOD_ALT);
  EXPECT_TRUE(pump_until([&] { return spoken.lines().size() == 4; }));
  EXPECT_EQ(clipboard_text(), "before");
}

// ---- find ---------------------------------------------------------------------

TEST_F(ChatKeysTest, FindSelectsMatchesGoesRoundAndSaysWhatHappened) {
  // Rows, oldest first: 0 bob "Tea at five", 1 alice "ok", 2 bob "no TEA",
  // 3 bob "Ünïcode Straße", 4 bob "bye".
  receive("bob", "Tea at five");
  ChatDialog* chat = frame->get_chat("bob");
  ASSERT_TRUE(enter(chat));
  chat->input_ctrl->ChangeValue("ok");
  wxCommandEvent click_send;
  chat->on_send(click_send);
  // The literals are split because a hex escape takes in all hex digits that follow: without the
  // break, the c of "code" and the final e would become part of the escape before them.
  for (const char* text : {"no TEA", "\xC3\x9Cn\xC3\xAF" "code Stra\xC3\x9F" "e", "bye"}) receive("bob", text);
  ASSERT_TRUE(in_input(chat));
  // Measured while the find field is still hidden, to compare with after Escape has closed it.
  const wxSize list_before = chat->hist->GetSize();
  EXPECT_FALSE(chat->find_ctrl->IsShown());

  wxUIActionSimulator keyboard;
  keyboard.Char('f', wxMOD_CONTROL);
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->find_ctrl; }));
  EXPECT_TRUE(chat->find_ctrl->IsShownOnScreen());

  std::optional<SpokenLines> spoken(std::in_place);
  keyboard.Text("tea");
  ASSERT_TRUE(pump_until([&] { return chat->find_ctrl->GetValue() == "tea"; }));
  // The search goes from the newest row to older ones: rows 4 and 3 don't contain "tea", so row 2
  // is selected before row 0, which matches too.
  EXPECT_TRUE(pump_until([&] { return chat->hist->first_selected() == std::optional<std::size_t>(2); }));
  settle(std::chrono::milliseconds(100));
  ASSERT_FALSE(spoken->lines().empty());
  // Just the last line is compared, because the text arrives letter by letter and a search on part
  // of it may speak as well: "t" alone also occurs in row 3.
  EXPECT_EQ(spoken->lines().back(), std::string("bob: no TEA, ") + TS_CELL);

  struct Step {
    const char* name;
    int modifiers;
    std::size_t row;
    std::string said;
  };
  // Rows 2 and 0 match and row 2 is selected at the start, so each step depends on the one before.
  // A step that wraps says the wrap line in place of the row.
  const Step steps[] = {
      {"F3: the older match", wxMOD_NONE, 0, std::string("bob: Tea at five, ") + TS_CELL},
      {"F3 from the oldest wraps to the newest", wxMOD_NONE, 2, ui::FIND_WRAPPED_LINE},
      {"Shift+F3 from the newest wraps to the oldest", wxMOD_SHIFT, 0, ui::FIND_WRAPPED_LINE},
      {"Shift+F3: the newer match", wxMOD_SHIFT, 2, std::string("bob: no TEA, ") + TS_CELL},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    spoken.reset();
    spoken.emplace();
    keyboard.Char(WXK_F3, step.modifiers);
    EXPECT_TRUE(pump_until([&] { return !spoken->lines().empty(); }));
    EXPECT_EQ(chat->hist->first_selected(), std::optional<std::size_t>(step.row));
    EXPECT_THAT(spoken->lines(), ElementsAre(step.said));
    EXPECT_EQ(wxWindow::FindFocus(), chat->find_ctrl) << "the focus stays in the field";
    EXPECT_EQ(chat->find_status->GetLabel(), "");
  }

  // Beyond ASCII, as the contact search folds case.
  chat->find_ctrl->SetValue(wxString::FromUTF8("\xC3\xBC" "N\xC3\x8F" "CODE STRASSE"));  // no match: ß is not SS
  EXPECT_TRUE(pump_until([&] { return chat->find_status->GetLabel() == ui::FIND_NO_MATCH_TEXT; }));
  EXPECT_TRUE(chat->find_status->IsShownOnScreen());
  // The same letters as row 3 with the case of ü, ï and the plain letters changed, and ß kept as
  // it is, so this one does match.
  chat->find_ctrl->SetValue(wxString::FromUTF8("\xC3\xBC" "N\xC3\x8F" "CODE STRA\xC3\x9F"));
  EXPECT_TRUE(pump_until([&] { return chat->hist->first_selected() == std::optional<std::size_t>(3); }));
  EXPECT_EQ(chat->find_status->GetLabel(), "");

  // No match: said and shown, the selection stays.
  spoken.reset();
  spoken.emplace();
  chat->find_ctrl->SetValue("coffee");
  EXPECT_TRUE(pump_until([&] { return chat->find_status->GetLabel() == ui::FIND_NO_MATCH_TEXT; }));
  EXPECT_TRUE(pump_until([&] { return !spoken->lines().empty(); }));
  EXPECT_THAT(spoken->lines(), ElementsAre(ui::FIND_NO_MATCH_TEXT));
  // Row 3 is still selected from the search before, so a failed search must not clear or move the
  // selection.
  EXPECT_EQ(chat->hist->first_selected(), std::optional<std::size_t>(3));

  // Escape closes the field, not the window, and gives the room back.
  keyboard.Char(WXK_ESCAPE);
  EXPECT_TRUE(pump_until([&] { return !chat->find_ctrl->IsShown(); }));
  EXPECT_TRUE(in_input(chat));
  EXPECT_TRUE(chat->IsShown());
  EXPECT_TRUE(pump_until([&] { return chat->hist->GetSize() == list_before; }))
      << chat->hist->GetSize().y << " != " << list_before.y;

  // A second Escape closes the window as before.
  keyboard.Char(WXK_ESCAPE);
  EXPECT_TRUE(pump_until([&] { return !chat->IsShown(); }));
}

// ---- room -----------------------------------------------------------------------

TEST_F(ChatKeysTest, ConversationTakesTheWindowsGrowthTheInputKeepsItsHeight) {
  ChatDialog* chat = start_chat("bob");
  ASSERT_TRUE(pump_until([&] { return chat->IsShownOnScreen(); }));
  // Lets pending layout finish, so that the heights taken next are the settled ones.
  pump_events();
  const int list_height = chat->hist->GetSize().y;
  const int input_height = chat->input_ctrl->GetSize().y;
  EXPECT_GT(list_height, input_height * 2) << "the conversation takes most of the window";
  chat->SetSize(chat->GetSize() + wxSize(0, 200));
  // Of the 200 pixels added, at least 190 must go to the list, which leaves 10 for rounding in the
  // layout. The input's height below must stay exactly the same.
  EXPECT_TRUE(pump_until([&] { return chat->hist->GetSize().y >= list_height + 190; }))
      << chat->hist->GetSize().y << " from " << list_height;
  EXPECT_EQ(chat->input_ctrl->GetSize().y, input_height);
}

}  // namespace
}  // namespace zelvo::test
