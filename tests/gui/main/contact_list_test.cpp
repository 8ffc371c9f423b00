// The contact list: display status, presence and administrator updates with
// their cues and notifications, the search filter, adding, blocking and
// deleting. Each case drives the window as the listener and the user would
// and compares what the user sees and what the server receives.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "gui/main/main_frame_fixture.h"
#include "net/session_listener.h"
#include "net/wire.h"
#include "ui/report_list.h"

namespace zelvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The text comes before the title here and in the cases, though the printed form puts the title
// first.
struct Box {
  std::string text;
  std::string title;
  // Comparing vectors of boxes with EXPECT_EQ needs this. Text and title must both match, and the
  // vector comparison makes number and order count too.
  friend bool operator==(const Box&, const Box&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Box& b) { return out << b.title << ": " << b.text; }
};

// Filled by position, so an act with nothing to expect in a middle field still writes {} there:
// AddBlank passes four of them to reach boxes. A field left off at the end is still checked and
// expects an empty list, so a case that names no cues also proves silence.
struct ContactCase {
  const char* name;
  // Gets the fixture as well as the frame, because some cases need select() or the peer's
  // connection.
  std::function<void(MainFrameTest&, ui::MainFrame&)> act;
  // Has no default, unlike the fields after it. The last value of a row is true for a contact that
  // is blocked.
  std::vector<ShownRow> rows;
  std::vector<std::string> cues = {};
  std::vector<Notification> notifications = {};
  std::vector<std::string> lines = {};  // written to the server
  std::vector<Box> boxes = {};
  // Names as the first column shows them, so an escaped name is written here in its escaped form.
  std::vector<std::string> selected = {};  // after the act
};

// Found by googletest through the namespace of ContactCase, so it must stay in that namespace.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const ContactCase& c, std::ostream* out) { *out << c.name; }

// Adds the parameter to the shared fixture instead of changing it, so the plain TEST_F cases at
// the end can use MainFrameTest directly.
class ContactList : public MainFrameTest, public testing::WithParamInterface<ContactCase> {};

void load(ui::MainFrame& f, std::vector<net::Contact> contacts) { f.load_contacts(contacts); }
// Leaving out the text sends an absent status, which is not the same argument as an empty one. The
// cases below expect "online" for both when the contact is online.
void presence(ui::MainFrame& f, const std::string& user, bool online, std::optional<std::string> text = {}) {
  f.update_contact_status(user, online, text);
}
// SetValue sends the text event that typing would, and the filter depends on it; ChangeValue would
// change the field silently.
void type_search(ui::MainFrame& f, const char* text) { f.search_box->SetValue(wxString::FromUTF8(text)); }
// The event is handled before this returns, so callers can check the result on the next line. The
// event object has to be set by hand, as the constructor takes only the type and id. A disabled
// button does not stop an event sent this way.
void click(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}
// The answer must be queued before the click, because the dialog opens and is answered while the
// click is being handled. No value stands for a cancelled dialog.
void add_typed(ui::MainFrame& f, std::optional<const char*> typed) {
  fake_dialogs().text_answers.push_back(typed ? std::optional<wxString>(wxString::FromUTF8(*typed)) : std::nullopt);
  click(f.btn_add);
}

// The name goes in as given, so a case with an escaped name must pass the escaped form.
const Notification came_online(const char* user) { return {"Contact online", std::string(user) + " has come online."}; }
const Notification went_offline(const char* user) {
  return {"Contact offline", std::string(user) + " has gone offline."};
}

TEST_P(ContactList, ShowsAndSends) {
  const ContactCase& c = GetParam();
  // Each box the case expects is closed with OK.
  for (std::size_t i = 0; i < c.boxes.size(); ++i) fake_dialogs().box_answers.push_back(wxOK);
  // Answers for boxes have to be queued by now, since a box is opened and closed inside the act.
  // Some acts also check states in between that the final comparison could not see.
  c.act(*this, *frame);
  EXPECT_EQ(rows(), c.rows);
  // Whole lists are compared in order, so an extra cue fails the case just as a missing one does.
  EXPECT_EQ(fake_sounds().file_names(), c.cues);
  EXPECT_EQ(fake_notifier().shown, c.notifications);
  EXPECT_EQ(peer.take_lines(), c.lines);
  std::vector<Box> boxes;
  for (const auto& box : fake_dialogs().boxes) {
    boxes.push_back({box.text, box.title});
    // The style may carry other flags as well, so only the error icon's bit is tested.
    EXPECT_TRUE(box.style & wxICON_ERROR) << box.text;
  }
  EXPECT_EQ(boxes, c.boxes);
  // A rebuild of the rows keeps the selection of contacts still shown.
  std::vector<std::string> selected;
  for (std::size_t row : frame->lv->selected_rows()) selected.push_back(frame->lv->cell_text(row, 0).utf8_string());
  EXPECT_EQ(selected, c.selected);
  // Ties the button to the selection: an act that clears the selection itself must also refresh
  // the buttons before it ends.
  EXPECT_EQ(frame->btn_block->IsEnabled(), !c.selected.empty());
}

// Arguments of contact() run: name, online, status text, blocked, administrator. Without a text,
// an online contact shows "online". A blocked contact in a loaded list shows "offline" whatever
// its presence and text.
const ContactCase kCases[] = {
    // Loading.
    {"BlockedOnlineShowsOfflineGrey",
     [](auto&, auto& f) { load(f, {contact("bob", true, "busy", true), contact("carl", true, "busy")}); },
     {{"bob", "offline", true}, {"carl", "busy", false}}},
    {"AdminOnlineWithoutText", [](auto&, auto& f) { load(f, {contact("ann", true, "online", false, true)}); },
     {{"ann", "online (Admin)", false}}},
    {"BlockedAdminShowsOfflineWithMarker",
     [](auto&, auto& f) { load(f, {contact("ann", true, "busy", true, true)}); },
     {{"ann", "offline (Admin)", true}}},
    {"EmptyTextAfterContactList", [](auto&, auto& f) { load(f, {contact("fay", true, "")}); },
     {{"fay", "", false}}},
    {"LaterListReplacesSilently",
     [](auto&, auto& f) {
       load(f, {contact("bob", true), contact("carl", false)});
       // The second list replaces the first, order included: carl goes and dan comes first. Bob
       // turns from online to offline, yet there is no cue, because loading a list is not a
       // presence update.
       load(f, {contact("dan", false), contact("bob", false)});
     },
     {{"dan", "offline", false}, {"bob", "offline", false}}},

    // Presence.
    {"AdminGoesOfflineThenLosesMarker",
     [](auto&, auto& f) {
       load(f, {contact("ann", true, "online", false, true)});
       presence(f, "ann", false);
       // Checked in the middle of the act, since the final row shows only the state after the
       // marker is dropped. Going offline replaces the text but keeps the marker.
       EXPECT_EQ(f.lv->cell_text(0, 1), "offline (Admin)");
       f.on_admin_status_change("ann", false);
     },
     {{"ann", "offline", false}},
     {"contact_offline.wav"},
     {went_offline("ann")}},
    {"OfflineContactComesOnlineAway",
     [](auto&, auto& f) {
       load(f, {contact("carl", false)});
       presence(f, "carl", true, "away");
     },
     {{"carl", "away", false}},
     {"contact_online.wav"},
     {came_online("carl")}},
    {"NewTextWhileOnlineIsSilent",
     [](auto&, auto& f) {
       load(f, {contact("dave", true, "at work")});
       // Online before and after, so only the text changes and nothing is announced.
       presence(f, "dave", true, "busy");
     },
     {{"dave", "busy", false}}},
    {"OfflineWithTextShowsOffline",
     [](auto&, auto& f) {
       load(f, {contact("eve", true, "online")});
       // The text sent with an offline update is dropped; the row reads "offline".
       presence(f, "eve", false, "gone fishing");
     },
     {{"eve", "offline", false}},
     {"contact_offline.wav"},
     {went_offline("eve")}},
    {"EmptyTextAfterContactStatusShowsOnline",
     [](auto&, auto& f) {
       load(f, {contact("fay", true, "")});
       // A loaded empty text stays empty in the row, but the same text in an update becomes
       // "online". No cue follows, so the empty text already counted as online.
       presence(f, "fay", true, "");
     },
     {{"fay", "online", false}}},
    {"AbsentTextShowsOnline",
     [](auto&, auto& f) {
       load(f, {contact("fay", false)});
       presence(f, "fay", true, std::nullopt);
     },
     {{"fay", "online", false}},
     {"contact_online.wav"},
     {came_online("fay")}},
    {"TextBeginningWithOfflineCountsAsOffline",
     [](auto&, auto& f) {
       load(f, {contact("gus", true, "offline soon")});
       // The loaded text "offline soon" makes the contact count as offline although its flag says
       // online. This update is therefore a change from offline to online and gives the cue.
       presence(f, "gus", true, "back");
     },
     {{"gus", "back", false}},
     {"contact_online.wav"},
     {came_online("gus")}},
    {"UnknownNameOnlineStillCues",
     [](auto&, auto& f) {
       load(f, {contact("hal", true)});
       // A name not in the list is treated as if it had been offline: coming online is announced,
       // going offline is not. Neither adds a row.
       presence(f, "zed", true, "hi");
     },
     {{"hal", "online", false}},
     {"contact_online.wav"},
     {came_online("zed")}},
    {"UnknownNameOfflineIsSilent",
     [](auto&, auto& f) {
       load(f, {contact("hal", true)});
       presence(f, "zed", false);
     },
     {{"hal", "online", false}}},
    {"BlockedContactReportedOnlineShowsItsText",
     [](auto&, auto& f) {
       load(f, {contact("bob", false, "online", true)});
       // An update shows the text even for a blocked contact, unlike a loaded list, and the row
       // stays marked as blocked.
       presence(f, "bob", true, "busy");
     },
     {{"bob", "busy", true}},
     {"contact_online.wav"},
     {came_online("bob")}},
    {"AdminMarkerKeptThroughPresence",
     [](auto&, auto& f) {
       load(f, {contact("ann", true, "busy", false, true)});
       presence(f, "ann", true, "away");
     },
     {{"ann", "away (Admin)", false}}},
    {"ThreeUpdatesInOrder",
     [](auto&, auto& f) {
       load(f, {contact("ivy", false)});
       presence(f, "ivy", true, "one");
       presence(f, "ivy", true, "two");
       // Three updates give two cues: offline to "one" and "two" to offline. The step from "one"
       // to "two" stays within online.
       presence(f, "ivy", false);
     },
     {{"ivy", "offline", false}},
     {"contact_online.wav", "contact_offline.wav"},
     {came_online("ivy"), went_offline("ivy")}},
    {"PresenceUpdatesFirstOfTwoSameNames",
     [](auto&, auto& f) {
       load(f, {contact("kim", false), contact("kim", false)});
       // With two rows of one name, only the first changes, and the cue comes once.
       presence(f, "kim", true, "here");
     },
     {{"kim", "here", false}, {"kim", "offline", false}},
     {"contact_online.wav"},
     {came_online("kim")}},

    // Administrator changes.
    {"AdminGrantedOnceOnly",
     [](auto&, auto& f) {
       load(f, {contact("ivy", true, "busy")});
       f.on_admin_status_change("ivy", true);
       // The second grant must not add another marker: "busy (Admin)", not "busy (Admin) (Admin)".
       f.on_admin_status_change("ivy", true);
     },
     {{"ivy", "busy (Admin)", false}}},
    {"AdminChangeForUnknownName",
     [](auto&, auto& f) {
       load(f, {contact("ivy", true, "busy")});
       f.on_admin_status_change("zed", true);
     },
     {{"ivy", "busy", false}}},

    // Search.
    {"QueryInCapitalsMatchesSmallLetters",
     [](auto&, auto& f) {
       load(f, {contact("alicia", true), contact("bob", true), contact("malik", false)});
       // Matches anywhere in the name: al-li is not needed, "li" inside "alicia" and "malik" is
       // enough, and "bob" has none.
       type_search(f, "LI");
     },
     {{"alicia", "online", false}, {"malik", "offline", false}}},
    {"NamesInCapitalsMatchSmallQuery",
     [](auto&, auto& f) {
       load(f, {contact("Bob", true), contact("carl", true)});
       type_search(f, "bo");
     },
     {{"Bob", "online", false}}},
    {"QueryOfSpacesShowsAll",
     [](auto&, auto& f) {
       load(f, {contact("bob", true), contact("carl", true, "busy", true)});
       // Trimming leaves an empty query, which shows the whole list, blocked contacts included.
       type_search(f, "   ");
     },
     {{"bob", "online", false}, {"carl", "offline", true}}},
    {"QueryIsTrimmed",
     [](auto&, auto& f) {
       load(f, {contact("bob", true), contact("carl", true)});
       type_search(f, "  ca ");
     },
     {{"carl", "online", false}}},
    {"StatusIsNotSearched",
     [](auto&, auto& f) {
       load(f, {contact("bob", true, "carl's friend"), contact("dan", true)});
       // The word stands only in bob's status text and in no name, so no row is left.
       type_search(f, "carl");
     },
     {}},
    {"NonAsciiNameMatchesInOtherCase",
     [](auto&, auto& f) {
       load(f, {contact("J\u00fcrgen", true), contact("zo\u00eb", true)});
       type_search(f, "J\u00dc");
     },
     {{"J\u00fcrgen", "online", false}}},
    {"FilterStaysForUpdates",
     [](auto&, auto& f) {
       load(f, {contact("bob", true), contact("carl", false)});
       type_search(f, "car");
       presence(f, "carl", true, "here");
       // Bob's row is hidden by the search, but his presence is still tracked and announced.
       presence(f, "bob", false);
     },
     {{"carl", "here", false}},
     {"contact_online.wav", "contact_offline.wav"},
     {came_online("carl"), went_offline("bob")}},

    // Adding.
    {"AddYourself",
     [](auto&, auto& f) { add_typed(f, "alice"); },
     {},
     {},
     {},
     {},
     {{"You cannot add yourself as a contact.", "Input Error"}}},
    {"AddYourselfInOtherCapitalsIsSent", [](auto&, auto& f) { add_typed(f, "Alice"); }, {}, {}, {},
     {net::wire::add_contact("Alice")}},
    {"AddBlank", [](auto&, auto& f) { add_typed(f, " \t "); }, {}, {}, {}, {},
     {{"Username cannot be blank.", "Input Error"}}},
    {"AddTrimmed", [](auto&, auto& f) { add_typed(f, "  bob  "); }, {}, {}, {}, {net::wire::add_contact("bob")}},
    {"AddOwnNameWithSpaces", [](auto&, auto& f) { add_typed(f, " alice "); }, {}, {}, {}, {},
     {{"You cannot add yourself as a contact.", "Input Error"}}},
    {"AddCancelled", [](auto&, auto& f) { add_typed(f, std::nullopt); }, {}},
    {"AddExistingContactIsLeftToTheServer",
     [](auto&, auto& f) {
       load(f, {contact("bob", true)});
       // There is no local check for duplicates. The request goes out, and the list stays as it is
       // because only a success reply adds a row.
       add_typed(f, "bob");
     },
     {{"bob", "online", false}},
     {},
     {},
     {net::wire::add_contact("bob")}},
    {"AddSuccessAppends",
     [](auto&, auto& f) {
       load(f, {contact("bob", true), contact("carl", false)});
       f.on_add_contact_success(contact("dan", true, "busy", true));
       // The value in contact_states is the blocked flag, not presence. Dan was added online and
       // blocked, so his row reads "offline".
       EXPECT_TRUE(f.contact_states.at("dan"));
       f.on_add_contact_success(contact("eve", true, "busy", false, true));
     },
     {{"bob", "online", false}, {"carl", "offline", false}, {"dan", "offline", true}, {"eve", "busy (Admin)", false}}},
    {"AddSuccessAppliesSearch",
     [](auto&, auto& f) {
       load(f, {contact("bob", true)});
       type_search(f, "e");
       // The new contact matches the query "e", so the search stays and bob remains hidden.
       f.on_add_contact_success(contact("eve", false));
     },
     {{"eve", "offline", false}}},
    {"AddFailure", [](auto&, auto& f) { f.on_add_contact_failed("User not found"); }, {}, {}, {}, {},
     {{"User not found", "Add Contact Failed"}}},

    // A name that could lie (a right-to-left override, a line break) is
    // shown escaped in its row and notification; actions still send it as
    // the server named it.
    {"NameThatCouldLieIsShownEscapedAndActedOnAsSent",
     [](auto& t, auto& f) {
       load(f, {contact("mal\u202Eexe.txt\nbob", true), contact("carl", true)});
       presence(f, "mal\u202Eexe.txt\nbob", false);
       // Selection goes by the text shown in the row, so the escaped name is used here, while the
       // map and the line to the server use the raw one.
       t.select("mal\\u202Eexe.txt\\x0Abob");
       click(f.btn_block);
       EXPECT_TRUE(f.contact_states.at("mal\u202Eexe.txt\nbob"));
     },
     {{"mal\\u202Eexe.txt\\x0Abob", "offline", true}, {"carl", "online", false}},
     {"contact_offline.wav"},
     {went_offline("mal\\u202Eexe.txt\\x0Abob")},
     {net::wire::block_contact("mal\u202Eexe.txt\nbob")},
     {},
     {"mal\\u202Eexe.txt\\x0Abob"}},

    // Blocking, unblocking, deleting.
    {"BlockOnlineContactKeepsText",
     [](auto& t, auto& f) {
       load(f, {contact("bob", true, "busy"), contact("carl", true)});
       t.select("bob");
       // Blocking marks the row but leaves its text "busy". A contact that is already blocked when
       // loaded shows "offline" instead.
       click(f.btn_block);
       EXPECT_TRUE(f.contact_states.at("bob"));
     },
     {{"bob", "busy", true}, {"carl", "online", false}},
     {},
     {},
     {net::wire::block_contact("bob")},
     {},
     {"bob"}},
    {"UnblockKeepsOffline",
     [](auto& t, auto& f) {
       load(f, {contact("bob", true, "busy", true)});
       t.select("bob");
       EXPECT_EQ(f.btn_block->GetLabel(), "Un&block");
       // The presence from the list was hidden when the row was built, and unblocking does not
       // bring it back: the row stays "offline" until an update comes.
       click(f.btn_block);
       EXPECT_FALSE(f.contact_states.at("bob"));
       EXPECT_EQ(f.btn_block->GetLabel(), "&Block") << "still selected, now unblocked";
     },
     {{"bob", "offline", false}},
     {},
     {},
     {net::wire::unblock_contact("bob")},
     {},
     {"bob"}},
    {"BlockTwiceSendsBoth",
     [](auto& t, auto& f) {
       load(f, {contact("bob", true)});
       t.select("bob");
       click(f.btn_block);
       t.select("bob");
       // The button toggles on the stored state, so the second click sends an unblock. Both lines
       // must reach the server in this order.
       click(f.btn_block);
     },
     {{"bob", "online", false}},
     {},
     {},
     {net::wire::block_contact("bob"), net::wire::unblock_contact("bob")},
     {},
     {"bob"}},
    {"DeleteWithoutQuestion",
     [](auto& t, auto& f) {
       load(f, {contact("bob", true), contact("carl", false), contact("bob", false)});
       t.select("carl");
       // No box answer is queued and no box is expected, so a confirmation question would fail the
       // case.
       click(f.btn_delete);
       EXPECT_FALSE(f.contact_states.contains("carl"));
     },
     {{"bob", "online", false}, {"bob", "offline", false}},
     {},
     {},
     {net::wire::delete_contact("carl")}},
    {"DeleteRemovesEveryEntryOfTheName",
     [](auto& t, auto& f) {
       load(f, {contact("bob", true), contact("carl", false), contact("bob", false)});
       t.select("bob");
       // One line goes to the server, but both rows named bob leave the list, the online and the
       // offline one.
       click(f.btn_delete);
     },
     {{"carl", "offline", false}},
     {},
     {},
     {net::wire::delete_contact("bob")}},
    {"DeleteFromFilteredRows",
     [](auto& t, auto& f) {
       load(f, {contact("bob", true), contact("carl", false), contact("cora", false)});
       type_search(f, "c");
       // In the filtered rows cora is row 1, but in the full list index 1 is carl and cora is 2.
       // Using the row number on the full list would delete the wrong contact.
       t.select("cora");
       click(f.btn_delete);
     },
     {{"carl", "offline", false}},
     {},
     {},
     {net::wire::delete_contact("cora")}},
    {"NothingSelectedDoesNothing",
     [](auto&, auto& f) {
       load(f, {contact("bob", true)});
       f.lv->clear_selection();
       wxCommandEvent none;
       // The handlers are called directly, past the disabled buttons, so they must cope with an
       // empty selection themselves.
       f.on_block_toggle(none);
       f.on_delete(none);
     },
     {{"bob", "online", false}}},
    {"FailedBlockWriteChangesNothing",
     [](auto& t, auto& f) {
       load(f, {contact("bob", true)});
       t.select("bob");
       // Closing the connection first makes the write fail. The blocked state may change only
       // after a write that succeeds, so the row and the map must stay as they were.
       t.peer.client->close();
       click(f.btn_block);
       EXPECT_FALSE(f.contact_states.at("bob"));
       // Bob is still selected after the failed write, while the case expects no selection.
       // Clearing it and refreshing the buttons lets the shared checks hold.
       f.lv->clear_selection();
       f.update_button_states();
     },
     {{"bob", "online", false}}},
    {"FailedDeleteWriteKeepsContact",
     [](auto& t, auto& f) {
       load(f, {contact("bob", true)});
       t.select("bob");
       t.peer.client->close();
       click(f.btn_delete);
       // The contact must outlive a failed write, or the list here would no longer agree with the
       // one on the server.
       EXPECT_TRUE(f.contact_states.contains("bob"));
       f.lv->clear_selection();
       f.update_button_states();
     },
     {{"bob", "online", false}}},
};

// ValuesIn copies the array during static initialization, so this must stay below kCases. Each
// name becomes part of a test name and so must be unique, with only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ContactList, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ContactCase>& info) { return std::string(info.param.name); });

TEST_F(MainFrameTest, TextEntryAsksForTheName) {
  // Cancels the dialog; only its wording matters here.
  fake_dialogs().text_answers.push_back(std::nullopt);
  click(frame->btn_add);
  // Stops the test if no dialog opened, since the next lines index the first entry.
  ASSERT_EQ(fake_dialogs().text_entries.size(), 1u);
  EXPECT_EQ(fake_dialogs().text_entries[0].message, "Enter the username of the contact you wish to add:");
  EXPECT_EQ(fake_dialogs().text_entries[0].caption, "Add Contact");
}

TEST_F(MainFrameTest, ContactStatesFollowTheList) {
  frame->load_contacts({contact("bob", true, "x", true), contact("carl", false)});
  // Bob is online and blocked, carl neither, and the map holds just the blocked flags. Comparing
  // the whole map also shows that the second list leaves no old names behind.
  EXPECT_EQ(frame->contact_states, (std::map<std::string, bool>{{"bob", true}, {"carl", false}}));
  frame->load_contacts({contact("dan", false)});
  EXPECT_EQ(frame->contact_states, (std::map<std::string, bool>{{"dan", false}}));
}

TEST_F(MainFrameTest, AddedContactsStopAtTheContactCap) {
  std::vector<net::Contact> full;
  full.reserve(net::MAX_CONTACTS - 1);
  // Fills all places but one: a cap of 3 would give u0 and u1. "last" then takes the final place,
  // and the two after it must be refused in both the rows and the map.
  for (std::size_t i = 0; i + 1 < net::MAX_CONTACTS; ++i) full.push_back(contact("u" + std::to_string(i), false));
  frame->load_contacts(full);
  frame->on_add_contact_success(contact("last", true));
  frame->on_add_contact_success(contact("over", true));
  frame->on_add_contact_success(contact("over2", true));
  EXPECT_EQ(frame->lv->item_count(), net::MAX_CONTACTS);
  EXPECT_TRUE(frame->contact_states.contains("last"));
  EXPECT_FALSE(frame->contact_states.contains("over"));
  EXPECT_FALSE(frame->contact_states.contains("over2"));
}

TEST_F(MainFrameTest, SelectionRule) {
  frame->load_contacts({contact("bob", true), contact("carl", true, "x", true)});
  // Loading selects nothing, so the four buttons that act on a contact start disabled.
  for (wxButton* b : {frame->btn_block, frame->btn_send, frame->btn_delete, frame->btn_send_file})
    EXPECT_FALSE(b->IsEnabled()) << b->GetLabel();
  select("carl");
  for (wxButton* b : {frame->btn_block, frame->btn_send, frame->btn_delete, frame->btn_send_file})
    EXPECT_TRUE(b->IsEnabled()) << b->GetLabel();
  EXPECT_EQ(frame->btn_block->GetLabel(), "Un&block");
  select("bob");
  EXPECT_EQ(frame->btn_block->GetLabel(), "&Block");
  // A name that is no longer in the map reads as not blocked.
  select("carl");
  frame->contact_states.erase("carl");
  // Changing the map directly sends no event, so the label has to be refreshed by hand.
  frame->update_button_states();
  EXPECT_EQ(frame->btn_block->GetLabel(), "&Block");
  // The other buttons stay enabled whatever the selection.
  for (wxButton* b : {frame->btn_add, frame->btn_info, frame->btn_status, frame->btn_admin, frame->btn_settings,
                      frame->btn_update, frame->btn_logout, frame->btn_exit})
    EXPECT_TRUE(b->IsEnabled()) << b->GetLabel();
}

}  // namespace
}  // namespace zelvo::test
