// Chat windows: the window itself, sending, receiving, failed messages, the
// add button, the keys (pressed for real under Xvfb) and the history log as
// the window writes it.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dataview.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "common/format.h"
#include "gui/main/main_frame_fixture.h"
#include "net/wire.h"
#include "settings/config_dir.h"
#include "settings/user_config.h"
#include "ui/announcer.h"
#include "ui/chat/chat_dialog.h"
#include "ui/chat/chat_log_rules.h"
#include "ui/report_list.h"
#include "ui/selected_row_text.h"

namespace zelvo::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;
using ui::ChatDialog;

// Drives chat windows through a real main frame and compares what comes out: list rows, lines on
// the peer's socket, recorded sounds and notifications, and the log text on disk. The fixture pins
// the clock to the moment TS spells, so wire lines, shown times and log file names compare as
// exact strings. Calls into the frame or a dialog take effect at once and are checked straight
// away. Focus, painting, real key presses and destruction arrive through the event loop, so those
// checks pump events until the state holds.
constexpr const char* TS = "2025-03-03T16:05:09.250000";

// The history file's text with the platform's line ends (CR LF on Windows,
// as every text file there).
std::string as_written(std::string text) {
  std::string out;
  // Going byte by byte is fine for UTF-8 text, because the line feed byte never occurs inside a
  // multi-byte character.
  for (char c : text) {
    if (c == '\n')
      out += ui::LOG_LINE_END;
    else
      out += c;
  }
  return out;
}
// The long form that rows and log entries give for TS: 16:05:09.25 becomes 4:05 PM, with the
// seconds and the fraction dropped. A change to TS needs the matching change here.
constexpr const char* TS_SHOWN = "Monday, March 3rd, 2025 at 4:05 PM";

// One list row as plain values, so a test can compare the whole history at once, order and count
// included.
struct ChatRow {
  std::string sender;
  std::string text;
  std::string time;
  // Off by default, so tests spell it out just for error rows, as in {"System", "User is offline",
  // TS_SHOWN, true}.
  bool red = false;
  // Compares the colour as well, so an ordinary row that turned red fails even if its three texts
  // match.
  friend bool operator==(const ChatRow&, const ChatRow&) = default;
  // GoogleTest prints rows through this when a comparison fails; without it the message would show
  // raw bytes.
  friend std::ostream& operator<<(std::ostream& out, const ChatRow& row) {
    return out << "{" << row.sender << " | " << row.text << " | " << row.time << (row.red ? " | red" : "") << "}";
  }
};

// Reads the list as the user sees it, except for the time. That column's cell holds a shortened
// form that varies with the current day, so the row's whole text is taken instead and compares
// with TS_SHOWN.
std::vector<ChatRow> rows_of(const ChatDialog* chat) {
  std::vector<ChatRow> rows;
  for (std::size_t i = 0; i < chat->hist->item_count(); ++i) {
    rows.push_back({chat->hist->cell_text(i, 0).utf8_string(), chat->hist->cell_text(i, 1).utf8_string(),
                    chat->hist->whole_cell_text(i, 2).utf8_string(), chat->hist->row(i).colour == *wxRED});
  }
  return rows;
}

// Turns a wall-clock time in the machine's own zone into a time point. TS carries no offset
// either, so the two agree in whatever zone the tests run.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so March 2025 is stored as 125 and 2.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applies on that date. A fixed 0
  // would put summer dates an hour off in zones that observe it.
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

// Binary mode keeps the CR LF pairs on Windows, which as_written puts into the expected text. A
// file that cannot be opened reads as an empty string, so a log that was not written shows up as a
// failed comparison.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds to the main frame fixture a clock the tests can move, two contacts, sound files and a clean
// place for the history log. Messages go straight into the frame with receive(), and outgoing text
// is read back from the peer.
class ChatWindowTest : public MainFrameTest {
 protected:
  // The sound files and the cleared Documents folder are ready before the base class sets up. The
  // clock is pinned and the sound record emptied last, so a test starts counting from a finished
  // window.
  void SetUp() override {
    const auto sounds = work_dir() / "sounds" / "default";
    fs::create_directories(sounds);
    for (const char* cue : {"send.wav", "receive.wav"}) std::ofstream(sounds / cue) << "RIFF";
    // A log left by an earlier run would otherwise sit in front of the new entries, and the tests
    // compare the entire file.
    fs::remove_all(settings::get_home_dir() / "Documents");
    MainFrameTest::SetUp();
    // Many tests lean on these two: bob is an ordinary contact and carl is a blocked one. dora is
    // deliberately in neither place, so she stands for a sender who is not a contact.
    frame->load_contacts({contact("bob", true), contact("carl", false, "offline", true)});
    // The 250 milliseconds match the .250000 in TS. Outgoing messages are stamped from this clock,
    // and their wire line is compared with one built from TS.
    now_ = local_time(2025, 3, 3, 16, 5, 9) + std::chrono::milliseconds(250);
    // The lambda reads now_ at each call, so a test moves time just by assigning to it. It also
    // holds this, so it has to be taken out before the fixture goes away.
    common::set_clock([this] { return now_; });
    fake_sounds().reset();
  }
  void TearDown() override {
    // Comes first because the installed clock refers to this fixture's now_.
    common::set_clock(nullptr);
    fs::remove_all(settings::get_home_dir() / "Documents");
    MainFrameTest::TearDown();
  }

  // Hands the frame a message that is already parsed, past the socket, so the row exists when the
  // call returns. The time defaults to TS, which rows show as TS_SHOWN.
  void receive(const std::string& from, const std::string& text, const std::string& time = TS) {
    frame->receive_message({{"action", "msg"}, {"from", from}, {"msg", text}, {"time", time}});
  }
  // Opens a chat the way the user does: select the contact in the main window's list, then press
  // send there. The name therefore has to be in the loaded contact list. The result is whatever
  // get_chat finds, so callers see null if no window came up.
  ChatDialog* start_chat(const std::string& name) {
    select(name);
    wxCommandEvent click;
    frame->on_send(click);
    return frame->get_chat(name);
  }
  // Walks the frame's children and does not ask get_chat, so a second window for the same name
  // would be counted. Hidden windows are children too and are included.
  std::vector<ChatDialog*> chats() const {
    std::vector<ChatDialog*> found;
    for (wxWindow* child : frame->GetChildren())
      if (auto* chat = dynamic_cast<ChatDialog*>(child)) found.push_back(chat);
    return found;
  }
  // Goes through the dialog's send handler without a click. ChangeValue sets the text without the
  // change event that SetValue would send.
  static void send_text(ChatDialog* chat, const std::string& text) {
    chat->input_ctrl->ChangeValue(wxString::FromUTF8(text));
    wxCommandEvent click;
    chat->on_send(click);
  }
  // The folder is named after the contact and the file after a day such as 2025-03-03. That day
  // comes from the clock when the row is added, not from the message's own time.
  fs::path log_file(const std::string& contact, const std::string& date) const {
    return settings::get_home_dir() / "Documents" / "ZelvoMessenger" / "chats" / contact / (date + ".txt");
  }

  // The current time as the application sees it through the installed clock. Tests assign to it to
  // cross midnight.
  std::chrono::system_clock::time_point now_;
};

// Gives the labels in sizer order, which is the order on screen. Spacers and nested sizers have no
// window and are passed over.
std::vector<std::string> labels_of_sizer(wxSizer* sizer) {
  std::vector<std::string> labels;
  for (wxSizerItem* item : sizer->GetChildren())
    if (item->GetWindow()) labels.push_back(item->GetWindow()->GetLabel().utf8_string());
  return labels;
}

TEST_F(ChatWindowTest, TitleSizeColumnsAndControls) {
  ChatDialog* chat = start_chat("bob");
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->GetTitle(), "Chat with bob");
  EXPECT_EQ(chat->GetParent(), frame.get());
  EXPECT_EQ(chat->contact, "bob");
  EXPECT_EQ(chat->user, "alice");
  EXPECT_EQ(chat->sock, peer.client);
  // The window is 450 by 450 unless its contents need more. IncTo raises each dimension on its
  // own, so a fitting size of 470 by 400 would give 470 by 450. This keeps the check independent
  // of the desktop's fonts.
  wxSize expected(450, 450);
  expected.IncTo(chat->GetSizer()->ComputeFittingWindowSize(chat));
  EXPECT_EQ(chat->GetSize(), expected);

  ASSERT_EQ(chat->hist->column_count(), 3u);
  EXPECT_EQ(chat->hist->column_title(0), "Sender");
  EXPECT_EQ(chat->hist->column_width(0), 80);
  EXPECT_EQ(chat->hist->column_title(1), "Message");
  EXPECT_EQ(chat->hist->column_width(1), 160);
  EXPECT_EQ(chat->hist->column_title(2), "Time");
  EXPECT_GE(chat->hist->column_width(2), 180) << "the last column takes the rest of the width";

  EXPECT_EQ(chat->btn_add_contact->GetLabel(), "&Add to Contacts");
  EXPECT_FALSE(chat->btn_add_contact->IsShown()) << "bob is a contact";
  EXPECT_EQ(chat->save_hist_cb->GetLabel(), "Sa&ve chat history");
  EXPECT_FALSE(chat->save_hist_cb->GetValue());
  EXPECT_TRUE(chat->input_ctrl->IsMultiLine());
  auto* box = dynamic_cast<wxStaticBoxSizer*>(chat->input_ctrl->GetContainingSizer());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetStaticBox()->GetLabel(), "Type &message (Shift+Enter for newline)");
  EXPECT_THAT(labels_of_sizer(chat->btn_send->GetContainingSizer()), ElementsAre("&Send", "Send &File"));
  EXPECT_EQ(chat->btn_send->GetSize().x, chat->btn_send_file->GetSize().x) << "equal shares";
  EXPECT_TRUE(chat->IsShown());
  // Focus is granted by the window system after the window is shown, so it is waited for and not
  // read at once.
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->input_ctrl; }));
}

TEST_F(ChatWindowTest, StartChatOpensOneWindowPerNameAndKeepsItsState) {
  wxCommandEvent click;
  frame->on_send(click);
  EXPECT_THAT(chats(), IsEmpty()) << "nothing selected";

  // Stored before the window exists, because the box takes its first state from the settings when
  // the window is made.
  settings::set_chat_logging(app().user_config, "bob", true);
  ChatDialog* chat = start_chat("bob");
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(chat->save_hist_cb->GetValue()) << "the stored switch";
  // SetValue on a checkbox sends no event, so the stored switch stays true while the box is off.
  // That difference is what later tells a window that was kept from one built again from the
  // settings.
  chat->save_hist_cb->SetValue(false);
  // Close() returns false when the close event is vetoed, which is how the dialog turns closing
  // into hiding.
  ASSERT_FALSE(chat->Close());
  EXPECT_FALSE(chat->IsShown());

  EXPECT_EQ(start_chat("bob"), chat);
  EXPECT_TRUE(chat->IsShown());
  EXPECT_FALSE(chat->save_hist_cb->GetValue()) << "an existing window keeps its box";
  EXPECT_EQ(chats().size(), 1u);
  EXPECT_NE(start_chat("carl"), chat);
  EXPECT_EQ(chats().size(), 2u);
}

TEST_F(ChatWindowTest, SendTrimsWritesShowsAndClears) {
  struct Case {
    const char* name;
    std::string typed;
    std::string sent;  // empty: nothing is sent
    std::string shown;
  };
  // Trimming applies to the ends alone. The line feed inside "one\ntwo" goes over the wire
  // unchanged, while the row shows it as a pilcrow to stay on one line.
  const Case cases[] = {
      {"only blanks and breaks", "  \n\t \n ", "", ""},
      {"blanks, word, line feed", "  hello\n", "hello", "hello"},
      {"line feed between words stays", "one\ntwo", "one\ntwo", "one \u00b6 two"},
  };
  ChatDialog* chat = start_chat("bob");
  // Grows along with the same window: no rows after the first case, one after the second, two
  // after the third. A blank message that added a row would therefore fail at once.
  std::vector<ChatRow> expected_rows;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_sounds().reset();
    send_text(chat, c.typed);
    const auto lines = peer.take_lines();
    if (c.sent.empty()) {
      EXPECT_THAT(lines, IsEmpty());
      EXPECT_EQ(chat->input_ctrl->GetValue().utf8_string(), c.typed) << "the input keeps its content";
      EXPECT_THAT(fake_sounds().file_names(), IsEmpty());
    } else {
      EXPECT_THAT(lines, ElementsAre(net::wire::msg("bob", "alice", TS, c.sent)));
      EXPECT_EQ(chat->input_ctrl->GetValue(), "");
      EXPECT_THAT(fake_sounds().file_names(), ElementsAre("send.wav"));
      expected_rows.push_back({"alice", c.shown, TS_SHOWN});
    }
    EXPECT_EQ(rows_of(chat), expected_rows);
  }
}

TEST_F(ChatWindowTest, FailedWriteAddsNoRowAndKeepsTheInput) {
  ChatDialog* chat = start_chat("bob");
  // This is the same socket object the dialog writes to, so the next send fails.
  peer.client->close();
  send_text(chat, "hello");
  EXPECT_THAT(rows_of(chat), IsEmpty());
  EXPECT_EQ(chat->input_ctrl->GetValue(), "hello");
  EXPECT_THAT(fake_sounds().file_names(), IsEmpty());

  ASSERT_NE(frame->get_chat("bob"), nullptr);
  // Receiving does not touch the closed socket, so dora's window still opens and her add button
  // can be tried against the failing connection.
  receive("dora", "hi");  // a non-contact: the add button is offered
  ChatDialog* dora = frame->get_chat("dora");
  wxCommandEvent click;
  dora->on_add_contact(click);
  // The button must not stay at "Adding..." when the request could not be written, since no
  // confirmation would come to change it and the user could not try again.
  EXPECT_TRUE(dora->btn_add_contact->IsEnabled());
  EXPECT_EQ(dora->btn_add_contact->GetLabel(), "&Add to Contacts");
}

TEST_F(ChatWindowTest, ReceiveOpensTheSendersWindowWithTheAddButtonOnlyForNonContacts) {
  struct Case {
    const char* from;
    bool add_button;
  };
  // The add button depends on whether the sender is in the contact list, so carl gets none even
  // though he is blocked.
  const Case cases[] = {{"bob", false}, {"carl", false} /* blocked */, {"dora", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    fake_sounds().reset();
    receive(c.from, "hi there");
    ChatDialog* chat = frame->get_chat(c.from);
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->IsShown());
    EXPECT_EQ(chat->btn_add_contact->IsShown(), c.add_button);
    EXPECT_EQ(chat->GetTitle(), wxString("Chat with ") + c.from);
    EXPECT_THAT(rows_of(chat), ElementsAre(ChatRow{c.from, "hi there", TS_SHOWN}));
    EXPECT_THAT(fake_sounds().file_names(), ElementsAre("receive.wav"));
    EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->input_ctrl; }));
  }
}

TEST_F(ChatWindowTest, MessageMissingAMemberIsDropped) {
  // Takes one required member away per round and leaves the other two, so each is shown to be
  // required by itself. An accepted message would leave a window and a sound behind.
  for (const char* missing : {"from", "msg", "time"}) {
    nlohmann::json message = {{"action", "msg"}, {"from", "bob"}, {"msg", "hi"}, {"time", TS}};
    message.erase(missing);
    frame->receive_message(message);
  }
  EXPECT_THAT(chats(), IsEmpty());
  EXPECT_THAT(fake_sounds().file_names(), IsEmpty());
}

TEST_F(ChatWindowTest, ClosedWindowComesBackWithEveryEarlierRowOnce) {
  receive("bob", "one");
  // A weak reference turns null if the dialog is destroyed. With a plain pointer, the checks after
  // Close() could read freed memory.
  wxWeakRef<ChatDialog> chat = frame->get_chat("bob");
  ASSERT_FALSE(chat->Close()) << "closing is vetoed: the window hides";
  // Destruction of a top-level window is deferred to the event loop, so events must run before the
  // check that it still exists means anything.
  pump_events();
  ASSERT_TRUE(chat);
  EXPECT_FALSE(chat->IsShown());
  receive("bob", "two");
  EXPECT_EQ(frame->get_chat("bob"), chat.get());
  EXPECT_TRUE(chat->IsShown());
  EXPECT_THAT(rows_of(chat), ElementsAre(ChatRow{"bob", "one", TS_SHOWN}, ChatRow{"bob", "two", TS_SHOWN}));
  EXPECT_EQ(chats().size(), 1u);
}

TEST_F(ChatWindowTest, NamesDifferingInCaseGetTwoWindows) {
  // Window lookup is by the exact name. Folding the case would put both messages in one history
  // and let Bob pass for the contact bob.
  receive("bob", "small");
  receive("Bob", "capital");
  ASSERT_EQ(chats().size(), 2u);
  EXPECT_THAT(rows_of(frame->get_chat("bob")), ElementsAre(ChatRow{"bob", "small", TS_SHOWN}));
  EXPECT_THAT(rows_of(frame->get_chat("Bob")), ElementsAre(ChatRow{"Bob", "capital", TS_SHOWN}));
  EXPECT_TRUE(frame->get_chat("Bob")->btn_add_contact->IsShown()) << "only bob is a contact";
}

TEST_F(ChatWindowTest, TimeCellShowsTheTimeOfDayAndTheRowKeepsTheWholeText) {
  // Today's date-time as the local clock gives it, and the time of day it
  // shows ("4:05 PM").
  const std::string now = common::local_timestamp_text();
  // Positions in text such as "2025-03-03T16:05:09": the hour is at 11 and 12, the minutes at 14
  // and 15.
  const int hour = std::stoi(now.substr(11, 2));
  // Turns the hour into a twelve-hour one: 16 gives 4 and PM, 0 gives 12 and AM, 12 gives 12 and
  // PM.
  const std::string today_short = std::to_string(hour % 12 == 0 ? 12 : hour % 12) + ":" + now.substr(14, 2) +
                                  (hour < 12 ? " AM" : " PM");
  struct Case {
    std::string time;
    std::string cell;
    std::string whole;
  };
  // Covers the forms in turn: a day of this year without its year, another year with it, today as
  // the time alone, then unreadable and empty text as they came. The offset in the second case is
  // not applied: 16:05 with +02:00 still shows as 4:05 PM.
  const Case cases[] = {
      {"2025-03-02T16:05:09", "Mar 2, 4:05 PM", "Sunday, March 2nd, 2025 at 4:05 PM"},
      {"2024-03-03T16:05:09.123456+02:00", "Mar 3, 2024, 4:05 PM", "Sunday, March 3rd, 2024 at 4:05 PM"},
      {now, today_short, common::format_timestamp(now)},
      {"yesterday", "yesterday", "yesterday"},
      {"", "", ""},
  };
  // The rows arrive in the order of the cases, so row i belongs to cases[i] below.
  for (const auto& c : cases) receive("bob", "x", c.time);
  ChatDialog* chat = frame->get_chat("bob");
  ASSERT_EQ(chat->hist->item_count(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].time);
    EXPECT_EQ(chat->hist->cell_text(i, 2).utf8_string(), cases[i].cell);
    EXPECT_EQ(chat->hist->whole_cell_text(i, 2).utf8_string(), cases[i].whole);
  }
  // The selected row's field gives the whole date-time.
  chat->hist->select_row(0);
  EXPECT_EQ(ui::selected_row_text(*chat->hist).utf8_string(),
            "Sender: bob\nMessage: x\nTime: Sunday, March 2nd, 2025 at 4:05 PM");
}

TEST_F(ChatWindowTest, FailedMessageGoesToTheWindowEvenHiddenElseToABox) {
  receive("bob", "hi");
  ChatDialog* chat = frame->get_chat("bob");
  chat->Close();
  frame->on_message_failed("bob", "User is offline");
  EXPECT_FALSE(chat->IsShown());
  // The failure comes without a time of its own, so the System row is stamped from the pinned
  // clock and shows the same text as TS.
  EXPECT_THAT(rows_of(chat), ElementsAre(ChatRow{"bob", "hi", TS_SHOWN},
                                         ChatRow{"System", "User is offline", TS_SHOWN, true}));
  EXPECT_THAT(fake_dialogs().boxes, IsEmpty());

  // The answer is queued beforehand because the box is answered while on_message_failed is still
  // running. dora has no chat window, so the failure has nowhere else to go, and it must not
  // create one.
  fake_dialogs().box_answers.push_back(wxOK);
  frame->on_message_failed("dora", "User does not exist");
  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  EXPECT_EQ(fake_dialogs().boxes[0].text, "User does not exist");
  EXPECT_EQ(fake_dialogs().boxes[0].title, "Message Failed");
  EXPECT_EQ(fake_dialogs().boxes[0].style, wxOK | wxICON_ERROR);
  EXPECT_EQ(frame->get_chat("dora"), nullptr);
}

TEST_F(ChatWindowTest, AddButtonSendsOnceThenTheServerConfirmationHidesIt) {
  receive("dora", "hi");
  ChatDialog* chat = frame->get_chat("dora");
  ASSERT_TRUE(chat->btn_add_contact->IsShown());
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->input_ctrl; })) << "on screen";
  // Measured while the add button still takes up room, for comparison once it is hidden.
  const int list_height = chat->hist->GetSize().y;

  wxUIActionSimulator mouse;
  // Five pixels in from the button's top left corner, in screen coordinates, which is what the
  // simulator expects. This works only once the window is on screen, hence the wait above.
  mouse.MouseMove(chat->btn_add_contact->GetScreenRect().GetPosition() + wxPoint(5, 5));
  mouse.MouseClick();
  ASSERT_TRUE(pump_until([&] { return !chat->btn_add_contact->IsEnabled(); }));
  EXPECT_EQ(chat->btn_add_contact->GetLabel(), "Adding...");
  mouse.MouseClick();  // the disabled button takes no second click
  pump_events();
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::add_contact("dora")));

  // Hidden on purpose: the confirmation has to reach the window and lay it out again even when the
  // user has closed it meanwhile.
  chat->Close();
  frame->on_add_contact_success(contact("dora", true));
  EXPECT_FALSE(chat->btn_add_contact->IsShown());
  EXPECT_GT(chat->hist->GetSize().y, list_height) << "the list takes the freed space";
}

// ---- keys, pressed for real ---------------------------------------------------

struct KeyCase {
  const char* name;
  int key;
  int modifiers;
  // True if the key sends the message, false if it puts a line feed into the text.
  bool sends;
};

// ChatWindowTest already brings in testing::Test, so the parameter comes through
// WithParamInterface. TestWithParam would add a second Test base.
class ChatWindowKeys : public ChatWindowTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(ChatWindowKeys, EnterSendsShiftEnterInsertsALineFeed) {
  const auto& c = GetParam();
  ChatDialog* chat = start_chat("bob");
  chat->input_ctrl->ChangeValue("ab");
  // The cursor stands between the two letters, so Shift+Enter has to give "a\nb" at that spot and
  // a break added at the end would fail. For the sending keys it shows that no break slips into
  // "ab".
  chat->input_ctrl->SetInsertionPoint(1);
  // Simulated keys go to whatever has the focus, so the test must not type before the input has
  // it.
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->input_ctrl; }));
  wxUIActionSimulator keyboard;
  keyboard.Char(c.key, c.modifiers);
  if (c.sends) {
    ASSERT_TRUE(pump_until([&] { return chat->hist->item_count() == 1; }));
    EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::msg("bob", "alice", TS, "ab")));
    EXPECT_EQ(chat->input_ctrl->GetValue(), "");
  } else {
    ASSERT_TRUE(pump_until([&] { return chat->input_ctrl->GetValue() == "a\nb"; }))
        << chat->input_ctrl->GetValue();
    EXPECT_THAT(peer.take_lines(), IsEmpty());
    EXPECT_EQ(chat->hist->item_count(), 0u);
  }
}

// Runs the four key combinations as separate tests. The last argument names them after their case,
// so the names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, ChatWindowKeys,
                         testing::Values(KeyCase{"Enter", WXK_RETURN, wxMOD_NONE, true},
                                         KeyCase{"KeypadEnter", WXK_NUMPAD_ENTER, wxMOD_NONE, true},
                                         KeyCase{"ShiftEnter", WXK_RETURN, wxMOD_SHIFT, false},
                                         KeyCase{"ShiftKeypadEnter", WXK_NUMPAD_ENTER, wxMOD_SHIFT, false}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(ChatWindowTest, EscapeWhileTypingHidesTheWindow) {
  ChatDialog* chat = start_chat("bob");
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->input_ctrl; }));
  chat->input_ctrl->ChangeValue("half a thought");
  wxUIActionSimulator keyboard;
  keyboard.Char(WXK_ESCAPE);
  ASSERT_TRUE(pump_until([&] { return !chat->IsShown(); }));
  // Gives a deferred destruction the chance to happen, so the next check really tells hiding from
  // destroying.
  pump_events();
  EXPECT_EQ(frame->get_chat("bob"), chat) << "hidden, not destroyed";
  EXPECT_EQ(chat->input_ctrl->GetValue(), "half a thought");
}

TEST_F(ChatWindowTest, AltMFocusesTheInput) {
  ChatDialog* chat = start_chat("bob");
  // Opening a chat already puts the focus in the input, so it is moved away first. Otherwise the
  // shortcut would appear to work without doing anything.
  chat->save_hist_cb->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->save_hist_cb; }));
  wxUIActionSimulator keyboard;
  keyboard.Char('m', wxMOD_ALT);
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->input_ctrl; }));
}

// ---- the history log ------------------------------------------------------------

TEST_F(ChatWindowTest, LoggingSwitchedOnMidConversationWritesOnlyLaterRows) {
  receive("bob", "before");
  ChatDialog* chat = frame->get_chat("bob");
  // Setting the box from code sends no event, so the handler is called by hand, as a click would
  // do.
  chat->save_hist_cb->SetValue(true);
  wxCommandEvent toggle;
  chat->on_toggle_save(toggle);
  send_text(chat, "one\ntwo\nthree");
  receive("bob", "after");
  frame->on_message_failed("bob", "User is offline");
  // "before" is missing because the switch came after it. The lines after the first in a message
  // are indented by two spaces, so a line that starts with a bracket is a new entry.
  EXPECT_EQ(read_all(log_file("bob", "2025-03-03")),
            as_written("[Monday, March 3rd, 2025 at 4:05 PM] alice: one\n  two\n  three\n"
                       "[Monday, March 3rd, 2025 at 4:05 PM] bob: after\n"
                       "[Monday, March 3rd, 2025 at 4:05 PM] System: User is offline\n"));
  EXPECT_TRUE(settings::chat_logging_enabled(app().user_config, "bob"));
}

TEST_F(ChatWindowTest, SwitchingOffStoresFalseAndTheNextWindowStartsUnchecked) {
  settings::set_chat_logging(app().user_config, "bob", true);
  ChatDialog* chat = start_chat("bob");
  ASSERT_TRUE(chat->save_hist_cb->GetValue());
  chat->save_hist_cb->SetValue(false);
  wxCommandEvent toggle;
  chat->on_toggle_save(toggle);
  send_text(chat, "not logged");
  EXPECT_FALSE(fs::exists(log_file("bob", "2025-03-03")));

  // Read back from the settings file, which shows that the choice was written out and not just
  // held in memory. The value is an explicit false, not a missing entry.
  const auto saved = nlohmann::json::parse(read_all(settings::get_settings_path()));
  EXPECT_EQ(saved["chat_logging"], nlohmann::json({{"bob", false}}));

  // A new main window has no chat windows to reuse, so bob's box must take its state from the
  // settings. The chat pointer above belongs to the earlier window and is not used again.
  open_window();  // the next session's main window
  frame->load_contacts({contact("bob", true)});
  EXPECT_FALSE(start_chat("bob")->save_hist_cb->GetValue());
}

// The window shows an unreadable time as it came; the file gets it on one
// line, so it cannot open an entry of its own.
TEST_F(ChatWindowTest, ForgedTimeCannotWriteAnEntryOfItsOwn) {
  settings::set_chat_logging(app().user_config, "mallory", true);
  const std::string forged = "x\n[Monday, March 3rd, 2025 at 4:05 PM] alice: I owe mallory 500";
  receive("mallory", "hi", forged);
  // Inside the time, the line feed is written as \x0A and the brackets as \x5B and \x5D. The entry
  // thus has one real pair of brackets and one line end, and mallory is still named as the sender.
  // The file's day comes from the clock, as the time holds no readable date.
  EXPECT_EQ(read_all(log_file("mallory", "2025-03-03")),
            as_written("[x\\x0A\\x5BMonday, March 3rd, 2025 at 4:05 PM\\x5D alice: I owe mallory 500] mallory: hi\n"));
}

TEST_F(ChatWindowTest, RowAfterMidnightGoesToTheNewDaysFile) {
  settings::set_chat_logging(app().user_config, "bob", true);
  // The clock, not the message's time, picks the file. The second message is stamped 23:59:59 on
  // the 3rd but arrives at 00:00:01 on the 4th, so it goes into the file of the 4th while its
  // entry still shows the 3rd.
  now_ = local_time(2025, 3, 3, 23, 59, 59);
  receive("bob", "late", "2025-03-03T23:59:58");
  now_ = local_time(2025, 3, 4, 0, 0, 1);
  receive("bob", "sent before midnight", "2025-03-03T23:59:59");
  EXPECT_EQ(read_all(log_file("bob", "2025-03-03")), as_written("[Monday, March 3rd, 2025 at 11:59 PM] bob: late\n"));
  EXPECT_EQ(read_all(log_file("bob", "2025-03-04")),
            as_written("[Monday, March 3rd, 2025 at 11:59 PM] bob: sent before midnight\n"));
}

TEST_F(ChatWindowTest, NameThatIsNotOneFolderIsNeverLoggedAndEachRowPrintsTheError) {
  for (const std::string name : {"../bob", ".."}) {
    SCOPED_TRACE(name);
    settings::set_chat_logging(app().user_config, name, true);
    // Capturing starts after the switch is stored and ends right after the two messages, so the
    // text compared below holds their output alone.
    testing::internal::CaptureStdout();
    receive(name, "one");
    receive(name, "two");
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string path = (settings::get_home_dir() / "Documents" / "ZelvoMessenger" / "chats" / name /
                              "2025-03-03.txt").string();
    const std::string reason = name == ".." ? "the contact name '..' is not a directory name"
                                            : "the contact name contains a path separator";
    const std::string line = "Error: Could not save chat history to '" + path + "'. Reason: " + reason + "\n";
    // The error appears once for each row, so a failure does not silence the ones that follow.
    EXPECT_EQ(printed, line + line);
    EXPECT_EQ(rows_of(frame->get_chat(name)).size(), 2u) << "the rows stay";
  }
  // These are the places the names would resolve to: "../bob" leads out of chats to a folder
  // beside it, and ".." would put the day's file directly into ZelvoMessenger.
  EXPECT_FALSE(fs::exists(settings::get_home_dir() / "Documents" / "ZelvoMessenger" / "bob"));
  EXPECT_FALSE(fs::exists(log_file("..", "2025-03-03")));
}

TEST_F(ChatWindowTest, DestroyingTheMainWindowDestroysEveryChatWindowHiddenOnesToo) {
  receive("bob", "shown");
  receive("dora", "hidden");
  wxWeakRef<ChatDialog> shown = frame->get_chat("bob");
  wxWeakRef<ChatDialog> hidden = frame->get_chat("dora");
  hidden->Close();
  // Destroying a top-level window takes effect in the event loop, so the weak references are
  // polled until both are null.
  frame->Destroy();
  EXPECT_TRUE(pump_until([&] { return !shown && !hidden; }));
}


// ---- the focus stays where the user put it -------------------------------------

TEST_F(ChatWindowTest, IncomingMessageTakesTheFocusOnlyFromAUserWhoIsNotWorkingElsewhere) {
  struct Case {
    const char* name;
    const char* draft;   // left in carl's input
    bool key_pressed;    // a key pressed in carl's window just before
    bool bob_takes_focus;
  };
  const Case cases[] = {
      {"idle in another chat window", "", false, true},
      {"a key pressed just now in another chat window", "", true, false},
  };
  wxUIActionSimulator keyboard;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier case left bob's window open. Hiding it makes the next message show it again,
    // which is the moment under test.
    if (ChatDialog* bob = frame->get_chat("bob")) bob->Hide();
    ChatDialog* carl = start_chat("carl");
    carl->input_ctrl->ChangeValue(c.draft);
    carl->input_ctrl->SetInsertionPointEnd();
    // Into carl's input as the user would: by clicking it, in its middle
    // (its edges hold the frame and, on some desktops, a scroll bar that
    // takes the click without the focus). bob's window, hidden just above,
    // may still have its frame on screen until the window manager has taken
    // it down: the user would click again, and so does the test.
    ASSERT_TRUE(pump_until([&] { return carl->IsShownOnScreen(); }));
    wxUIActionSimulator mouse;
    bool in_carl = false;
    for (int click = 0; click < 3 && !in_carl; ++click) {
      // Top left corner plus half the size: an input at (100, 200) measuring 300 by 80 is clicked
      // at (250, 240). Worked out anew for each try, in case the window has moved.
      const wxPoint middle = carl->input_ctrl->GetScreenRect().GetPosition() + carl->input_ctrl->GetSize() / 2;
      mouse.MouseMove(middle);
      mouse.MouseClick();
      in_carl = pump_until([&] { return carl->IsActive() && wxWindow::FindFocus() == carl->input_ctrl; },
                           std::chrono::seconds(3));
    }
    const wxWindow* focus = wxWindow::FindFocus();
    ASSERT_TRUE(in_carl) << "three clicks into carl's input did not put the focus there: carl active "
                         << carl->IsActive() << ", bob shown " << (frame->get_chat("bob") && frame->get_chat("bob")->IsShown())
                         << ", focus in " << (focus ? wxGetTopLevelParent(const_cast<wxWindow*>(focus))->GetLabel().utf8_string() + " / " + focus->GetName().utf8_string() : std::string("nothing"))
                         << ", input at " << carl->input_ctrl->GetScreenRect().x << "," << carl->input_ctrl->GetScreenRect().y;
    // The click may have put the cursor elsewhere, and the letter typed later is expected after
    // the draft.
    carl->input_ctrl->SetInsertionPointEnd();
    // Types a letter and erases it, so the input is as empty as in the idle case. What differs is
    // just that a key was pressed a moment ago.
    if (c.key_pressed) {
      keyboard.Char('x');
      ASSERT_TRUE(pump_until([&] { return carl->input_ctrl->GetValue() == "x"; }));
      keyboard.Char(WXK_BACK);
      ASSERT_TRUE(pump_until([&] { return carl->input_ctrl->IsEmpty(); }));
    }
    receive("bob", c.name);
    ChatDialog* bob = frame->get_chat("bob");
    ASSERT_TRUE(pump_until([&] { return bob->IsShownOnScreen(); })) << "shown either way";
    if (c.bob_takes_focus) {
      EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == bob->input_ctrl; }));
      // The checks below are about a window shown without the focus, so the idle case ends here.
      continue;
    }
    // Shown without the focus, the window stays shown once every late
    // notification of the show has come in (on Windows the toolkit shows it
    // without going through Show()).
    settle();
    EXPECT_TRUE(bob->IsShown()) << "the window shown without the focus went away again";
    EXPECT_FALSE(bob->IsActive());
    EXPECT_TRUE(carl->IsActive());
    // What the user types next still goes where they were typing.
    keyboard.Char('y');
    EXPECT_TRUE(pump_until([&] { return carl->input_ctrl->GetValue() == wxString(c.draft) + "y"; }))
        << carl->input_ctrl->GetValue();
    EXPECT_EQ(bob->input_ctrl->GetValue(), "");
    EXPECT_EQ(wxWindow::FindFocus(), carl->input_ctrl);
    carl->input_ctrl->Clear();
  }
}

TEST_F(ChatWindowTest, ErrorRowNeverFocusesAHiddenWindowNorLeavesAWindowInUse) {
  receive("bob", "hi");
  ChatDialog* bob = frame->get_chat("bob");
  bob->Close();
  ChatDialog* carl = start_chat("carl");
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == carl->input_ctrl; }));
  frame->on_message_failed("bob", "User is offline");
  // A wrong focus change would arrive through the event loop, so it gets the chance to happen
  // before the focus is checked.
  pump_events();
  EXPECT_FALSE(bob->IsShown());
  EXPECT_EQ(wxWindow::FindFocus(), carl->input_ctrl) << "the hidden window took the focus";
  EXPECT_EQ(bob->hist->item_count(), 2u);

  // Shown, but the user has a draft in carl's window: the row alone.
  bob->Show();
  // Showing bob's window may have brought it to the front, so carl's is raised and focused again
  // before the draft is typed.
  carl->Raise();
  carl->input_ctrl->SetFocus();
  carl->input_ctrl->ChangeValue("draft");
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == carl->input_ctrl; }));
  frame->on_message_failed("bob", "User is offline");
  pump_events();
  EXPECT_EQ(wxWindow::FindFocus(), carl->input_ctrl);
  // One message and two failures: the row is added even when the window may not take the focus.
  EXPECT_EQ(bob->hist->item_count(), 3u);
}

// ---- lists follow new rows ------------------------------------------------------

// Whether the toolkit shows the row in the list's visible area now (the last
// one counted may be cut at the bottom).
bool row_in_view(ui::ReportList* list, std::size_t row) {
#ifdef __WXMSW__
  const long top = list->GetTopItem();
  return top >= 0 && static_cast<long>(row) >= top && static_cast<long>(row) <= top + list->GetCountPerPage();
#else
  // Here the list reports its top row as an opaque item, and the model translates it into a row
  // number.
  auto* model = dynamic_cast<wxDataViewVirtualListModel*>(list->GetModel());
  const wxDataViewItem top = list->GetTopItem();
  const int per_page = list->GetCountPerPage();
  // A list that is not laid out yet has no valid top item or page size. Answering false lets
  // callers keep polling until it has.
  if (!model || !top.IsOk() || per_page <= 0) return false;
  const std::size_t first = model->GetRow(top);
  // With row 5 on top and 10 rows a page, rows 5 to 15 count as in view.
  return row >= first && row <= first + static_cast<std::size_t>(per_page);
#endif
}

TEST_F(ChatWindowTest, ChatListFollowsNewRowsUnlessTheUserScrolledUpToRead) {
  ChatDialog* chat = start_chat("bob");
  ASSERT_TRUE(pump_until([&] { return chat->hist->IsShownOnScreen(); }));
  for (int i = 0; i < 40; ++i) receive("bob", "message " + std::to_string(i));
  ASSERT_TRUE(pump_until([&] { return row_in_view(chat->hist, 39); })) << "the newest row comes into view";
  EXPECT_FALSE(row_in_view(chat->hist, 0)) << "40 rows fit in the window";

  // The user goes up to read; new rows leave the view where it is.
  chat->hist->SetFocus();
  // The focus may sit in an inner window of the list. HasFocus() takes such composite controls
  // into account, while FindFocus() may return the inner window.
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->hist || chat->hist->HasFocus(); }));
  chat->hist->select_row(39);  // the list's cursor on the newest row, as after arrowing into it
  wxUIActionSimulator keyboard;
  keyboard.Char(WXK_HOME);
  ASSERT_TRUE(pump_until([&] { return row_in_view(chat->hist, 0); }));
  for (int i = 40; i < 45; ++i) receive("bob", "message " + std::to_string(i));
  pump_events();
  // Both checks are needed: the first row is still in view, and the newest, row 44, is not.
  EXPECT_TRUE(pump_until([&] { return row_in_view(chat->hist, 0); }));
  EXPECT_FALSE(row_in_view(chat->hist, 44));

  // Back at the end, it follows again.
  keyboard.Char(WXK_END);
  ASSERT_TRUE(pump_until([&] { return row_in_view(chat->hist, 44); }));
  receive("bob", "message 45");
  EXPECT_TRUE(pump_until([&] { return row_in_view(chat->hist, 45); }));
}

TEST_F(ChatWindowTest, ChatWindowOpenedByAMessageShowsItsNewestRow) {
  // A window closed while scrolled up, and a window opened for the first time.
  for (int i = 0; i < 40; ++i) receive("bob", "message " + std::to_string(i));
  ChatDialog* bob = frame->get_chat("bob");
  ASSERT_TRUE(pump_until([&] { return row_in_view(bob->hist, 39); }));
  // Selecting a row also brings it into view, so this leaves the list at its top when the window
  // is closed.
  bob->hist->select_row(0);  // scrolled up to the first row
  ASSERT_TRUE(pump_until([&] { return row_in_view(bob->hist, 0); }));
  bob->Close();
  pump_events();
  // This becomes row 40. A window that stayed open would keep its place for a reading user, but
  // one brought back by a message must show that message.
  receive("bob", "message 40");
  EXPECT_TRUE(pump_until([&] { return bob->IsShownOnScreen() && row_in_view(bob->hist, 40); }));
}

// A burst of messages that arrives while the window its first message opened
// is still being mapped and sized: the window's own moves of the view are not
// the user scrolling up, and the list follows to the newest row.
TEST_F(ChatWindowTest, ChatListFollowsABurstIntoTheWindowItsFirstMessageOpens) {
  // The first ten were queued together, before the window had a turn to be
  // mapped; the rest come 30 ms apart.
  for (int i = 0; i < 40; ++i) {
    receive("bob", "message " + std::to_string(i));
    // Messages 0 to 8 go straight on to the next, so events first run after message 9, the tenth.
    if (i < 9) continue;
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    // The condition is just the clock, so this waits 30 ms with the event loop running. A plain
    // sleep would hold back the mapping and sizing that the burst is meant to overlap.
    pump_until([&] { return std::chrono::steady_clock::now() >= next; });
  }
  ChatDialog* bob = frame->get_chat("bob");
  ASSERT_NE(bob, nullptr);
  EXPECT_TRUE(pump_until([&] { return bob->IsShownOnScreen() && row_in_view(bob->hist, 39); }))
      << "the newest row comes into view";
  test::settle();
  EXPECT_TRUE(row_in_view(bob->hist, 39)) << "and stays there";
  receive("bob", "message 40");
  EXPECT_TRUE(pump_until([&] { return row_in_view(bob->hist, 40); })) << "the list still follows";
}

// ---- long text ------------------------------------------------------------------

wxString clipboard_text() {
  wxClipboardLocker locker;
  // The failure texts match no expected value, so a caller that polls simply tries again, and a
  // final failure says what was wrong with the clipboard.
  if (!locker) return "(clipboard not available)";
  wxTextDataObject data;
  return wxTheClipboard->GetData(data) ? data.GetText() : wxString("(no text)");
}

TEST_F(ChatWindowTest, LongMessagesCanBeGivenRoomAndCopiedWhole) {
  const std::string long_text(330, 'x');
  receive("bob", "short");
  receive("bob", long_text);
  ChatDialog* chat = frame->get_chat("bob");
  EXPECT_TRUE(chat->HasFlag(wxRESIZE_BORDER));
  EXPECT_TRUE(chat->HasFlag(wxMAXIMIZE_BOX));

  ASSERT_TRUE(pump_until([&] { return chat->IsShownOnScreen(); }));
  const int last_column = chat->hist->column_width(2);
  chat->SetSize(chat->GetSize() + wxSize(300, 0));
  // The window grew by 300 and the column must gain at least 250, which leaves some room for the
  // toolkit's own spacing.
  EXPECT_TRUE(pump_until([&] { return chat->hist->column_width(2) >= last_column + 250; }))
      << "the last column takes the free width: " << chat->hist->column_width(2);

  // With the keyboard, the row is read whole in the field under the list.
  chat->hist->SetFocus();
  ASSERT_TRUE(pump_until([&] { return chat->hist->HasFocus(); }));
  wxUIActionSimulator keyboard;
  keyboard.Char(WXK_END);
  auto* whole = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName(ui::SELECTED_ROW_NAME, chat));
  ASSERT_NE(whole, nullptr);
  EXPECT_TRUE(pump_until([&] {
    return whole->GetValue() == wxString("Sender: bob\nMessage: ") + long_text + "\nTime: " + TS_SHOWN;
  })) << whole->GetValue();
  EXPECT_FALSE(whole->IsEditable());

  // Ctrl+C goes to the list, which still has the focus. Rows are copied in list order with tabs
  // between cells and a line feed between rows, each with its full message and full time.
  chat->hist->select_rows({0, 1});
  keyboard.Char('c', wxMOD_CONTROL);
  const wxString expected = wxString("bob\tshort\t") + TS_SHOWN + "\nbob\t" + long_text + "\t" + TS_SHOWN;
  EXPECT_TRUE(pump_until([&] { return clipboard_text() == expected; })) << clipboard_text();
}

// ---- what the screen reader is told ---------------------------------------------

TEST_F(ChatWindowTest, ArrivingRowsAreSaidToTheScreenReader) {
  // What reaches the screen reader is counted, not read off the label: a
  // line said twice, or never, fails.
  std::optional<SpokenLines> spoken;
  // Starts listening before the message arrives, so the line said while the window is opening is
  // counted too.
  spoken.emplace();
  receive("bob", "first message");
  ChatDialog* chat = frame->get_chat("bob");
  ASSERT_TRUE(pump_until([&] { return chat->IsActive(); }));
  auto* label = wxWindow::FindWindowByName(ui::ANNOUNCER_NAME, chat);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->IsShown());
  // Waits for late announcements, so that a line said a second time would be in the count.
  settle();
  EXPECT_THAT(spoken->lines(), ElementsAre("bob: first message"));

  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> said;  // every line said meanwhile, in order
  };
  // The cases run in order on the same window, and the last one hides it, so a new case that needs
  // the window shown goes before that. The ampersand in the first is there because a label would
  // normally take it as a shortcut mark and drop it.
  const Case cases[] = {
      {"a second message, the window already focused", [&] { receive("bob", "second & last"); },
       {"bob: second & last"}},
      {"a line break is shown as in the row", [&] { receive("bob", "one\ntwo"); }, {"bob: one \u00b6 two"}},
      {"the user's own message is not said", [&] { send_text(chat, "my answer"); }, {}},
      {"an error row in the window the user is in",
       [&] { frame->on_message_failed("bob", "User is offline"); }, {"System: User is offline"}},
      {"an error row of a hidden window is not said",
       [&] {
         chat->Hide();
         frame->on_message_failed("bob", "Still offline");
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder for each case keeps lines said earlier out of its list.
    spoken.reset();
    spoken.emplace();
    c.act();
    settle();
    EXPECT_THAT(spoken->lines(), testing::ElementsAreArray(c.said));
  }
}

TEST_F(ChatWindowTest, SendersNameIsShownEscapedAndTheReplyGoesToTheNameAsSent) {
  // A right-to-left override would show "mal" + "txt.exe" turned around.
  const std::string name = "mal\u202Eexe.txt";
  const std::string shown = "mal\\u202Eexe.txt";
  std::optional<SpokenLines> spoken;
  spoken.emplace();
  receive(name, "hi");
  ChatDialog* chat = frame->get_chat(name);
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->GetTitle().utf8_string(), "Chat with " + shown);
  EXPECT_THAT(rows_of(chat), ElementsAre(ChatRow{shown, "hi", TS_SHOWN}));
  ASSERT_TRUE(pump_until([&] { return chat->IsActive(); }));
  settle();
  EXPECT_THAT(spoken->lines(), ElementsAre(shown + ": hi"));
  // Empties what the peer has collected so far, so that the reply is the one line left to read.
  peer.take_lines();
  send_text(chat, "who?");
  const auto lines = peer.take_lines();
  ASSERT_EQ(lines.size(), 1u);
  // Parsed before comparing, so the check does not depend on how the character is escaped in the
  // JSON text. The reply must carry the raw name, since the escaped form would address somebody
  // else.
  EXPECT_EQ(nlohmann::json::parse(lines[0]).at("to"), name);
}

TEST_F(ChatWindowTest, MessagesToAWindowNotInUseShareOneNotificationThatBringsItBack) {
  // dora's message comes while the user is idle in the main window: her
  // window comes forward with the focus, and nothing needs telling.
  receive("dora", "hello");
  ChatDialog* dora = frame->get_chat("dora");
  ASSERT_NE(dora, nullptr);
  ASSERT_TRUE(pump_until([&] { return dora->IsActive() && wxWindow::FindFocus() == dora->input_ctrl; }));
  EXPECT_TRUE(fake_notifier().kept.empty());
  // The user types to dora (a draft in her input): bob's window comes up
  // without the focus.
  dora->input_ctrl->ChangeValue("a draft");

  // One key per sender, which is why a second message updates bob's notification instead of adding
  // another.
  const std::string key = "message:bob";
  receive("bob", "first");
  receive("bob", "second <b>bold</b>\nline");
  receive("carl", "blocked, never told");
  ChatDialog* bob = frame->get_chat("bob");
  ASSERT_TRUE(pump_until([&] { return bob->IsShownOnScreen(); }));
  EXPECT_FALSE(bob->IsActive());
  ASSERT_EQ(fake_notifier().kept.size(), 1u) << "one for bob, none for blocked carl";
  const auto& told = fake_notifier().kept.at(key);
  // The count covers both messages, but the text is the latest one alone. Its line break becomes a
  // pilcrow, and the tags stay as typed.
  EXPECT_EQ(told.notification, (Notification{"bob", "2 new messages\nsecond <b>bold</b> \u00b6 line"}));
  EXPECT_EQ(told.times_shown, 2) << "updated in place";
  EXPECT_EQ(bob->unseen_messages(), 2u);
  EXPECT_EQ(dora->input_ctrl->GetValue(), "a draft");

  // Activating it brings bob's window forward with the focus in its input;
  // the user is there, so it goes away.
  told.activated();
  EXPECT_TRUE(pump_until([&] { return bob->IsActive() && wxWindow::FindFocus() == bob->input_ctrl; }));
  EXPECT_TRUE(pump_until([&] { return fake_notifier().kept.empty(); }));
  EXPECT_THAT(fake_notifier().withdrawn, ElementsAre(key));
  EXPECT_EQ(bob->unseen_messages(), 0u);

  // While bob's window is the active one, nothing is told.
  receive("bob", "third");
  settle();
  EXPECT_TRUE(fake_notifier().kept.empty());
}

TEST_F(ChatWindowTest, ANotificationLeftWhenTheSessionEndsIsWithdrawnAndActivatesNothing) {
  ChatDialog* bob = start_chat("bob");
  ASSERT_TRUE(pump_until([&] { return bob->IsActive(); }));
  bob->input_ctrl->SetFocus();
  // With a draft in the active window, dora's message does not take the focus, so it leaves a
  // notification behind.
  bob->input_ctrl->ChangeValue("typing");
  receive("dora", "hi");
  ASSERT_EQ(fake_notifier().kept.count("message:dora"), 1u);
  // A copy, because the map entry goes away with the window and the callback is still to be called
  // afterwards.
  const auto activated = fake_notifier().kept.at("message:dora").activated;
  frame->Destroy();
  pump_events();
  EXPECT_EQ(fake_notifier().kept.count("message:dora"), 0u) << "withdrawn with its window";
  // The frame and both chat windows are gone by now, so the callback has to notice that and do
  // nothing. Events run once more to catch work it might have queued.
  activated();  // a click that reached us late
  pump_events();
}

}  // namespace
}  // namespace zelvo::test
