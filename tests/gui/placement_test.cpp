// Every dialog opens centred on the window it belongs to (the main window,
// or the login dialog), wherever that window is, and the login dialog on
// the screen; each is shown modal, as the program shows it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/display.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "app/login_dialog.h"
#include "gui/main/main_frame_fixture.h"
#include "gui/support/gui_test.h"
#include "ui/account/create_account_dialog.h"
#include "ui/account/forgot_password_dialog.h"
#include "ui/chat/chat_dialog.h"
#include "ui/main/main_frame.h"
#include "ui/placement_rules.h"
#include "ui/main/server_info_dialog.h"
#include "ui/main/status_dialog.h"
#include "ui/settings/settings_dialog.h"

namespace zelvo::test {
namespace {

enum class Parent { none, login, main };

struct PlacementCase {
  const char* name;
  Parent parent;
  std::function<wxDialog*(wxWindow* parent)> create;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

const PlacementCase kDialogs[] = {
    {"LoginDialog", Parent::none,
     [](wxWindow*) -> wxDialog* {
       static const nlohmann::json record = nlohmann::json::object();
       return new app::LoginDialog(record);
     }},
    {"CreateAccountDialog", Parent::login, [](wxWindow* p) -> wxDialog* { return new ui::CreateAccountDialog(p); }},
    {"ForgotPasswordDialog", Parent::login, [](wxWindow* p) -> wxDialog* { return new ui::ForgotPasswordDialog(p); }},
    {"StatusDialog", Parent::main, [](wxWindow* p) -> wxDialog* { return new ui::StatusDialog(p, "busy"); }},
    {"ServerInfoDialog", Parent::main,
     [](wxWindow* p) -> wxDialog* {
       return new ui::ServerInfoDialog(p, {{"Hostname", "localhost"}, {"Port", "5000"}});
     }},
    {"SettingsDialog", Parent::main,
     [](wxWindow* p) -> wxDialog* { return new ui::SettingsDialog(p, app().user_config); }},
};

wxPoint centre_of(const wxRect& rect) { return rect.GetPosition() + rect.GetSize() / 2; }

bool close_to(const wxPoint& a, const wxPoint& b) { return std::abs(a.x - b.x) <= 30 && std::abs(a.y - b.y) <= 30; }

// Shows the dialog modal, as the program does, until `placed` has held for
// half a second running (the window manager may still move it just after
// it maps) or ten seconds have passed; whether it held.
bool stays_placed_while_modal(wxDialog& dialog, const std::function<bool()>& placed) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int held = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    held = dialog.IsShownOnScreen() && placed() ? held + 1 : 0;
    if (held >= 10 || std::chrono::steady_clock::now() > deadline) dialog.EndModal(wxID_CANCEL);
  });
  timer.Start(50);
  dialog.ShowModal();
  return held >= 10;
}

class DialogPlacement : public testing::TestWithParam<PlacementCase> {
 protected:
  PeerEnd peer;
};

TEST_P(DialogPlacement, OpensModalCentredOnItsParent) {
  const PlacementCase& c = GetParam();
  nlohmann::json record = nlohmann::json::object();
  wxWeakRef<wxTopLevelWindow> parent;
  if (c.parent == Parent::login) parent = new app::LoginDialog(record);
  if (c.parent == Parent::main) parent = new ui::MainFrame("alice", peer.client);
  if (parent) {
    // Towards the top left of the work area, away from its centre, so a
    // dialog centred on the screen fails.
    const wxRect area = wxDisplay(parent.get()).GetClientArea();
    ASSERT_TRUE(show_and_wait(parent));
    parent->Move(area.GetPosition() + wxPoint(40, 40));
    ASSERT_TRUE(pump_until([&] {
      const wxPoint at = parent->GetScreenPosition() - area.GetPosition();
      return at.x < 100 && at.y < 100;
    })) << "the parent is at " << parent->GetScreenPosition().x << ", " << parent->GetScreenPosition().y;
  }

  std::unique_ptr<wxDialog> dialog(c.create(parent));
  auto want = [&] {
    return parent ? centre_of(parent->GetScreenRect()) : centre_of(wxDisplay(dialog.get()).GetClientArea());
  };
  // The window manager's frame may shift it a little.
  EXPECT_TRUE(stays_placed_while_modal(*dialog, [&] { return close_to(centre_of(dialog->GetScreenRect()), want()); }))
      << "opened at " << dialog->GetScreenPosition().x << ", " << dialog->GetScreenPosition().y << ", centred would be "
      << want().x << ", " << want().y;
  dialog.reset();
  if (parent) parent->Destroy();
  pump_events();
}

TEST(ChatWindowPlacement, EachNewChatWindowStepsDownAndRightOfTheLast) {
  PeerEnd peer;
  wxWeakRef<ui::MainFrame> frame = new ui::MainFrame("alice", peer.client);
  ASSERT_TRUE(show_and_wait(frame));
  std::vector<wxWeakRef<ui::ChatDialog>> chats;
  for (const char* name : {"bob", "carol", "dave"}) {
    chats.emplace_back(new ui::ChatDialog(frame, name, peer.client, "alice", false, true));
    ASSERT_TRUE(show_and_wait(chats.back()));
  }
  const wxRect area = wxDisplay(frame.get()).GetClientArea();
  // The first opens beside the main window, as far as the screen has room.
  const wxRect main = frame->GetRect();
  const ui::Place beside = ui::beside({main.x, main.y, main.width, main.height}, chats[0]->GetSize().x,
                                      chats[0]->GetSize().y, 8, {area.x, area.y, area.width, area.height});
  EXPECT_TRUE(close_to(chats[0]->GetPosition(), wxPoint(beside.x, beside.y)))
      << "the first opened at " << chats[0]->GetPosition().x << ", " << chats[0]->GetPosition().y << ", beside is "
      << beside.x << ", " << beside.y;
  for (std::size_t i = 1; i < chats.size(); ++i) {
    SCOPED_TRACE(chats[i]->GetTitle().utf8_string());
    // A title bar's height each way (wrapping at the work area's edges),
    // as far as the window manager lets it be.
    const ui::ChatDialog& last = *chats[i - 1];
    const int title_bar = last.ClientToScreen(wxPoint(0, 0)).y - last.GetPosition().y;
    EXPECT_GE(title_bar, 15);
    EXPECT_LE(title_bar, 60);
    const ui::Place next = ui::cascaded_from({last.GetPosition().x, last.GetPosition().y}, chats[i]->GetSize().x,
                                             chats[i]->GetSize().y, std::max(title_bar, 24),
                                             {area.x, area.y, area.width, area.height});
    EXPECT_TRUE(close_to(chats[i]->GetPosition(), wxPoint(next.x, next.y)))
        << "opened at " << chats[i]->GetPosition().x << ", " << chats[i]->GetPosition().y << ", the cascade gives "
        << next.x << ", " << next.y;
    EXPECT_NE(chats[i]->GetPosition(), last.GetPosition()) << "never exactly on the last one";
    EXPECT_TRUE(area.Contains(chats[i]->GetScreenRect())) << "inside the work area";
  }
  for (auto& chat : chats)
    if (chat) chat->Destroy();
  frame->Destroy();
  pump_events();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogPlacement, testing::ValuesIn(kDialogs),
                         [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
