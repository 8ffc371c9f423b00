// The keyboard sweep: one table per window of every Alt key it answers to,
// the control that answers and how (the focus moves into it, or it is
// pressed). Each window is opened as the program opens it; every key of its
// table is pressed for real, and the table must name every mnemonic the
// window shows, each once: a letter two controls share fails, and so does a
// control whose letter the table does not press. The main window's Alt keys
// are accelerators of their buttons and are swept the same way.
#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/eventfilter.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "app/login_dialog.h"
#include "gui/main/main_frame_fixture.h"
#include "gui/support/gui_test.h"
#include "ui/account/create_account_dialog.h"
#include "ui/account/verification_dialog.h"
#include "settings/config_dir.h"
#include "ui/chat/chat_dialog.h"
#include "ui/history/history_window.h"
#include "ui/history/search_history_window.h"
#include "ui/main/admin_dialog.h"
#include "ui/main/main_frame.h"
#include "ui/main/server_info_dialog.h"
#include "ui/main/status_dialog.h"
#include "ui/mnemonics.h"
#include "ui/report_list.h"
#include "ui/settings/settings_dialog.h"

namespace zelvo::test {
namespace {

using testing::IsEmpty;

// EveryAltKeyAnswersOnceAsItsTableSays treats whatever is not `press` as `focus`, so `opens`
// belongs in kOtherKeys alone.
enum class Answer {
  focus,  // the focus moves into the control the label names (a field in a labelled box, after a label)
  press,  // the button or check box with that label is pressed
  opens,  // (keys other than Alt letters) the browser is asked to open the link the label gives
};

struct KeyRow {
  // Must be a capital: the letters found in the window are raised to upper case before the two are
  // compared.
  char letter;           // with Alt
  Answer answer;
  // Compared character by character, ampersand included, so a label changed in the window has to
  // be changed here too.
  const char* label;     // the label that carries the letter, as written in the code
};

struct SweepCase {
  // Also the name of the test instance, so it must be unique and made of letters, digits and
  // underscores.
  const char* window;
  // Returns a window made with new; the test that calls it destroys it.
  std::function<wxTopLevelWindow*(PeerEnd& peer)> create;
  std::vector<KeyRow> keys;
};

// GoogleTest finds this by the argument's type and prints the window's name in a failure, instead
// of the bytes of the struct.
void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.window; }

using F = Answer;

// The rows of a window with the standard Cancel button. Its label is the
// toolkit's stock one: "&Cancel" on GTK; on Windows "Cancel", without a
// letter (Escape cancels there).
std::vector<KeyRow> with_stock_cancel(std::vector<KeyRow> rows) {
#ifndef __WXMSW__
  // The table has to name every letter shown, and no other, so this row may exist only where the
  // stock label has its letter.
  rows.push_back({'C', Answer::press, "&Cancel"});
#endif
  return rows;
}

// The table itself is built before main, but the lambdas run inside a test, when the application,
// the fakes and the home folder are in place. A window whose controls change has a case for each
// state, such as ChatDialog and ChatDialogFinding, which differ in the find field's row.
const SweepCase kSweeps[] = {
    // Remembered: "Log in automatically" can be checked.
    {"LoginDialog",
     [](PeerEnd&) -> wxTopLevelWindow* {
       // Static, so the record outlives this call whatever the dialog keeps of it.
       static nlohmann::json record = {{"username", "alice"}, {"password", "secret"}, {"remember", true},
                                       {"autologin", false}};
       return new app::LoginDialog(record);
     },
     {{'U', F::focus, "&Username"},
      {'P', F::focus, "&Password"},
      {'R', F::press, "&Remember me"},
      {'A', F::press, "Log in &automatically"},
      {'L', F::press, "&Login"},
      {'C', F::press, "&Create Account..."},
      {'F', F::press, "&Forgot Password?"}}},
    {"MainFrame",
     [](PeerEnd& peer) -> wxTopLevelWindow* {
       auto* frame = new ui::MainFrame("alice", peer.client);
       frame->load_contacts({contact("bob", true, "busy")});
       // The selection comes before update_button_states, which works out from it which buttons
       // are enabled; a disabled button would not answer its key.
       frame->lv->select_row(0);  // every button enabled
       frame->update_button_states();
       return frame;
     },
     {{'C', F::focus, "&Contacts"},
      {'H', F::focus, "Searc&h contacts:"},
      {'B', F::press, "&Block"},
      {'A', F::press, "&Add Contact"},
      {'S', F::press, "&Start Chat"},
      {'D', F::press, "&Delete Contact"},
      {'F', F::press, "Send &File"},
      {'I', F::press, "Server &Info"},
      {'U', F::press, "Set Stat&us..."},
      {'V', F::press, "Use Ser&ver Side Commands"},
      {'T', F::press, "Se&ttings..."},
      {'P', F::press, "Check for U&pdates"},
      {'O', F::press, "L&ogout"},
      {'X', F::press, "E&xit"}}},
    {"CreateAccountDialog", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::CreateAccountDialog(nullptr); },
     with_stock_cancel({{'U', F::focus, "&Username"},
                        {'E', F::focus, "&Email (Optional but recommended)"},
                        {'P', F::focus, "&Password"},
                        {'N', F::focus, "Co&nfirm Password"},
                        {'L', F::press, "&Log in automatically upon creation"},
                        {'R', F::press, "C&reate"}})},
    {"VerificationDialog", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::VerificationDialog(nullptr, "dora"); },
     with_stock_cancel({{'V', F::press, "&Verify"}})},
    {"ChatDialog",
     [](PeerEnd& peer) -> wxTopLevelWindow* { return new ui::ChatDialog(nullptr, "bob", peer.client, "alice", true, true); },
     {{'V', F::press, "Sa&ve chat history"},
      {'L', F::focus, "Se&lected row:"},
      {'M', F::focus, "Type &message (Shift+Enter for newline)"},
      {'S', F::press, "&Send"},
      {'F', F::press, "Send &File"}}},
    {"ChatDialogFinding",
     [](PeerEnd& peer) -> wxTopLevelWindow* {
       auto* chat = new ui::ChatDialog(nullptr, "bob", peer.client, "alice", true, true);
       // Hidden controls are left out when the letters are collected, so the find field must be
       // open for its "F&ind:" to count.
       chat->open_find();
       return chat;
     },
     {{'I', F::focus, "F&ind:"},
      {'V', F::press, "Sa&ve chat history"},
      {'L', F::focus, "Se&lected row:"},
      {'M', F::focus, "Type &message (Shift+Enter for newline)"},
      {'S', F::press, "&Send"},
      {'F', F::press, "Send &File"}}},
    {"HistoryWindow",
     [](PeerEnd&) -> wxTopLevelWindow* { return new ui::HistoryWindow(nullptr, settings::get_home_dir(), "bob"); },
     {{'L', F::focus, "Se&lected row:"}, {'C', F::press, "&Close"}}},
    {"HistoryWindowFinding",
     [](PeerEnd&) -> wxTopLevelWindow* {
       auto* history = new ui::HistoryWindow(nullptr, settings::get_home_dir(), "bob");
       // With the field open the window shows one letter more than in the case before, and all
       // three have to stay distinct.
       history->open_find();
       return history;
     },
     {{'I', F::focus, "F&ind:"}, {'L', F::focus, "Se&lected row:"}, {'C', F::press, "&Close"}}},
    {"SearchHistoryWindow",
     [](PeerEnd&) -> wxTopLevelWindow* { return new ui::SearchHistoryWindow(nullptr, settings::get_home_dir()); },
     {{'F', F::focus, "Search &for:"}, {'L', F::focus, "Se&lected row:"}, {'C', F::press, "&Close"}}},
    {"StatusDialog", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::StatusDialog(nullptr, "at lunch"); },
     with_stock_cancel({{'P', F::focus, "&Preset"}, {'T', F::focus, "S&tatus Text"}, {'A', F::press, "&Apply"}})},
    {"ServerInfoDialog",
     [](PeerEnd&) -> wxTopLevelWindow* { return new ui::ServerInfoDialog(nullptr, {{"Hostname", "localhost"}}); },
     {{'C', F::press, "&Close"}}},
    {"AdminDialog", [](PeerEnd& peer) -> wxTopLevelWindow* { return new ui::AdminDialog(nullptr, peer.client); },
     {{'E', F::focus, "&Enter command (e.g., /create user pass)"}, {'S', F::press, "&Send Command"}}},
    {"SettingsDialog", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::SettingsDialog(nullptr, app().user_config); },
     with_stock_cancel({{'S', F::focus, "&Sound Pack"}, {'A', F::press, "&Apply"}})},
};

// Records which control a key pressed, and stops the press there: the sweep
// checks the key, not what the button then does.
class PressStopper : public wxEventFilter {
 public:
  // A filter sees the events of the whole program before their handlers do. It is registered by
  // address, so the destructor must take it out before the object is gone.
  PressStopper() { wxEvtHandler::AddFilter(this); }
  ~PressStopper() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    const auto type = event.GetEventType();
    // Event_Skip lets an event go its usual way, so the focus, key and paint events the sweep
    // depends on are untouched.
    if (type != wxEVT_BUTTON && type != wxEVT_CHECKBOX) return Event_Skip;
    // GetLabel keeps the ampersand, so the text can be compared with a table row as it stands.
    if (auto* control = dynamic_cast<wxWindow*>(event.GetEventObject())) pressed.push_back(control->GetLabel());
    // Ends the handling here: no handler runs, so Alt+X on the main window records "E&xit" without
    // closing the window under test.
    return Event_Processed;
  }
  // A list and not a single label, so that a key that presses two controls, or one control twice,
  // shows up as a second element.
  std::vector<wxString> pressed;
};

bool carries_mnemonic(wxWindow* control) {
  // wxAnyButton is the common base of plain and toggle buttons, so both count. Controls of other
  // kinds are left out, as an ampersand in them need not mark a key.
  return dynamic_cast<wxAnyButton*>(control) || dynamic_cast<wxCheckBox*>(control) ||
         dynamic_cast<wxStaticText*>(control) || dynamic_cast<wxStaticBox*>(control);
}

// Every label with a mnemonic of the shown controls, by letter.
void collect_mnemonics(wxWindow* parent, std::multimap<wxChar, wxString>& found) {
  for (wxWindow* child : parent->GetChildren()) {
    // A child that is itself a top-level window has Alt keys of its own. A hidden control is
    // skipped along with all it contains.
    if (child->IsTopLevel() || !child->IsShown()) continue;
    // mnemonic_of gives zero for a label without a letter, and that adds nothing. "Sa&ve chat
    // history" is filed under 'V'.
    if (carries_mnemonic(child))
      if (const wxChar letter = ui::mnemonic_of(child->GetLabel())) found.emplace(wxToupper(letter), child->GetLabel());
    // Controls inside panels and boxes share the window's letters, so they go into the same map.
    collect_mnemonics(child, found);
  }
}

// The labels that name the control: the label right before it, and the
// labelled box around it.
std::vector<wxString> labels_of(wxWindow* control) {
  std::vector<wxString> labels;
  // Climbs from the control to its window, because the focus may sit in an inner part of a
  // composite control while the label stands before the outer one. Stopping at the top-level
  // window also means that GetParent() below is there to be asked.
  for (wxWindow* up = control; up && !up->IsTopLevel(); up = up->GetParent()) {
    if (auto* box = dynamic_cast<wxStaticBox*>(up)) labels.push_back(box->GetLabel());
    // The children are in the order they were created, not laid out, so a label counts only if it
    // was created right before its control.
    const auto& siblings = up->GetParent()->GetChildren();
    const auto it = std::find(siblings.begin(), siblings.end(), up);
    // The first child has nothing before it, and std::prev of begin() is not valid.
    if (it != siblings.begin() && it != siblings.end())
      if (auto* text = dynamic_cast<wxStaticText*>(*std::prev(it))) labels.push_back(text->GetLabel());
  }
  return labels;
}

// A shown, enabled control that takes the focus and that `label` does not
// name: where a focus row starts from.
wxWindow* focusable_away_from(wxWindow* parent, const char* label) {
  for (wxWindow* child : parent->GetChildren()) {
    // The focus cannot be put on a hidden or disabled control, so neither it nor what it contains
    // is looked at.
    if (child->IsTopLevel() || !child->IsShown() || !child->IsEnabled()) continue;
    const bool text = dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxStaticBox*>(child);
    // Only a control without children will do, since a composite one may pass the focus on to a
    // part of itself.
    if (!text && child->AcceptsFocus() && std::ranges::count(labels_of(child), wxString(label)) == 0 &&
        child->GetChildren().empty())
      return child;
    // Depth first, so the answer is the first suitable control in creation order. A child turned
    // down above is still searched inside.
    if (wxWindow* inner = focusable_away_from(child, label)) return inner;
  }
  // The caller takes null as a failure: a focus row cannot be tested if the focus has nowhere else
  // to start.
  return nullptr;
}

class KeyboardSweep : public testing::TestWithParam<SweepCase> {
 protected:
  // A member of the fixture, so the client end handed to a window outlives the test body that
  // destroys the window.
  PeerEnd peer;
};

// Works in two stages: the letters shown are compared with the table in both directions, then each
// key is pressed for real. The first stage finds shared or missing letters; the second finds
// letters that are shown but do not answer.
TEST_P(KeyboardSweep, EveryAltKeyAnswersOnceAsItsTableSays) {
  const SweepCase& c = GetParam();
  // Weak, since a key could make the window go away; the check at the end of each round then stops
  // the test instead of using a dead pointer.
  wxWeakRef<wxTopLevelWindow> window = c.create(peer);
  ASSERT_TRUE(window);
  ASSERT_TRUE(show_and_wait(window));

  std::multimap<wxChar, wxString> found;
  collect_mnemonics(window, found);
  std::vector<std::string> faults;
  // Steps from one letter to the next, not from entry to entry: with "&Cancel" and "&Close" both
  // under 'C', count is 2 and the fault is reported once.
  for (auto it = found.begin(); it != found.end(); it = found.upper_bound(it->first))
    if (found.count(it->first) > 1) faults.push_back("Alt+" + wxString(it->first).utf8_string() + " is shared");
  std::map<char, int> in_table;
  for (const KeyRow& row : c.keys) {
    if (++in_table[row.letter] > 1) faults.push_back(std::string("Alt+") + row.letter + " twice in the table");
    const auto range = found.equal_range(row.letter);
    // Looks through all the labels under the letter, so a shared letter is not also reported as a
    // missing label.
    if (std::none_of(range.first, range.second, [&](const auto& entry) { return entry.second == row.label; }))
      faults.push_back(std::string("Alt+") + row.letter + ": no shown control labelled " + row.label);
  }
  // The other direction: a letter shown in the window but absent from the table is a fault too, so
  // a new control cannot go in without its row.
  for (const auto& [letter, label] : found)
    if (!in_table.contains(static_cast<char>(letter)))
      faults.push_back(label.utf8_string() + " is not pressed by the sweep");
  // An EXPECT, so the list of faults is reported whole and the keys are still pressed afterwards.
  EXPECT_THAT(faults, IsEmpty());

  // Made after the window is shown, so events from creating and showing it are not stopped or
  // recorded.
  PressStopper stopper;
  wxUIActionSimulator keyboard;
  for (const KeyRow& row : c.keys) {
    SCOPED_TRACE(std::string("Alt+") + row.letter + " " + row.label);
    // Simulated keys go to whichever window is active, so this one is brought forward before each
    // key.
    window->Raise();
    if (row.answer == Answer::focus) {
      // The focus starts elsewhere, so the key has to move it.
      wxWindow* away = focusable_away_from(window, row.label);
      ASSERT_NE(away, nullptr) << "no other control to start from";
      away->SetFocus();
      // A focus change may take effect only after events have run. Pressing earlier could find the
      // old focus still in place and pass without the key having moved anything.
      ASSERT_TRUE(pump_until([&] {
        wxWindow* focus = wxWindow::FindFocus();
        return focus && std::ranges::count(labels_of(focus), wxString(row.label)) == 0;
      })) << "the focus could not be moved away from the control " << row.label << " names";
    }
    // Drops what the row before recorded, or the wait below would end at once with the wrong
    // label.
    stopper.pressed.clear();
    keyboard.Char(row.letter, wxMOD_ALT);
    if (row.answer == Answer::press) {
      EXPECT_TRUE(pump_until([&] { return !stopper.pressed.empty(); }));
      // The wait ends at the first press; this then demands exactly one, from the control with the
      // row's label.
      EXPECT_THAT(stopper.pressed, testing::ElementsAre(row.label));
    } else {
      EXPECT_TRUE(pump_until([&] {
        wxWindow* focus = wxWindow::FindFocus();
        // Asks for the label and not for a given control, so the focus may be in an inner part of
        // the labelled one.
        return focus && std::ranges::count(labels_of(focus), wxString(row.label)) > 0;
      })) << "the focus is not in the control " << row.label << " names";
      // A letter meant to move the focus must not press a button as well.
      EXPECT_THAT(stopper.pressed, IsEmpty());
    }
    ASSERT_TRUE(window);
  }
  window->Destroy();
  // Destroy() is deferred; running the events here removes the window before the next case opens
  // its own.
  pump_events();
}

// The keys other than Alt letters that a window gives a meaning beyond the
// toolkit's: the control the focus is put in, the key, and what answers.
struct OtherKeyCase {
  const char* name;
  std::function<wxTopLevelWindow*(PeerEnd& peer)> create;
  // Called once the window is shown, since it picks a control out of the window that `create`
  // returned.
  std::function<wxWindow*(wxTopLevelWindow*)> from;
  int key;
  Answer answer;
  // For `opens` this is the link the browser must be given, and for `focus` it is null.
  const char* label;                                // Answer::press: the button pressed
  // Left empty for the other answers. Calling an empty std::function throws, so the test calls it
  // in the focus branch only.
  std::function<wxWindow*(wxTopLevelWindow*)> to;  // Answer::focus: where the focus goes
  // Last and with a default, so that rows whose key has no modifier can leave it out.
  int modifiers = wxMOD_NONE;
};

void PrintTo(const OtherKeyCase& c, std::ostream* out) { *out << c.name; }

template <typename Window>
Window* as(wxTopLevelWindow* window) {
  // An unchecked cast: the type named in a row's `from` and `to` must be the one its `create`
  // makes.
  return static_cast<Window*>(window);
}

wxTopLevelWindow* remembered_login(PeerEnd&) {
  static nlohmann::json record = {{"username", "alice"}, {"password", "secret"}, {"remember", true},
                                  {"autologin", false}};
  return new app::LoginDialog(record);
}

wxTopLevelWindow* chat_with_bob(PeerEnd& peer) {
  return new ui::ChatDialog(nullptr, "bob", peer.client, "alice", true, true);
}

// Each row gives the name, how the window is made, where the focus starts, the key, the answer
// with its label or target, and the modifiers if there are any. The lambdas take auto* so that one
// spelling serves; each is called with a wxTopLevelWindow*.
const OtherKeyCase kOtherKeys[] = {
    {"LoginRememberMeEnter", remembered_login, [](auto* w) -> wxWindow* { return as<app::LoginDialog>(w)->remember_cb; },
     WXK_RETURN, F::press, "&Login", nullptr},
    {"LoginAutomaticallyEnter", remembered_login,
     [](auto* w) -> wxWindow* { return as<app::LoginDialog>(w)->autologin_cb; }, WXK_RETURN, F::press, "&Login", nullptr},
    {"StatusChoiceEnter", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::StatusDialog(nullptr, "at lunch"); },
     [](auto* w) -> wxWindow* { return as<ui::StatusDialog>(w)->choice; }, WXK_RETURN, F::press, "&Apply", nullptr},
    {"SettingsChoiceEnter",
     [](PeerEnd&) -> wxTopLevelWindow* { return new ui::SettingsDialog(nullptr, app().user_config); },
     [](auto* w) -> wxWindow* { return as<ui::SettingsDialog>(w)->choice; }, WXK_RETURN, F::press, "&Apply", nullptr},
    {"MainSearchEnter",
     [](PeerEnd& peer) -> wxTopLevelWindow* {
       auto* frame = new ui::MainFrame("alice", peer.client);
       frame->load_contacts({contact("bob", true), contact("carol", true), contact("caroline", false)});
       // ChangeValue sends no event, so on_search is called by hand below to filter the list.
       // "car" leaves out bob and matches carol and caroline, and the test expects carol to be
       // selected.
       frame->search_box->ChangeValue("car");
       wxCommandEvent typed(wxEVT_TEXT);
       frame->on_search(typed);
       return frame;
     },
     [](auto* w) -> wxWindow* { return as<ui::MainFrame>(w)->search_box; }, WXK_RETURN, F::focus, nullptr,
     [](auto* w) -> wxWindow* { return as<ui::MainFrame>(w)->lv; }},
    {"ChatCtrlFOpensFind", chat_with_bob, [](auto* w) -> wxWindow* { return as<ui::ChatDialog>(w)->input_ctrl; },
     'F', F::focus, nullptr, [](auto* w) -> wxWindow* { return as<ui::ChatDialog>(w)->find_ctrl; }, wxMOD_CONTROL},
    {"ChatFindEscape",
     [](PeerEnd& peer) -> wxTopLevelWindow* {
       auto* chat = as<ui::ChatDialog>(chat_with_bob(peer));
       // Without this the find field would not be open, and the row's `from` could not take the
       // focus.
       chat->open_find();
       return chat;
     },
     [](auto* w) -> wxWindow* { return as<ui::ChatDialog>(w)->find_ctrl; }, WXK_ESCAPE, F::focus, nullptr,
     [](auto* w) -> wxWindow* { return as<ui::ChatDialog>(w)->input_ctrl; }},
    {"HistoryFindEscape",
     [](PeerEnd&) -> wxTopLevelWindow* {
       auto* history = new ui::HistoryWindow(nullptr, settings::get_home_dir(), "bob");
       history->open_find();
       return history;
     },
     [](auto* w) -> wxWindow* { return as<ui::HistoryWindow>(w)->find_ctrl; }, WXK_ESCAPE, F::focus, nullptr,
     [](auto* w) -> wxWindow* { return as<ui::HistoryWindow>(w)->list; }},
    {"ChatLinkRowEnter",
     [](PeerEnd& peer) -> wxTopLevelWindow* {
       auto* chat = new ui::ChatDialog(nullptr, "bob", peer.client, "alice");
       // The full stop that ends the sentence is not part of the link: the row's label, which the
       // browser must be given, is without it.
       chat->append("read https://example.com/news.", "bob", "2025-03-03T16:05:09");
       // Enter acts on the selected row, so the message has to be selected before the key is
       // pressed.
       chat->hist->select_row(0);
       return chat;
     },
     [](auto* w) -> wxWindow* { return as<ui::ChatDialog>(w)->hist; }, WXK_RETURN, F::opens,
     "https://example.com/news", nullptr},
};

class KeyboardSweepOtherKeys : public testing::TestWithParam<OtherKeyCase> {
 protected:
  PeerEnd peer;
};

TEST_P(KeyboardSweepOtherKeys, EachKeyAnswersAsItsTableSays) {
  const OtherKeyCase& c = GetParam();
  wxWeakRef<wxTopLevelWindow> window = c.create(peer);
  ASSERT_TRUE(window);
  ASSERT_TRUE(show_and_wait(window));
  wxWindow* from = c.from(window);
  from->SetFocus();
  // The key goes to whatever has the focus, so it must not be sent until the starting control
  // really has it.
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == from; }));
  auto* check_box = dynamic_cast<wxCheckBox*>(from);
  // Enter in a check box has to press the default button and leave the tick alone, so the state
  // before the key is kept for comparison. For other controls this is false and is not used.
  const bool ticked = check_box && check_box->GetValue();

  PressStopper stopper;
  wxUIActionSimulator keyboard;
  keyboard.Char(c.key, c.modifiers);
  if (c.answer == Answer::press) {
    EXPECT_TRUE(pump_until([&] { return !stopper.pressed.empty(); }));
    EXPECT_THAT(stopper.pressed, testing::ElementsAre(c.label));
  } else if (c.answer == Answer::opens) {
    EXPECT_TRUE(pump_until([&] { return !fake_browser().opened.empty(); }));
    // The fake browser records the link it is asked to open; exactly one is expected, and no
    // button press along with it.
    EXPECT_THAT(fake_browser().opened, testing::ElementsAre(c.label));
    EXPECT_THAT(stopper.pressed, IsEmpty());
  } else {
    wxWindow* to = c.to(window);
    EXPECT_TRUE(pump_until([&] {
      // Climbs from the focus to its parents, because a composite control such as a list may give
      // the focus to an inner window of its own.
      for (wxWindow* focus = wxWindow::FindFocus(); focus; focus = focus->GetParent())
        if (focus == to) return true;
      return false;
    })) << "the focus does not move on";
    EXPECT_THAT(stopper.pressed, IsEmpty());
  }
  if (check_box) EXPECT_EQ(check_box->GetValue(), ticked) << "the key does not tick the box";
  // Holds for each row that makes a main window, at present MainSearchEnter alone. Another such
  // row would have to leave carol selected too, or this check must be narrowed.
  if (auto* frame = dynamic_cast<ui::MainFrame*>(window.get())) {
    const auto row = frame->lv->first_selected();
    ASSERT_TRUE(row);
    EXPECT_EQ(frame->lv->cell_text(*row, 0), "carol") << "the first match is selected";
  }
  window->Destroy();
  pump_events();
}

// The row's name becomes the end of the test's name, as in
// Windows/KeyboardSweepOtherKeys.EachKeyAnswersAsItsTableSays/ChatFindEscape, so one key can be
// run by itself with a filter.
INSTANTIATE_TEST_SUITE_P(Windows, KeyboardSweepOtherKeys, testing::ValuesIn(kOtherKeys),
                         [](const testing::TestParamInfo<OtherKeyCase>& info) { return std::string(info.param.name); });

// The prefix "Windows" may be used twice because the two suites have different names.
INSTANTIATE_TEST_SUITE_P(Windows, KeyboardSweep, testing::ValuesIn(kSweeps),
                         [](const testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.window); });

}  // namespace
}  // namespace zelvo::test
