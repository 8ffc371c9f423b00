// The keyboard of the status dialog, the server information window and the
// console, pressed for real (X test extension under Xvfb): the labelled
// boxes' Alt letters, Enter for Apply and Escape.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "gui/main/main_frame_fixture.h"
#include "net/wire.h"
#include "ui/main/admin_dialog.h"
#include "ui/main/server_info_dialog.h"
#include "ui/main/status_dialog.h"
#include "ui/settings/settings_dialog.h"
#include "ui/report_list.h"

namespace zelvo::test {
namespace {

void press(int key, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator keyboard;
  keyboard.Char(key, modifiers);
}

bool focus_on(wxWindow* control) {
  control->SetFocus();
  return pump_until([&] { return wxWindow::FindFocus() == control; });
}

TEST(StatusDialogKeys, BoxLettersMoveTheFocusAndEnterApplies) {
  auto* dialog = new ui::StatusDialog(nullptr, "at lunch");
  ASSERT_TRUE(show_and_wait(dialog));
  ASSERT_TRUE(focus_on(dialog->status_text));
  press('P', wxMOD_ALT);
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == dialog->choice; }));
  press('T', wxMOD_ALT);
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == dialog->status_text; }));
  dialog->SetReturnCode(0);
  press(WXK_RETURN);
  EXPECT_TRUE(pump_until([&] { return dialog->GetReturnCode() == wxID_OK; })) << "Apply is the default button";
  dialog->Destroy();
}

// How the focus came into the choice: the dialog opens with it there, Tab
// from the last control round to it, or the box's Alt letter.
enum class Reach { opened, tab, alt_key };

// Every path into the choice of both dialogs, then `key` (Enter or the
// keypad's Enter).
void expect_closed_choice_applies_on(int key) {
  struct Case {
    const char* name;
    std::function<wxDialog*()> make;
    std::function<wxChoice*(wxDialog*)> choice;
    char box_letter;
  };
  const Case cases[] = {
      {"Set Status", [] { return new ui::StatusDialog(nullptr, "busy"); },
       [](wxDialog* d) { return static_cast<ui::StatusDialog*>(d)->choice; }, 'P'},
      {"Settings", [] { return new ui::SettingsDialog(nullptr, nlohmann::json::object()); },
       [](wxDialog* d) { return static_cast<ui::SettingsDialog*>(d)->choice; }, 'S'},
  };
  const std::pair<Reach, const char*> paths[] = {
      {Reach::opened, "opened with the focus in it"}, {Reach::tab, "Tab"}, {Reach::alt_key, "Alt key"}};
  for (const auto& c : cases) {
    for (const auto& [reach, how] : paths) {
      {
        SCOPED_TRACE(std::string(c.name) + ", " + how + (key == WXK_RETURN ? ", Enter" : ", keypad Enter"));
        wxDialog* dialog = c.make();
        wxChoice* choice = c.choice(dialog);
        // Where the keys land: on GTK wx's own focus does not always know.
        std::vector<int> keys_in_choice;
        choice->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& event) {
          keys_in_choice.push_back(event.GetKeyCode());
          event.Skip();
        });
        ASSERT_TRUE(show_and_wait(dialog));
        if (reach == Reach::tab) {
          // From the last control in the tab order (the button sizer orders
          // the buttons as the platform does), Tab goes round to the first:
          // the choice.
          wxWindow* panel = choice->GetParent()->GetParent();
          ASSERT_TRUE(focus_on(panel->GetChildren().GetLast()->GetData()));
          press(WXK_TAB);
        } else if (reach == Reach::alt_key) {
          press(c.box_letter, wxMOD_ALT);
        }
        settle(std::chrono::milliseconds(200));
        dialog->SetReturnCode(0);
        // Down moves the selection in the closed choice, as a user looks
        // through it before applying.
        const int before = choice->GetSelection();
        press(WXK_DOWN);
        ASSERT_TRUE(pump_until([&] { return !keys_in_choice.empty(); })) << "the focus is in the choice";
        if (choice->GetCount() > 1) EXPECT_TRUE(pump_until([&] { return choice->GetSelection() != before; }));
        const int picked = choice->GetSelection();
        press(key);
        EXPECT_TRUE(pump_until([&] { return dialog->GetReturnCode() == wxID_OK; })) << "one Enter applies";
        EXPECT_EQ(choice->GetSelection(), picked);
        dialog->Destroy();
        pump_events();
      }
    }
  }
}

TEST(ChoiceDialogKeys, EnterOnTheClosedChoiceApplies) { expect_closed_choice_applies_on(WXK_RETURN); }

TEST(ChoiceDialogKeys, KeypadEnterOnTheClosedChoiceApplies) { expect_closed_choice_applies_on(WXK_NUMPAD_ENTER); }

TEST(ChoiceDialogKeys, EnterInTheOpenDropDownPicksWithoutApplying) {
  auto* dialog = new ui::StatusDialog(nullptr, "busy");
  ASSERT_TRUE(show_and_wait(dialog));
  press('P', wxMOD_ALT);
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == dialog->choice; }));
  dialog->SetReturnCode(0);
  bool picked = false;
  dialog->choice->Bind(wxEVT_CHOICE, [&](wxCommandEvent& event) {
    picked = true;
    event.Skip();
  });
  press(WXK_DOWN, wxMOD_ALT);  // opens the list
  settle(std::chrono::milliseconds(300));
  press(WXK_DOWN);
  press(WXK_RETURN);
  EXPECT_TRUE(pump_until([&] { return picked; })) << "Enter picks the entry";
  settle(std::chrono::milliseconds(300));
  EXPECT_EQ(dialog->GetReturnCode(), 0) << "the dialog stays open";
  // Where the open list's highlight starts is the platform's (GTK: the
  // selected entry; under Wine the first one); another entry was picked.
  EXPECT_NE(dialog->choice->GetSelection(), 2);
  dialog->Destroy();
  pump_events();
}

TEST(ServerInfoDialogKeys, EscapeCloses) {
  auto* dialog = new ui::ServerInfoDialog(nullptr, {{"Hostname", "h"}});
  ASSERT_TRUE(show_and_wait(dialog));
  ASSERT_TRUE(focus_on(dialog->lv));
  dialog->SetReturnCode(0);
  press(WXK_ESCAPE);
  EXPECT_TRUE(pump_until([&] { return dialog->GetReturnCode() == wxID_CANCEL; }));
  dialog->Destroy();
}

TEST_F(MainFrameTest, ConsoleKeys) {
  wxCommandEvent click;
  frame->on_admin(click);
  ui::AdminDialog* console = frame->get_admin_dialog();
  ASSERT_NE(console, nullptr);
  ASSERT_TRUE(pump_until([&] { return console->IsShownOnScreen(); }));
  ASSERT_TRUE(focus_on(console->hist));
  press('E', wxMOD_ALT);
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == console->input_ctrl; }));
  for (char c : std::string("/users")) press(c);
  press(WXK_RETURN);
  std::vector<std::string> lines;
  ASSERT_TRUE(pump_until([&] {
    for (auto& line : peer.take_lines()) lines.push_back(line);
    return !lines.empty();
  })) << "Enter sends";
  EXPECT_EQ(lines, std::vector<std::string>{net::wire::admin_cmd("users")});
  press(WXK_ESCAPE);
  EXPECT_TRUE(pump_until([&] { return !console->IsShown(); }));
  EXPECT_EQ(frame->get_admin_dialog(), console);
}

}  // namespace
}  // namespace zelvo::test
