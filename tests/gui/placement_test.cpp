// Every dialog opens centred on the window it belongs to (the main window,
// or the login dialog), wherever that window is: the parent is moved off
// the screen's centre first, so a dialog centred on the screen fails.
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/display.h>
#include <wx/toplevel.h>

#include "app/login_dialog.h"
#include "gui/main/main_frame_fixture.h"
#include "gui/support/gui_test.h"
#include "ui/account/create_account_dialog.h"
#include "ui/account/forgot_password_dialog.h"
#include "ui/main/main_frame.h"
#include "ui/main/server_info_dialog.h"
#include "ui/main/status_dialog.h"
#include "ui/settings/settings_dialog.h"

namespace zelvo::test {
namespace {

struct PlacementCase {
  const char* name;
  bool login_parent;  // belongs to the login dialog, else to the main window
  std::function<wxTopLevelWindow*(wxWindow* parent)> create;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

const PlacementCase kDialogs[] = {
    {"CreateAccountDialog", true, [](wxWindow* p) -> wxTopLevelWindow* { return new ui::CreateAccountDialog(p); }},
    {"ForgotPasswordDialog", true, [](wxWindow* p) -> wxTopLevelWindow* { return new ui::ForgotPasswordDialog(p); }},
    {"StatusDialog", false, [](wxWindow* p) -> wxTopLevelWindow* { return new ui::StatusDialog(p, "busy"); }},
    {"ServerInfoDialog", false,
     [](wxWindow* p) -> wxTopLevelWindow* {
       return new ui::ServerInfoDialog(p, {{"Hostname", "localhost"}, {"Port", "5000"}});
     }},
    {"SettingsDialog", false,
     [](wxWindow* p) -> wxTopLevelWindow* { return new ui::SettingsDialog(p, app().user_config); }},
};

wxPoint centre_of(const wxTopLevelWindow& window) { return window.GetScreenRect().GetPosition() + window.GetSize() / 2; }

class DialogPlacement : public testing::TestWithParam<PlacementCase> {
 protected:
  PeerEnd peer;
};

TEST_P(DialogPlacement, OpensCentredOnItsParent) {
  const PlacementCase& c = GetParam();
  nlohmann::json record = nlohmann::json::object();
  wxWeakRef<wxTopLevelWindow> parent;
  if (c.login_parent) {
    parent = new app::LoginDialog(record);
  } else {
    parent = new ui::MainFrame("alice", peer.client);
  }
  // Towards the top left of the work area, away from its centre.
  const wxRect area = wxDisplay(parent.get()).GetClientArea();
  ASSERT_TRUE(show_and_wait(parent));
  parent->Move(area.GetPosition() + wxPoint(40, 40));
  ASSERT_TRUE(pump_until([&] {
    const wxPoint at = parent->GetScreenPosition() - area.GetPosition();
    return at.x < 100 && at.y < 100;
  })) << "the parent is at " << parent->GetScreenPosition().x << ", " << parent->GetScreenPosition().y;

  wxWeakRef<wxTopLevelWindow> dialog = c.create(parent);
  ASSERT_TRUE(show_and_wait(dialog));
  settle(std::chrono::milliseconds(200));
  const wxPoint want = centre_of(*parent);
  const wxPoint got = centre_of(*dialog);
  // The window manager's frame may shift it a little.
  EXPECT_LE(std::abs(got.x - want.x), 30) << "opened at " << dialog->GetScreenPosition().x << ", parent at "
                                          << parent->GetScreenPosition().x;
  EXPECT_LE(std::abs(got.y - want.y), 30) << "opened at " << dialog->GetScreenPosition().y << ", parent at "
                                          << parent->GetScreenPosition().y;
  dialog->Destroy();
  parent->Destroy();
  pump_events();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogPlacement, testing::ValuesIn(kDialogs),
                         [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
