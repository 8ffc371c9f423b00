// The keyboard of the status dialog, the server information window and the
// console, pressed for real (X test extension under Xvfb): the labelled
// boxes' Alt letters, Enter for Apply and Escape.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "gui/main/main_frame_fixture.h"
#include "net/wire.h"
#include "ui/main/admin_dialog.h"
#include "ui/main/server_info_dialog.h"
#include "ui/main/status_dialog.h"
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
