// The main window's tray icon: a close request hides the window behind one
// icon; the icon's double-click and "&Restore" bring it back; "E&xit" ends
// the program; a desktop without a notification area minimises instead.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/taskbar.h>
#include <wx/weakref.h>

#include "desktop/zelvo_task_bar_icon.h"
#include "gui/main/main_frame_fixture.h"
#include "net/wire.h"

namespace zelvo::test {
namespace {

using desktop::ZelvoTaskBarIcon;
using testing::ElementsAre;

class TrayTest : public MainFrameWithTrayTest {
 protected:
  ZelvoTaskBarIcon* icon() const { return dynamic_cast<ZelvoTaskBarIcon*>(frame->task_bar_icon); }

  // The close box: a close request the window may refuse.
  void close_request() {
    frame->Close();
    pump_events();
  }
};

TEST_F(TrayTest, CloseHidesTheWindowBehindOneIcon) {
  close_request();
  ASSERT_TRUE(frame) << "a close request does not destroy the window";
  EXPECT_FALSE(frame->IsShown());
  ASSERT_NE(icon(), nullptr);
  EXPECT_TRUE(icon()->IsIconInstalled());
  EXPECT_EQ(icon()->frame, frame.get());
  EXPECT_FALSE(frame->is_exiting);
  // The session goes on: nothing was written to the server.
  EXPECT_TRUE(peer.take_lines().empty());
  EXPECT_FALSE(peer.client_closed());
}

TEST_F(TrayTest, TheMenuIsNewEachTimeWithRestoreThenExit) {
  close_request();
  ASSERT_NE(icon(), nullptr);
  for (int round = 0; round < 2; ++round) {
    std::unique_ptr<wxMenu> menu(icon()->CreatePopupMenu());
    ASSERT_NE(menu, nullptr);
    std::vector<std::pair<int, std::string>> items;
    for (wxMenuItem* item : menu->GetMenuItems())
      items.emplace_back(item->GetId(), item->GetItemLabel().utf8_string());
    EXPECT_THAT(items, ElementsAre(std::pair<int, std::string>{1, "&Restore"},
                                   std::pair<int, std::string>{2, "E&xit"}));
  }
}

struct RestoreCase {
  const char* name;
  std::function<void(wxTaskBarIcon&)> act;
};

class TrayRestore : public TrayTest, public testing::WithParamInterface<RestoreCase> {};

// Both ways back remove the icon and show the window; closing again gives one
// new icon, never two.
TEST_P(TrayRestore, RestoresAndCloseAgainLeavesOneIcon) {
  close_request();
  wxWeakRef<wxTaskBarIcon> first = frame->task_bar_icon;
  ASSERT_TRUE(first);

  GetParam().act(*first);
  EXPECT_EQ(frame->task_bar_icon, nullptr);
  EXPECT_TRUE(frame->IsShown());
  EXPECT_FALSE(first->IsIconInstalled()) << "off the tray at once";
  EXPECT_TRUE(pump_until([&] { return !first; })) << "the icon object goes after its event";

  close_request();
  wxWeakRef<wxTaskBarIcon> second = frame->task_bar_icon;
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->IsIconInstalled());
  // A further close request while hidden makes no second icon.
  close_request();
  EXPECT_EQ(frame->task_bar_icon, second.get());
  EXPECT_TRUE(peer.take_lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TrayRestore,
    testing::Values(RestoreCase{"DoubleClick",
                                [](wxTaskBarIcon& icon) {
                                  wxTaskBarIconEvent event(wxEVT_TASKBAR_LEFT_DCLICK, &icon);
                                  icon.ProcessEvent(event);
                                }},
                    RestoreCase{"MenuRestore",
                                [](wxTaskBarIcon& icon) {
                                  wxCommandEvent event(wxEVT_MENU, desktop::TRAY_MENU_RESTORE);
                                  icon.ProcessEvent(event);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrayTest, ExitFromTheMenuLogsOutAndEnds) {
  close_request();
  wxWeakRef<wxTaskBarIcon> tray = frame->task_bar_icon;
  ASSERT_TRUE(tray);

  wxCommandEvent exit(wxEVT_MENU, desktop::TRAY_MENU_EXIT);
  tray->ProcessEvent(exit);

  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::logout()));
  EXPECT_TRUE(peer.client_closed());
  EXPECT_TRUE(app().intentional_disconnect.load());
  EXPECT_TRUE(pump_until([&] { return app().main_loop_exit_requested(); }));
  EXPECT_TRUE(pump_until([&] { return !frame && !tray; })) << "window and icon are gone";
}

#ifdef __WXGTK__
// A click on the icon as the toolkit reports it on GTK: a click, and a
// double click when nobody took the click.
void click_as_gtk_does(wxTaskBarIcon& icon) {
  wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DOWN, &icon);
  if (icon.SafelyProcessEvent(click)) return;
  wxTaskBarIconEvent twice(wxEVT_TASKBAR_LEFT_DCLICK, &icon);
  icon.SafelyProcessEvent(twice);
}

TEST_F(TrayTest, OneClickOnTheIconDoesNothingTwoQuickClicksRestore) {
  close_request();
  ASSERT_NE(icon(), nullptr);
  click_as_gtk_does(*icon());
  pump_events();
  EXPECT_FALSE(frame->IsShown()) << "a single click restored the window";
  click_as_gtk_does(*icon());  // the second click of a double click
  pump_events();
  EXPECT_TRUE(frame->IsShown()) << "a double click restores";
}
#endif

TEST_F(TrayTest, WithoutANotificationAreaCloseKeepsTheWindowReachable) {
  desktop::force_tray_available(false);
  close_request();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->task_bar_icon, nullptr);
  EXPECT_TRUE(frame->IsShown()) << "minimised, not hidden: the task bar still shows it";
  // Minimised for real: the window manager (openbox in the test desktop)
  // reports the window iconic, which is what the toolkit's flag follows.
  EXPECT_TRUE(pump_until([&] { return frame->IsIconized(); })) << "the window is minimised";
  // Restoring through the channel's path brings it back the same way.
  frame->restore_from_tray();
  EXPECT_TRUE(frame->IsShown());
  EXPECT_TRUE(pump_until([&] { return !frame->IsIconized(); })) << "the window is no longer minimised";
}

}  // namespace
}  // namespace zelvo::test
