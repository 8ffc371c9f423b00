// The user's status dialog, the server information window, server alerts
// and the command console, driven through the main window's handlers.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "common/format.h"
#include "gui/main/main_frame_fixture.h"
#include "net/wire.h"
#include "settings/config_dir.h"
#include "ui/main/admin_dialog.h"
#include "ui/main/server_info_dialog.h"
#include "ui/main/status_dialog.h"
#include "ui/report_list.h"

namespace zelvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Checks the status dialog, the server information window, server alerts and the command console
// through their handlers and through events made by hand, without real key presses. Tests on a
// bare dialog show it, read its controls and destroy it. Tests on the main window call its
// handlers, then compare what the peer received with the frame's state, the settings file and the
// recorded dialogs, boxes and sounds. Modal answers are queued before the handler that opens the
// dialog runs. The console tests share a fixed clock, because each row of the console carries a
// time.
constexpr int CUSTOM = 11;

// The settings file as JSON (discarded when it is missing or not JSON).
nlohmann::json settings_file() {
  // A missing file leaves the stream failed and the text empty. With exceptions off, parsing then
  // gives a discarded value, so callers check is_object() before they read members.
  std::ifstream in(settings::get_settings_path());
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str(), nullptr, false);
}

// The settings record as the file must hold it: every member, less the
// password, which only goes to the keyring.
nlohmann::json saved_record() {
  // This is a copy, so erasing the password below leaves the application's own record whole.
  nlohmann::json record = app().user_config;
  record.erase("password");
  return record;
}

// The key code is set on the member because the wxKeyEvent constructor takes only the event type.
// The result goes straight to an on_key handler, so no window needs the focus.
wxKeyEvent key_event(int key_code) {
  wxKeyEvent event(wxEVT_CHAR_HOOK);
  event.m_keyCode = key_code;
  return event;
}

// Rows of a report list as "cell | cell".
std::vector<std::string> rows_of(const ui::ReportList& list) {
  // Only columns 0 and 1 are read, which covers the two-column lists used here. A row of "Port"
  // and "7001" becomes "Port | 7001".
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < list.item_count(); ++i)
    rows.push_back(list.cell_text(i, 0).utf8_string() + " | " + list.cell_text(i, 1).utf8_string());
  return rows;
}

// Returns the label of the box drawn round a control, with the ampersand that marks its Alt
// letter. When the control is in no sizer, or in one of another kind, the cast gives null and the
// fallback text makes a failed comparison readable.
wxString label_of_box(wxWindow* inside) {
  auto* box = dynamic_cast<wxStaticBoxSizer*>(inside->GetContainingSizer());
  return box ? box->GetStaticBox()->GetLabel() : wxString("(not in a labelled box)");
}

// ---- Set Status ----------------------------------------------------------------

struct OpeningCase {
  const char* name;
  const char* current;
  int selection;
  const char* text;
  bool custom_shown;
};

// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const OpeningCase& c, std::ostream* out) { *out << c.name; }

class StatusDialogOpens : public testing::TestWithParam<OpeningCase> {};

TEST_P(StatusDialogOpens, ForTheCurrentStatus) {
  const auto& c = GetParam();
  // The bytes are decoded explicitly because one case holds a character outside ASCII, which must
  // not depend on the locale.
  auto* dialog = new ui::StatusDialog(nullptr, wxString::FromUTF8(c.current));
  ASSERT_TRUE(show_and_wait(dialog));
  EXPECT_EQ(dialog->GetTitle(), "Set Status");
  EXPECT_EQ(dialog->choice->GetSelection(), c.selection);
  EXPECT_EQ(dialog->status_text->GetValue().utf8_string(), c.text);
  EXPECT_EQ(dialog->status_text->IsShownOnScreen(), c.custom_shown);
  // The static box is a window of its own beside the text field, so its visibility is checked
  // separately.
  EXPECT_EQ(dialog->custom_box->GetStaticBox()->IsShown(), c.custom_shown);
  // 350 x 220 or 350 x 150, grown only where the labels need it.
  wxSize expected(350, c.custom_shown ? 220 : 150);
  // IncTo raises width and height independently. If the panel needed a 360 x 140 window, the
  // expected 350 x 150 would become 360 x 150.
  expected.IncTo(dialog->ClientToWindowSize(dialog->panel->GetBestSize()));
  EXPECT_EQ(dialog->GetSize(), expected);
  // A top-level window is released with Destroy rather than delete, so that wx can finish its
  // pending events first.
  dialog->Destroy();
}

// Presets match by exact case: "busy" selects entry 2 and leaves the text empty, while "Busy"
// counts as custom text and fills the field.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusDialogOpens,
    testing::Values(OpeningCase{"Busy", "busy", 2, "", false},
                    OpeningCase{"Online", "online", 0, "", false},
                    OpeningCase{"CustomText", "at the dentist \xE2\x98\x95", CUSTOM, "at the dentist \xE2\x98\x95", true},
                    OpeningCase{"PresetInOtherCase", "Busy", CUSTOM, "Busy", true}),
    [](const testing::TestParamInfo<OpeningCase>& info) { return std::string(info.param.name); });

TEST(StatusDialog, ControlsAndChoiceEntries) {
  auto* dialog = new ui::StatusDialog(nullptr);
  ASSERT_TRUE(show_and_wait(dialog));
  EXPECT_EQ(dialog->choice->GetSelection(), 0) << "default current status: online";
  // Twelve entries put "Custom..." at index 11, the value of CUSTOM. Adding or removing a preset
  // moves it, so the constant and the tables that use it must change too.
  ASSERT_EQ(dialog->choice->GetCount(), 12u);
  EXPECT_EQ(dialog->choice->GetString(0), "online");
  EXPECT_EQ(dialog->choice->GetString(10), "battery about to die");
  EXPECT_EQ(dialog->choice->GetString(11), "Custom...");
  EXPECT_EQ(label_of_box(dialog->choice), "&Preset");
  EXPECT_EQ(label_of_box(dialog->status_text), "S&tatus Text");
  auto* apply = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK));
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->GetLabel(), "&Apply");
  EXPECT_EQ(dialog->GetDefaultItem(), apply);
  EXPECT_NE(dialog->FindWindow(wxID_CANCEL), nullptr);
  dialog->Destroy();
}

// Starts from a custom status, so the dialog opens at its tall size. That size is the reference
// for both directions of the switch.
TEST(StatusDialog, ChoosingCustomEmptiesTheFieldAndChoosingAPresetHidesIt) {
  auto* dialog = new ui::StatusDialog(nullptr, "at lunch");
  ASSERT_TRUE(show_and_wait(dialog));
  const wxSize tall = dialog->GetSize();
  wxCommandEvent event(wxEVT_CHOICE);

  // SetSelection sends no wxEVT_CHOICE, so the handler has to be called by hand after every
  // change.
  dialog->choice->SetSelection(CUSTOM);
  dialog->_on_choice(event);
  EXPECT_EQ(dialog->status_text->GetValue(), "") << "even when it held the current custom text";
  EXPECT_TRUE(dialog->status_text->IsShown());
  EXPECT_EQ(dialog->GetSize(), tall);
  // The focus can arrive after the handler returns, so the event loop runs until it does.
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == dialog->status_text; }));

  dialog->choice->SetSelection(3);
  dialog->_on_choice(event);
  // Choosing a preset also writes its text into the field that is being hidden: entry 3 leaves
  // "away" there.
  EXPECT_EQ(dialog->status_text->GetValue(), "away");
  EXPECT_FALSE(dialog->custom_box->GetStaticBox()->IsShown());
  EXPECT_LT(dialog->GetSize().y, tall.y);
  EXPECT_EQ(dialog->GetSize().x, tall.x);

  // Going back to custom must clear the "away" left by the preset and restore the full height.
  dialog->choice->SetSelection(CUSTOM);
  dialog->_on_choice(event);
  EXPECT_EQ(dialog->status_text->GetValue(), "");
  EXPECT_EQ(dialog->GetSize(), tall);
  dialog->Destroy();
}

struct ApplyCase {
  const char* name;
  int selection;
  // Used only when the selection is CUSTOM; the preset cases leave it empty.
  const char* typed;
  int result;              // how the dialog ends
  const char* written;     // status sent and stored; "" for nothing
};

void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }

// MainFrameTest is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second testing::Test base.
class SetStatus : public MainFrameTest, public testing::WithParamInterface<ApplyCase> {};

TEST_P(SetStatus, AppliesWhatTheDialogSays) {
  const auto& c = GetParam();
  // Queued before the click because on_set_status takes the dialog through to its result before it
  // returns. The value returned here is that result.
  fake_dialogs().expect_modal<ui::StatusDialog>([&](ui::StatusDialog& d) {
    EXPECT_EQ(d.GetParent(), frame.get());
    EXPECT_EQ(d.choice->GetSelection(), 0) << "opens with current_status";
    d.choice->SetSelection(c.selection);
    wxCommandEvent event(wxEVT_CHOICE);
    d._on_choice(event);
    // The text goes in after _on_choice, which empties the field when custom is chosen.
    // ChangeValue sets it without sending a text event.
    if (c.selection == CUSTOM) d.status_text->ChangeValue(wxString::FromUTF8(c.typed));
    return c.result;
  });
  wxCommandEvent click;
  frame->on_set_status(click);

  ASSERT_EQ(fake_dialogs().modals.size(), 1u);
  EXPECT_EQ(fake_dialogs().modals[0].title, "Set Status");
  const std::string written = c.written;
  // An empty expectation means that nothing at all changed: no line to the server, the old status
  // in the frame, no "status" member and no settings file.
  if (written.empty()) {
    EXPECT_THAT(peer.take_lines(), IsEmpty());
    EXPECT_EQ(frame->current_status, "online");
    EXPECT_FALSE(app().user_config.contains("status"));
    EXPECT_FALSE(std::filesystem::exists(settings::get_settings_path()));
  } else {
    EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::set_status(written)));
    EXPECT_EQ(frame->current_status, written);
    EXPECT_EQ(app().user_config["status"], written);
    const nlohmann::json file = settings_file();
    ASSERT_TRUE(file.is_object()) << file;
    EXPECT_EQ(file.value("status", nlohmann::json()), written);
    // Comparing the whole file, not just the status, catches a save that drops other members or
    // lets the password through.
    EXPECT_EQ(file, saved_record());
  }
}

// Custom text loses its outer spaces, so "  at lunch \xC3\xA9 " is sent and stored without them.
// Three spaces trim to nothing, and then nothing is sent or stored even though the dialog ended
// with wxID_OK.
INSTANTIATE_TEST_SUITE_P(
    Table, SetStatus,
    testing::Values(ApplyCase{"Away", 3, "", wxID_OK, "away"},
                    ApplyCase{"OfflineLikeAnyPreset", 1, "", wxID_OK, "offline"},
                    ApplyCase{"OnlineAgain", 0, "", wxID_OK, "online"},
                    ApplyCase{"CustomTrimmed", CUSTOM, "  at lunch \xC3\xA9 ", wxID_OK, "at lunch \xC3\xA9"},
                    ApplyCase{"BlankCustom", CUSTOM, "   ", wxID_OK, ""},
                    ApplyCase{"Cancelled", 2, "", wxID_CANCEL, ""}),
    [](const testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

TEST_F(MainFrameTest, AFailedStatusWriteIsPrintedAndTheStatusStays) {
  fake_dialogs().expect_modal<ui::StatusDialog>([](ui::StatusDialog& d) {
    // The choice handler is not called here, yet "busy" is expected below, so a preset has to come
    // from the selection itself and not from the text field.
    d.choice->SetSelection(2);
    return wxID_OK;
  });
  // Closing the client's end before the click makes the write of the status fail.
  peer.client->close();
  // Output is captured only around the click, and collected before the first expectation so that
  // later messages are not swallowed.
  testing::internal::CaptureStdout();
  wxCommandEvent click;
  frame->on_set_status(click);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, testing::StartsWith("Error setting status: "));
  // One newline means one printed line, so the failure is reported once.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  // The failed write does not roll anything back: the frame, the record and the file all take the
  // new status.
  EXPECT_EQ(frame->current_status, "busy");
  EXPECT_EQ(app().user_config["status"], "busy");
  const nlohmann::json file = settings_file();
  ASSERT_TRUE(file.is_object()) << file;
  EXPECT_EQ(file.value("status", nlohmann::json()), "busy");
  EXPECT_EQ(file, saved_record());
}

// ---- Server information -----------------------------------------------------------

TEST_F(MainFrameTest, EachServerInfoClickSendsARequest) {
  // Two clicks with no reply between them give two requests. The button stays enabled, and no
  // dialog opens until a reply arrives.
  wxCommandEvent click;
  frame->on_server_info(click);
  frame->on_server_info(click);
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::server_info(), net::wire::server_info()));
  EXPECT_TRUE(frame->btn_info->IsEnabled());
  EXPECT_THAT(fake_dialogs().modals, IsEmpty());
}

TEST_F(MainFrameTest, EachServerInfoReplyOpensTheWindowWithTheEightRows) {
  // Read from the configured endpoint because the replies carry no host, and the second one has no
  // port either.
  const std::string host = app().server_endpoint().host;
  const std::string port = std::to_string(app().server_endpoint().port);
  std::vector<std::vector<std::string>> shown;
  // The rows are copied while the dialog is open. The same function is queued twice below, once
  // for each reply.
  auto record = [&](ui::ServerInfoDialog& d) {
    EXPECT_EQ(d.GetParent(), frame.get());
    shown.push_back(rows_of(*d.lv));
    return wxID_OK;
  };
  fake_dialogs().expect_modal<ui::ServerInfoDialog>(record);
  fake_dialogs().expect_modal<ui::ServerInfoDialog>(record);
  frame->on_server_info_response(nlohmann::json::parse(
      R"({"action": "server_info_response", "port": 7001, "total_users": 4, "online_users": 1,
          "size_limit": 500, "blackfiles": ["exe", "bat"], "max_status_length": 42})"));
  // Exercises the fallbacks: the port comes from the endpoint, the missing counts become "N/A",
  // and a size limit of "x", not being a number, reads "No limit".
  frame->on_server_info_response(nlohmann::json::parse(R"({"action": "server_info_response", "size_limit": "x"})"));

  ASSERT_EQ(shown.size(), 2u);
  EXPECT_THAT(shown[0], ElementsAre("Hostname | " + host, "Port | 7001", "Encrypted | No", "Registered Users | 4",
                                    "Users Online | 1", "File Size Limit | 500 bytes",
                                    "Blacklisted Extensions | .exe, .bat", "Max Status Length | 42"));
  EXPECT_THAT(shown[1], ElementsAre("Hostname | " + host, "Port | " + port, "Encrypted | No",
                                    "Registered Users | N/A", "Users Online | N/A", "File Size Limit | No limit",
                                    "Blacklisted Extensions | None", "Max Status Length | N/A"));
  EXPECT_EQ(fake_dialogs().modals[0].title, "Server Information");
}

TEST(ServerInfoDialog, LayoutAndKeys) {
  auto* dialog = new ui::ServerInfoDialog(nullptr, {{"Hostname", "h"}, {"Port", "1"}});
  ASSERT_TRUE(show_and_wait(dialog));
  EXPECT_EQ(dialog->GetTitle(), "Server Information");
  EXPECT_EQ(dialog->GetSize(), wxSize(400, 300));
  ASSERT_EQ(dialog->lv->column_count(), 2u);
  EXPECT_EQ(dialog->lv->column_title(0), "Property");
  EXPECT_EQ(dialog->lv->column_width(0), 180);
  EXPECT_EQ(dialog->lv->column_title(1), "Value");
  EXPECT_GE(dialog->lv->column_width(1), 200) << "GTK's last column fills the rest";
  EXPECT_THAT(rows_of(*dialog->lv), ElementsAre("Hostname | h", "Port | 1"));
  auto* close = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_OK));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->GetLabel(), "&Close");

  // The code is reset before each action so that a value left from an earlier step cannot satisfy
  // the check.
  dialog->SetReturnCode(0);
  wxKeyEvent other = key_event('a');
  dialog->on_key(other);
  EXPECT_TRUE(other.GetSkipped()) << "other keys go on";
  EXPECT_EQ(dialog->GetReturnCode(), 0);
  wxKeyEvent escape = key_event(WXK_ESCAPE);
  dialog->on_key(escape);
  EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);

  dialog->SetReturnCode(0);
  wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
  press.SetEventObject(close);
  // Sent through the button so that the event travels up to the dialog as a real click would. It
  // must end with wxID_OK, where Escape gives wxID_CANCEL.
  close->ProcessWindowEvent(press);
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
  dialog->Destroy();
}

TEST(ServerInfoDialog, EveryRowIsInViewWhenItOpens) {
  std::vector<std::pair<wxString, wxString>> info;
  for (const char* property : {"Hostname", "Port", "Encryption", "Server", "Version", "Users online", "Uptime",
                               "Max file size"})
    info.emplace_back(property, "value");
  auto* dialog = new ui::ServerInfoDialog(nullptr, info);
  ASSERT_TRUE(show_and_wait(dialog));
  auto all_in_view = [&] {
    for (std::size_t row = 0; row < info.size(); ++row) {
      // GetBottom is the last pixel row inside the rectangle, so a row ending at 159 fits a client
      // height of 160 and one ending at 160 does not. An empty rectangle counts as out of view.
      const wxRect rect = dialog->lv->row_rect(row);
      if (rect.IsEmpty() || rect.GetBottom() >= dialog->lv->GetClientSize().y) return false;
    }
    return true;
  };
  EXPECT_TRUE(pump_until(all_in_view)) << "the list is " << dialog->lv->GetClientSize().y << " high";
  dialog->Destroy();
  pump_events();
}

// ---- Server alerts -----------------------------------------------------------------

TEST_F(MainFrameTest, EveryAlertPlaysTheCueThenOpensItsOwnBox) {
  // The temporary stream closes at the end of the statement, so the sound file is on disk before
  // the first alert.
  std::ofstream(work_dir() / "sounds" / "default" / "receive.wav") << "RIFF";
  std::vector<std::size_t> cues_when_shown;
  // Notes how many cues had played when each box opened. Cue first gives 1 and 2; box first would
  // give 0 and 1.
  fake_dialogs().on_box = [&](const MessageBoxCall&) { cues_when_shown.push_back(fake_sounds().played.size()); };
  fake_dialogs().box_answers.push_back(wxOK);
  fake_dialogs().box_answers.push_back(wxOK);
  frame->on_server_alert("Restart at 5 \xC3\xA9");
  frame->on_server_alert("Restart now");

  EXPECT_THAT(fake_sounds().file_names(), ElementsAre("receive.wav", "receive.wav"));
  EXPECT_THAT(cues_when_shown, ElementsAre(1u, 2u)) << "the cue comes before its box";
  ASSERT_EQ(fake_dialogs().boxes.size(), 2u);
  for (const auto& box : fake_dialogs().boxes) {
    EXPECT_EQ(box.title, "Server Alert");
    EXPECT_EQ(box.style, wxOK | wxICON_INFORMATION | wxSTAY_ON_TOP);
    EXPECT_EQ(box.parent, nullptr);
  }
  EXPECT_EQ(fake_dialogs().boxes[0].text, "Restart at 5 \xC3\xA9");
  EXPECT_EQ(fake_dialogs().boxes[1].text, "Restart now");
}

// ---- The command console --------------------------------------------------------------

class Console : public MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    // 2025-03-03 16:05 local time.
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025.
    local.tm_year = 125;
    local.tm_mon = 2;
    local.tm_mday = 3;
    local.tm_hour = 16;
    local.tm_min = 5;
    // A negative value lets mktime work out daylight saving itself, so the local time stays 16:05
    // in whatever zone the test runs.
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    common::set_clock([when] { return when; });
  }
  void TearDown() override {
    // The clock is shared by the whole process, so the fixed time is taken out before the base
    // fixture is torn down.
    common::set_clock({});
    MainFrameTest::TearDown();
  }
  // Serves for the first opening and for later ones; the handler shows the existing console again
  // when there is one.
  ui::AdminDialog* open() {
    wxCommandEvent click;
    frame->on_admin(click);
    return frame->get_admin_dialog();
  }
  static constexpr const char* TIME = "Monday, March 3rd, 2025 at 4:05 PM";
};

TEST_F(Console, OpensOnceAsAChildOfTheMainWindow) {
  EXPECT_EQ(frame->get_admin_dialog(), nullptr);
  ui::AdminDialog* console = open();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->GetParent(), frame.get());
  // The console writes to the main window's own connection, which is why its commands turn up in
  // peer.take_lines().
  EXPECT_EQ(console->sock, peer.client);
  EXPECT_TRUE(console->IsShown());
  EXPECT_FALSE(console->IsModal());
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == console->input_ctrl; }));
  EXPECT_EQ(console->GetTitle(), "Server Side Commands");
  wxSize expected(450, 300);
  expected.IncTo(console->GetSizer()->ComputeFittingWindowSize(console));
  EXPECT_EQ(console->GetSize(), expected);
  ASSERT_EQ(console->hist->column_count(), 2u);
  EXPECT_EQ(console->hist->column_title(0), "Server Response");
  EXPECT_EQ(console->hist->column_width(0), 200);
  EXPECT_EQ(console->hist->column_title(1), "Time");
  EXPECT_GE(console->hist->column_width(1), 220) << "GTK's last column fills the rest";
  EXPECT_EQ(label_of_box(console->input_ctrl), "&Enter command (e.g., /create user pass)");
  EXPECT_TRUE(console->input_ctrl->HasFlag(wxTE_PROCESS_ENTER));
  EXPECT_FALSE(console->input_ctrl->IsMultiLine());
  EXPECT_EQ(open(), console) << "the button finds the same console";
}

struct SendCase {
  const char* name;
  const char* typed;
  std::vector<std::string> lines;  // written to the server
  std::vector<std::string> rows;
  const char* input_after;
};

void PrintTo(const SendCase& c, std::ostream* out) { *out << c.name; }

// The bool picks the way of sending: true for Enter in the field, false for the button.
class ConsoleSend : public Console, public testing::WithParamInterface<std::tuple<SendCase, bool>> {};

TEST_P(ConsoleSend, ChecksTheCommand) {
  const auto& [c, by_enter] = GetParam();
  ui::AdminDialog* console = open();
  ASSERT_NE(console, nullptr);
  console->input_ctrl->ChangeValue(wxString::FromUTF8(c.typed));
  if (by_enter) {
    wxCommandEvent enter(wxEVT_TEXT_ENTER, console->input_ctrl->GetId());
    enter.SetEventObject(console->input_ctrl);
    console->input_ctrl->ProcessWindowEvent(enter);
  } else {
    // The search starts at the console, so a button with the same label elsewhere cannot be picked
    // up.
    auto* button = dynamic_cast<wxButton*>(wxWindow::FindWindowByLabel("&Send Command", console));
    ASSERT_NE(button, nullptr);
    wxCommandEvent press(wxEVT_BUTTON, button->GetId());
    press.SetEventObject(button);
    button->ProcessWindowEvent(press);
  }
  EXPECT_EQ(peer.take_lines(), c.lines);
  EXPECT_EQ(rows_of(*console->hist), c.rows);
  EXPECT_EQ(console->input_ctrl->GetValue().utf8_string(), c.input_after);
}

// Repeats Console::TIME, which is protected and out of reach here. The two texts must change
// together.
const std::string kSlashRow = std::string("Error: Commands must start with / | ") + "Monday, March 3rd, 2025 at 4:05 PM";

// Five commands times two ways of sending make ten tests. Outer spaces are trimmed and the slash
// is dropped, but the double space inside "create user  p\xC3\xA4ss" is kept. A lone slash still
// sends an empty command. Blank input and input without a slash send nothing and stay in the
// field, and only the latter adds a row.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleSend,
    testing::Combine(
        testing::Values(SendCase{"SpacesOnly", "   ", {}, {}, "   "},
                        SendCase{"TrimmedHelp", "  /help  ", {net::wire::admin_cmd("help")}, {}, ""},
                        SendCase{"SlashAlone", "/", {net::wire::admin_cmd("")}, {}, ""},
                        SendCase{"RestUnparsed", "/create user  p\xC3\xA4ss", {net::wire::admin_cmd("create user  p\xC3\xA4ss")}, {}, ""},
                        SendCase{"NoSlash", "help", {}, {kSlashRow}, "help"}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<SendCase, bool>>& info) {
      // Joins both parameters, as in "TrimmedHelpByEnter", because each test name must be unique
      // within the suite.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "ByEnter" : "ByButton");
    });

TEST_F(Console, AFailedWriteKeepsTheInput) {
  ui::AdminDialog* console = open();
  peer.client->close();
  // After a failed write the command stays in the field, ready to be sent again, and no row is
  // added to the history.
  console->input_ctrl->ChangeValue("/users");
  wxCommandEvent enter(wxEVT_TEXT_ENTER);
  console->on_send(enter);
  EXPECT_EQ(console->input_ctrl->GetValue(), "/users");
  EXPECT_EQ(console->hist->item_count(), 0u);
}

TEST_F(Console, RowsBeginningWithErrorAreRed) {
  ui::AdminDialog* console = open();
  // The match is on the first letters only, in either case and without a word boundary, so
  // "errors: 2" is red. A leading space is not skipped, so " error" is not.
  const std::vector<std::pair<std::string, bool>> replies = {
      {"Error", true}, {"ERROR: no such user", true}, {"errors: 2", true},
      {" error", false}, {"no error", false}, {"User created", false},
  };
  for (const auto& [text, red] : replies) frame->on_admin_response(text);
  ASSERT_EQ(console->hist->item_count(), replies.size());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(replies[i].first);
    EXPECT_EQ(console->hist->cell_text(i, 0).utf8_string(), replies[i].first);
    EXPECT_EQ(console->hist->cell_text(i, 1), TIME);
    if (replies[i].second) {
      EXPECT_EQ(console->hist->row(i).colour, std::optional<wxColour>(*wxRED));
    } else {
      // Other rows carry no colour at all, rather than a default one set explicitly.
      EXPECT_FALSE(console->hist->row(i).colour.has_value());
    }
  }
}

TEST_F(Console, AReplyWithLineBreaksIsOneRow) {
  ui::AdminDialog* console = open();
  // "\r\n" counts as one break and the final "\n" adds no empty part. The first two bars in the
  // expected row replace breaks; the last is the column separator from rows_of.
  frame->on_admin_response("Commands:\n/users\r\n/kick user\n");
  EXPECT_THAT(rows_of(*console->hist), ElementsAre(std::string("Commands: | /users | /kick user | ") + TIME));
}

TEST_F(Console, HiddenConsoleKeepsItsRowsAndGetsNewOnes) {
  ui::AdminDialog* console = open();
  // On screen first: a late map would undo an early hide.
  ASSERT_TRUE(show_and_wait(console));
  frame->on_admin_response("first");
  wxKeyEvent escape = key_event(WXK_ESCAPE);
  console->on_key(escape);
  ASSERT_TRUE(pump_until([&] { return !console->IsShown(); }));
  EXPECT_EQ(frame->get_admin_dialog(), console) << "hidden, not destroyed";

  // Replies that arrive while the console is hidden are added at once, in order, and the next
  // opening shows them after "first".
  frame->on_admin_response("second");
  frame->on_admin_response("third");
  EXPECT_EQ(open(), console);
  EXPECT_TRUE(console->IsShown());
  ASSERT_TRUE(show_and_wait(console));
  EXPECT_THAT(rows_of(*console->hist), ElementsAre(std::string("first | ") + TIME, std::string("second | ") + TIME,
                                                   std::string("third | ") + TIME));

  // The close box hides it too.
  EXPECT_FALSE(console->Close());
  // Runs the pending events first, so that a console destroyed by the close would be gone before
  // the checks below.
  pump_events();
  EXPECT_FALSE(console->IsShown());
  EXPECT_EQ(frame->get_admin_dialog(), console);
}

TEST_F(Console, OtherKeysGoOn) {
  ui::AdminDialog* console = open();
  wxKeyEvent other = key_event('a');
  console->on_key(other);
  // Skipping lets the key go on to the focused control; without it, nothing could be typed into
  // the command field.
  EXPECT_TRUE(other.GetSkipped());
  EXPECT_TRUE(console->IsShown());
}

TEST_F(Console, AReplyBeforeTheFirstOpeningIsNotShownLater) {
  // With no console yet, the reply is dropped rather than kept for later, so the history starts
  // empty at the first opening.
  frame->on_admin_response("early");
  EXPECT_EQ(frame->get_admin_dialog(), nullptr) << "a reply makes no console";
  ui::AdminDialog* console = open();
  EXPECT_EQ(console->hist->item_count(), 0u);
  frame->on_admin_response("late");
  EXPECT_THAT(rows_of(*console->hist), ElementsAre(std::string("late | ") + TIME));
}

TEST_F(Console, GoesWithTheMainWindowEvenWhenHidden) {
  // A weak reference turns null when the window is destroyed, so the test can see the deletion
  // without touching freed memory.
  wxWeakRef<ui::AdminDialog> console = open();
  console->Hide();
  frame->is_exiting = true;
  frame->Destroy();
  // Destroying a top-level window is completed later, from the event loop, so both references are
  // polled until they are empty.
  EXPECT_TRUE(pump_until([&] { return !console && !frame; }));
}

}  // namespace
}  // namespace zelvo::test
