// The history window and the search of every history, driven with the keys
// a user presses: Ctrl+H and the context menu of a chat window, the rows of
// the saved days, Ctrl+C, find, Escape, reading older days while moving up,
// and Ctrl+Shift+F in the main window with Enter on a result.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "gui/main/main_frame_fixture.h"
#include "gui/support/gui_test.h"
#include "settings/config_dir.h"
#include "ui/chat/chat_dialog.h"
#include "ui/chat/chat_find_rules.h"
#include "ui/chat/chat_log_rules.h"
#include "ui/history/history_rules.h"
#include "ui/history/history_window.h"
#include "ui/history/search_history_window.h"
#include "ui/main/main_frame.h"
#include "ui/report_list.h"

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using ui::HistoryWindow;

// Both stamps go into the day files through entry() and come back at the end of the expected rows,
// so writing and checking share one spelling. They need not agree with the date of the file they
// are written to.
constexpr const char* T1 = "Sunday, December 13th, 2026 at 9:00 AM";
constexpr const char* T2 = "Monday, December 14th, 2026 at 4:05 PM";

// The locker holds the clipboard until the function returns. When another program has it, or it
// holds no text, the result is a bracketed phrase that equals no row, so a caller polling with
// pump_until tries again.
wxString clipboard_text() {
  wxClipboardLocker locker;
  if (!locker) return "(clipboard not available)";
  wxTextDataObject data;
  return wxTheClipboard->GetData(data) ? data.GetText() : wxString("(no text)");
}

// row_text gives a row's three parts with tabs between them. A day row fills just the middle one,
// hence the leading and trailing tab in the expected texts.
std::vector<std::string> shown_rows(const ui::ReportList& list) {
  std::vector<std::string> rows;
  for (std::size_t row = 0; row < list.item_count(); ++row) rows.push_back(list.row_text(row).utf8_string());
  return rows;
}

class HistoryWindowTest : public MainFrameTest {
 protected:
  void SetUp() override {
    // The base goes first: load_contacts needs the frame it sets up. The contacts must be in the
    // list before start_chat can select one.
    MainFrameTest::SetUp();
    frame->load_contacts({contact("bob", true), contact("carl", true)});
  }
  void TearDown() override {
    // The home folder is one for the whole run, so day files left here would turn up in the next
    // test. A test that wrote none is fine: remove_all on a missing folder does nothing.
    fs::remove_all(chats());
    MainFrameTest::TearDown();
  }

  static fs::path chats() { return settings::get_home_dir() / "Documents" / "ZelvoMessenger" / "chats"; }
  // A day file as the chat window writes it (its own line ends).
  static void write_day(const std::string& contact, const std::string& date, const std::string& text) {
    fs::create_directories(chats() / contact);
    std::string file;
    // Each '\n' of the text becomes LOG_LINE_END in the file; the other characters pass unchanged.
    for (char c : text) c == '\n' ? file.append(ui::LOG_LINE_END) : file.append(1, c);
    // Binary mode keeps Windows from translating the line ends a second time. The stream is a
    // temporary, closed at the end of this statement, so the file is complete before a window
    // reads it.
    std::ofstream(chats() / contact / (date + ".txt"), std::ios::binary) << file;
  }
  static std::string entry(const char* time, const std::string& sender, const std::string& text) {
    // A text with a line break spreads the entry over two lines of the file: "two\n  lines" is
    // written that way and expected back as one row, with a pilcrow where the break and the indent
    // were.
    return "[" + std::string(time) + "] " + sender + ": " + text + "\n";
  }
  // bob's days: an unreadable one, then two with entries.
  static void write_bobs_days() {
    // The name is that of a day, so the day is listed, but reading it fails even for a user whom
    // file permissions would not stop.
    fs::create_directories(chats() / "bob" / "2026-12-12.txt");  // a folder in the file's place
    write_day("bob", "2026-12-13", entry(T1, "bob", "Tea at five?") + entry(T1, "alice", "yes"));
    write_day("bob", "2026-12-14", entry(T2, "bob", "two\n  lines") + entry(T2, "alice", "bye"));
    // The name is no date, and BOBS_ROWS has no row for it: the window must pass over such a file.
    write_day("bob", "notes", "not a day\n");
  }

  ui::ChatDialog* start_chat(const std::string& name) {
    // The event made below carries no name, so the contact has to be selected before on_send is
    // called.
    select(name);
    wxCommandEvent click;
    frame->on_send(click);
    return frame->get_chat(name);
  }
  std::vector<HistoryWindow*> history_windows() const {
    std::vector<HistoryWindow*> windows;
    // Destroy() on a top-level window is deferred, so a closed window can still be among the
    // children for a while; IsBeingDeleted() leaves it out.
    for (wxWindow* child : frame->GetChildren())
      if (auto* history = dynamic_cast<HistoryWindow*>(child); history && !history->IsBeingDeleted())
        windows.push_back(history);
    return windows;
  }
  HistoryWindow* history_window() const {
    // Two windows give null just as none does, so a test waiting for this pointer also fails when
    // a duplicate opens.
    const auto windows = history_windows();
    return windows.size() == 1 ? windows.front() : nullptr;
  }
  // The user in a window, with the focus on `control`: by clicking it, as
  // the window manager may refuse the focus to a window the program raises.
  static ::testing::AssertionResult focus_in(wxWindow* control) {
    wxWindow* window = wxGetTopLevelParent(control);
    window->Raise();
    if (!pump_until([&] { return window->IsShownOnScreen(); })) return ::testing::AssertionFailure() << "not shown";
    wxUIActionSimulator mouse;
    std::optional<std::chrono::steady_clock::time_point> clicked;
    // The result of this wait is dropped on purpose: the focus is looked at once more after it,
    // and that decides.
    pump_until([&] {
      if (wxWindow::FindFocus() == control) return true;
      const auto now = std::chrono::steady_clock::now();
      // The first round clicks at once, as `clicked` is still empty. Later rounds click again only
      // after 500 ms, which leaves the window manager time to act on the last click.
      if (!clicked || now - *clicked > std::chrono::milliseconds(500)) {
        window->Raise();
        control->SetFocus();
        const wxRect rect = control->GetScreenRect();
        // The point lies just inside the bottom right corner: for a control 300 wide and 200 high
        // at 0,0, GetRight() is 299 and GetBottom() 199, so the click lands at 294,194.
        mouse.MouseMove(rect.GetRight() - 5, rect.GetBottom() - 5);
        mouse.MouseClick();
        clicked = now;
      }
      return false;
    });
    if (wxWindow::FindFocus() == control) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the focus is not where the user clicked";
  }
};

// The tests below use these positions: row 3 is "Tea at five?", row 7 is "bye", the newest entry,
// and rows 0, 2 and 5 are the day rows.
const std::vector<std::string> BOBS_ROWS = {
    "\tSaturday, December 12th, 2026\t",
    "System\t" + ui::history_unreadable_text("2026-12-12", std::make_error_code(std::errc::is_a_directory).message()) +
        "\t",
    "\tSunday, December 13th, 2026\t",
    std::string("bob\tTea at five?\t") + T1,
    std::string("alice\tyes\t") + T1,
    "\tMonday, December 14th, 2026\t",
    std::string("bob\ttwo \xC2\xB6 lines\t") + T2,
    std::string("alice\tbye\t") + T2,
};

TEST_F(HistoryWindowTest, CtrlHOpensTheDaysOldestAtTheTopOnTheNewestEntry) {
  write_bobs_days();
  ui::ChatDialog* chat = start_chat("bob");
  ASSERT_TRUE(focus_in(chat->input_ctrl));
  wxUIActionSimulator keyboard;
  keyboard.Char('h', wxMOD_CONTROL);
  ASSERT_TRUE(pump_until([&] { return history_window() && history_window()->IsShownOnScreen(); }));
  // A weak reference, because the end of the test asks whether the window is still there: it turns
  // null on destruction where a plain pointer would dangle.
  wxWeakRef<HistoryWindow> history(history_window());
  EXPECT_EQ(history->GetTitle(), "History with bob");
  EXPECT_THAT(shown_rows(*history->list), ElementsAreArray(BOBS_ROWS));
  EXPECT_EQ(history->list->first_selected(), std::optional<std::size_t>(BOBS_ROWS.size() - 1));
  // The cell holds the short time while row_text of the same row ends with the full stamp, so the
  // two are checked apart.
  EXPECT_EQ(history->list->cell_text(BOBS_ROWS.size() - 1, 2), "4:05 PM") << "the time of day under its day's row";
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == history->list || history->list->HasFocus(); }));
  EXPECT_EQ(history->GetParent(), frame.get()) << "a child of the main window";

  // A second Ctrl+H brings the same window forward.
  ASSERT_TRUE(focus_in(chat->input_ctrl));
  keyboard.Char('h', wxMOD_CONTROL);
  EXPECT_TRUE(pump_until([&] { return history->IsActive(); }));
  EXPECT_EQ(history_windows().size(), 1u);

  // It stays when the chat window closes.
  chat->Close();
  // The chat window goes away with a delay; without this pause the check below could run before
  // its closing had any chance to take the history with it.
  settle(std::chrono::milliseconds(200));
  EXPECT_TRUE(history && history->IsShown());
}

TEST_F(HistoryWindowTest, ContextMenuOfTheConversationOpensTheHistory) {
  write_bobs_days();
  ui::ChatDialog* chat = start_chat("bob");
  // The conversation needs a row before the context menu is asked for from its list.
  chat->append("hello", "bob", "2026-12-14T16:05:00");
  ASSERT_TRUE(focus_in(chat->hist));
  // The menu runs a loop of its own: the keys that choose its item are
  // pressed from there, once it is on screen.
  bool menu_opened = false;
  chat->hist->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
    event.Skip();
    // Should another menu open event arrive, the keys must not be queued twice: the second pair
    // would go to whatever has the focus by then.
    if (menu_opened) return;
    menu_opened = true;
    wxTheApp->CallAfter([] {
      wxUIActionSimulator keys;
      // One Down and then Return: the choice depends on where the history item stands in the menu,
      // so moving the item means changing these keys.
      keys.Char(WXK_DOWN);
      keys.Char(WXK_RETURN);
    });
  });
  wxUIActionSimulator keyboard;
  keyboard.Char(WXK_F10, wxMOD_SHIFT);
  // The message tells a menu that never opened from one in which the keys chose something else.
  ASSERT_TRUE(pump_until([&] { return history_window() != nullptr; })) << "menu opened: " << menu_opened;
  EXPECT_EQ(history_window()->GetTitle(), "History with bob");
}

TEST_F(HistoryWindowTest, CopyFindAndEscape) {
  write_bobs_days();
  HistoryWindow* history = ui::show_history(frame, settings::get_home_dir(), "bob");
  ASSERT_TRUE(focus_in(history->list));
  wxUIActionSimulator keyboard;

  // Ctrl+C copies the selected row as the chat window's list does.
  history->list->select_row(3);
  keyboard.Char('c', wxMOD_CONTROL);
  EXPECT_TRUE(pump_until([&] { return clipboard_text() == wxString::FromUTF8(BOBS_ROWS[3]); })) << clipboard_text();

  // Find: the newest match first, F3 older, round, "No match".
  keyboard.Char('f', wxMOD_CONTROL);
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == history->find_ctrl; }));
  // Held in an optional so that each step can end one recorder and start another, with no lines
  // left over from the step before.
  std::optional<SpokenLines> spoken(std::in_place);
  keyboard.Text("e");  // "Tea at five?", "yes", "two lines", "bye", and the day rows
  ASSERT_TRUE(pump_until([&] { return history->find_ctrl->GetValue() == "e"; }));
  // Row 7, "bye", is the last row with an "e", so a search from the newest end stops there first.
  EXPECT_TRUE(pump_until([&] { return history->list->first_selected() == std::optional<std::size_t>(7); }));
  // ChangeValue sends no text event, so emptying the field starts no search of its own; the typing
  // that follows does.
  history->find_ctrl->ChangeValue("");
  keyboard.Text("tea");
  // Case is ignored: "tea" finds "Tea at five?" in row 3.
  EXPECT_TRUE(pump_until([&] { return history->list->first_selected() == std::optional<std::size_t>(3); }));
  spoken.reset();
  spoken.emplace();
  // Row 3 is the sole match, so F3 wraps round to the same row. The selection cannot show that,
  // which is why the spoken line is checked.
  keyboard.Char(WXK_F3);
  EXPECT_TRUE(pump_until([&] { return !spoken->lines().empty(); }));
  EXPECT_THAT(spoken->lines(), ElementsAre(ui::FIND_WRAPPED_LINE));
  EXPECT_EQ(history->list->first_selected(), std::optional<std::size_t>(3));

  spoken.reset();
  spoken.emplace();
  // Unlike ChangeValue, SetValue sends a text event, so the search runs as if the word had been
  // typed.
  history->find_ctrl->SetValue("coffee");
  EXPECT_TRUE(pump_until([&] { return history->find_status->GetLabel() == ui::FIND_NO_MATCH_TEXT; }));
  EXPECT_TRUE(pump_until([&] { return !spoken->lines().empty(); }));
  EXPECT_THAT(spoken->lines(), ElementsAre(ui::FIND_NO_MATCH_TEXT));
  // A search without a match leaves the selection where the last match put it.
  EXPECT_EQ(history->list->first_selected(), std::optional<std::size_t>(3));

  // Escape closes the field, then the window.
  wxWeakRef<HistoryWindow> alive(history);
  keyboard.Char(WXK_ESCAPE);
  EXPECT_TRUE(pump_until([&] { return !history->find_ctrl->IsShown(); }));
  EXPECT_TRUE(history->IsShown());
  ASSERT_TRUE(focus_in(history->list));
  keyboard.Char(WXK_ESCAPE);
  // The weak reference turns null when the window is destroyed, so a window that was merely hidden
  // would fail here.
  EXPECT_TRUE(pump_until([&] { return !alive; }));
}

TEST_F(HistoryWindowTest, NoSavedHistorySaysSo) {
  // No day was written for carl, and the notice stands in the middle column, as a day row's text
  // does.
  HistoryWindow* history = ui::show_history(frame, settings::get_home_dir(), "carl");
  EXPECT_THAT(shown_rows(*history->list), ElementsAre("\tNo saved history with carl.\t"));
}

TEST_F(HistoryWindowTest, OlderDaysAreReadAsTheUserMovesUp) {
  // 40 days of 10 entries: more than the window reads at first.
  for (int day = 1; day <= 40; ++day) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += entry(T1, "bob", "day " + std::to_string(day) + " entry " + std::to_string(i));
    char date[16];
    // Days 1 to 31 fall in October and the rest in November: day 31 gives 2026-10-31, day 32 gives
    // 2026-11-01 and day 40 gives 2026-11-09. The ten characters and the terminator fit the
    // buffer.
    std::snprintf(date, sizeof date, "2026-%02d-%02d", day <= 31 ? 10 : 11, day <= 31 ? day : day - 31);
    write_day("bob", date, text);
  }
  HistoryWindow* history = ui::show_history(frame, settings::get_home_dir(), "bob");
  // If the first read took in all the days, nothing below would test reading on demand.
  ASSERT_FALSE(history->all_read());
  const std::size_t first_rows = history->list->item_count();
  EXPECT_EQ(history->list->row_text(first_rows - 1), std::string("bob\tday 40 entry 9\t") + T1);

  ASSERT_TRUE(focus_in(history->list));
  // The wheel up at the top: older days above, the rows in view stay.
  history->list->show_row(0);
  ASSERT_TRUE(pump_until([&] { return history->list->top_row() == std::optional<std::size_t>(0); }));
  // The text is kept because the index will not do: rows added above push this row down.
  const wxString top_text = history->list->row_text(0);
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  // Rotation equal to delta is one notch, and a positive value is the wheel turned up.
  wheel.m_wheelRotation = 120;
  wheel.m_wheelDelta = 120;
  wheel.SetEventObject(history->list);
  // The event goes straight to the handlers, without the real pointer or its position having a
  // part in it.
  history->list->ProcessWindowEvent(wheel);
  ASSERT_TRUE(pump_until([&] { return history->list->item_count() > first_rows; }));
  EXPECT_TRUE(pump_until([&] {
    const auto top = history->list->top_row();
    return top && *top > 0 && history->list->row_text(*top) == top_text;
  })) << "top row now " << history->list->top_row().value_or(0);
  // The Up key below needs days that are still unread.
  ASSERT_FALSE(history->all_read());

  const std::size_t before_up = history->list->item_count();
  history->list->select_row(5);
  wxUIActionSimulator keyboard;
  keyboard.Char(WXK_UP);
  ASSERT_TRUE(pump_until([&] { return history->list->item_count() > before_up; }));
  // Leaves time for any further rows, so that `added` is taken from a list that has come to rest.
  settle(std::chrono::milliseconds(200));
  const std::size_t added = history->list->item_count() - before_up;
  // Up goes from row 5 to row 4, and the rows added above shift that one: with 22 added it is row
  // 26.
  EXPECT_TRUE(pump_until([&] { return history->list->first_selected() == std::optional<std::size_t>(4 + added); }))
      << "the selection moves up from its row; " << added << " rows added";

  keyboard.Char(WXK_HOME);
  ASSERT_TRUE(pump_until([&] { return history->all_read() && history->list->first_selected() == std::optional<std::size_t>(0); }));
  // Each day has one day row and ten entries, so 40 days make 440 rows.
  EXPECT_EQ(history->list->item_count(), 40u * 11);
  // The entries of this day all carry T1, a December stamp, so the date in the day row comes from
  // the file name.
  EXPECT_EQ(history->list->row_text(0), "\tThursday, October 1st, 2026\t");

  // A search result's entry, in a window that has not read its day yet.
  history->Destroy();
  // Lets the deferred deletion happen, so that show_history makes a new window instead of finding
  // the old one with all days read.
  pump_events();
  history = ui::show_history(frame, settings::get_home_dir(), "bob");
  // Entries are counted from 0 within their day, without the day row, so 4 is "entry 4".
  ASSERT_TRUE(history->select_entry("2026-10-02", 4));
  const auto selected = history->list->first_selected();
  ASSERT_TRUE(selected);
  EXPECT_EQ(history->list->row_text(*selected), std::string("bob\tday 2 entry 4\t") + T1);
  // The day's last entry is 9, so 10 is one past the end; the next line asks for a day that has no
  // file. Both must answer false.
  EXPECT_FALSE(history->select_entry("2026-10-02", 10));
  EXPECT_FALSE(history->select_entry("2025-01-01", 0));
}

TEST_F(HistoryWindowTest, CtrlShiftFSearchesEveryHistoryAndEnterOpensTheEntry) {
  write_bobs_days();
  // A later day than bob's and a different case: the results must come newest first and match
  // whatever the case.
  write_day("carl", "2026-12-15", entry(T2, "carl", "green TEA") + entry(T2, "alice", "ok"));
  ASSERT_TRUE(focus_in(frame->lv));
  wxUIActionSimulator keyboard;
  keyboard.Char('f', wxMOD_CONTROL | wxMOD_SHIFT);
  ui::SearchHistoryWindow* search = nullptr;
  ASSERT_TRUE(pump_until([&] {
    for (wxWindow* child : frame->GetChildren())
      if (auto* window = dynamic_cast<ui::SearchHistoryWindow*>(child)) search = window;
    return search && wxWindow::FindFocus() == search->query_ctrl;
  }));
  EXPECT_EQ(search->GetTitle(), ui::SEARCH_HISTORY_TITLE);
  keyboard.Text("tea");
  keyboard.Char(WXK_RETURN);
  // The row count alone could be right while the search is still at work, before its status text
  // is final.
  ASSERT_TRUE(pump_until([&] { return search->results->item_count() == 2 && !search->searching(); }));
  EXPECT_THAT(shown_rows(*search->results),
              ElementsAre(std::string("carl\t") + T2 + "\tcarl: green TEA", std::string("bob\t") + T1 + "\tbob: Tea at five?"));
  EXPECT_EQ(search->status->GetLabel(), "2 entries found");

  ASSERT_TRUE(focus_in(search->results));
  search->results->select_row(1);
  keyboard.Char(WXK_RETURN);
  ASSERT_TRUE(pump_until([&] { return history_window() != nullptr; }));
  HistoryWindow* history = history_window();
  EXPECT_EQ(history->GetTitle(), "History with bob");
  // Result row 1 is bob's entry, and its place among all his rows is 3, as in BOBS_ROWS.
  EXPECT_EQ(history->list->first_selected(), std::optional<std::size_t>(3));
}

}  // namespace
}  // namespace zelvo::test
