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

TEST(ChoiceDialogKeys, EnterOnTheClosedChoiceApplies) {
  struct Case {
    const char* name;
    std::function<wxDialog*()> make;
    std::function<wxChoice*(wxDialog*)> choice;
  };
  const Case cases[] = {
      {"Set Status", [] { return new ui::StatusDialog(nullptr, "busy"); },
       [](wxDialog* d) { return static_cast<ui::StatusDialog*>(d)->choice; }},
      {"Settings", [] { return new ui::SettingsDialog(nullptr, nlohmann::json::object()); },
       [](wxDialog* d) { return static_cast<ui::SettingsDialog*>(d)->choice; }},
  };
  for (const auto& c : cases) {
    for (int key : {WXK_RETURN, WXK_NUMPAD_ENTER}) {
      SCOPED_TRACE(std::string(c.name) + (key == WXK_RETURN ? " Enter" : " keypad Enter"));
      wxDialog* dialog = c.make();
      wxChoice* choice = c.choice(dialog);
      ASSERT_TRUE(show_and_wait(dialog));
      // Where the box's letter puts the focus.
      ASSERT_TRUE(focus_on(choice));
      const int selection = choice->GetSelection();
      dialog->SetReturnCode(0);
      press(key);
      EXPECT_TRUE(pump_until([&] { return dialog->GetReturnCode() == wxID_OK; })) << "one Enter applies";
      EXPECT_EQ(choice->GetSelection(), selection);
      dialog->Destroy();
      pump_events();
    }
  }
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
