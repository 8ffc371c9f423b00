// The dark appearance of every window, built on this system with the
// desktop theme forced dark: each control's colours against the table of
// the windows (dark background RGB 40, 40, 40 and white text, white text
// alone, or the toolkit's colours), a dark title bar asked for once, and the
// theme read once per window. With the system's own theme (never dark here)
// every control keeps the toolkit's colours.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stockitem.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "app/login_dialog.h"
#include "gui/main/main_frame_fixture.h"
#include "gui/support/gui_test.h"
#include "ui/account/create_account_dialog.h"
#include "ui/account/forgot_password_dialog.h"
#include "ui/account/verification_dialog.h"
#include "settings/config_dir.h"
#include "ui/chat/chat_dialog.h"
#include "ui/history/history_window.h"
#include "ui/history/search_history_window.h"
#include "ui/dark_appearance.h"
#include "ui/main/admin_dialog.h"
#include "ui/main/main_frame.h"
#include "ui/main/server_info_dialog.h"
#include "ui/main/status_dialog.h"
#include "ui/report_list.h"
#include "ui/settings/settings_dialog.h"

namespace zelvo::test {
namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

// The desktop theme as a test sets it; records the title-bar requests.
class ForcedTheme : public ui::DesktopTheme {
 public:
  // Registers a raw pointer to this object, so the theme has to be created before the window under
  // test and stay alive while that window is built.
  explicit ForcedTheme(bool dark_) : dark(dark_) { ui::set_desktop_theme(this); }
  // Withdraws the pointer, so windows built by a later test never call into a destroyed object.
  ~ForcedTheme() override { ui::set_desktop_theme(nullptr); }
  // A copy would not register itself, yet its destructor would withdraw the theme while the
  // original is still in use.
  ForcedTheme(const ForcedTheme&) = delete;
  ForcedTheme& operator=(const ForcedTheme&) = delete;

  bool is_dark() override {
    // Counts calls, not changes: a window that asked again for each control would push this above
    // the one read the test allows.
    ++reads;
    return dark;
  }
  // Records the request and leaves the real title bar alone. The pointers are only compared with
  // the window built, so order and repeats both show.
  void enable_dark_title_bar(wxTopLevelWindow& window) override { title_bars.push_back(&window); }

  // Not const, so a test can switch the desktop between two windows. Nothing is notified of the
  // switch; it shows at the next is_dark call.
  bool dark;
  int reads = 0;
  std::vector<wxTopLevelWindow*> title_bars;
};

// What a control looks like: "dark+white", "white text", "dark" or "default".
std::string colours_of(wxWindow* control) {
  const wxColour dark(40, 40, 40);
  // These flags tell whether a colour was set on the control itself. Comparing colours alone would
  // not tell a recoloured control from one whose toolkit colours happen to match.
  const bool own_background = control->UseBackgroundColour();
  const bool own_text = control->UseForegroundColour();
  // Decided by the flags alone, so the toolkit's actual colours, which vary with the desktop
  // theme, never matter.
  if (!own_background && !own_text) return "default";
  if (own_background && own_text && control->GetBackgroundColour() == dark &&
      control->GetForegroundColour() == *wxWHITE)
    return "dark+white";
  if (!own_background && own_text && control->GetForegroundColour() == *wxWHITE) return "white text";
  // The form the window and its panel take: background set, text left to the toolkit.
  if (own_background && !own_text && control->GetBackgroundColour() == dark) return "dark";
  // Any other mix is spelled out so that a failed match explains itself. A background of 40, 40,
  // 41 with white text, both set, gives "other: background rgb(40, 40, 41) (own), text rgb(255,
  // 255, 255) (own)".
  return "other: background " + control->GetBackgroundColour().GetAsString(wxC2S_CSS_SYNTAX).utf8_string() +
         (own_background ? " (own)" : "") + ", text " +
         control->GetForegroundColour().GetAsString(wxC2S_CSS_SYNTAX).utf8_string() + (own_text ? " (own)" : "");
}

// Names a control by the first type that fits, adding the label where there is one. The label
// keeps its "&" mnemonic, so the table has to spell it too. Fields, lists and choices carry no
// label, so two fields of one window give the same text.
std::string kind_of(wxWindow* control) {
  // Tested ahead of the toolkit types, so the list is named "list" whichever of them it may be
  // built on.
  if (dynamic_cast<ui::ReportList*>(control)) return "list";
  if (dynamic_cast<wxStaticBox*>(control)) return "box " + control->GetLabel().utf8_string();
  if (dynamic_cast<wxTextCtrl*>(control)) return "field";
  if (dynamic_cast<wxChoice*>(control)) return "choice";
  if (dynamic_cast<wxButton*>(control)) return "button " + control->GetLabel().utf8_string();
  if (dynamic_cast<wxCheckBox*>(control)) return "check " + control->GetLabel().utf8_string();
  // An empty label still leaves the space after "label", which is why the table has rows written
  // as "label " + TEXT: they read "label : white text".
  if (dynamic_cast<wxStaticText*>(control)) return "label " + control->GetLabel().utf8_string();
  if (dynamic_cast<wxPanel*>(control)) return "panel";
  // Falls back to the toolkit's class name, which is how the gauge of the chat window comes out as
  // "wxGauge".
  return wxString(control->GetClassInfo()->GetClassName()).utf8_string();
}

// Every control of the window, hidden ones included, as "kind: colours".
void look_of(wxWindow* parent, std::vector<std::string>& controls) {
  for (wxWindow* child : parent->GetChildren()) {
    // Child windows include dialogs and frames opened over the parent. Those have a look of their
    // own and must not be counted here.
    if (child->IsTopLevel()) continue;
    controls.push_back(kind_of(child) + ": " + colours_of(child));
    // Goes down into panels and boxes as well, since a control may sit several levels below the
    // window.
    look_of(child, controls);
  }
}

std::vector<std::string> look_of(wxTopLevelWindow* window) {
  // The walk lists children only, so the window's own entry is added first.
  std::vector<std::string> controls{"window: " + colours_of(window)};
  look_of(window, controls);
  return controls;
}

// These endings begin with the same ": " that look_of puts between kind and colours, so a table
// row is the kind followed by one of them.
const std::string BOTH = ": dark+white";
const std::string TEXT = ": white text";
// Asks the toolkit for its stock label instead of spelling it out, so the rows follow the
// toolkit's own wording.
const std::string CANCEL = "button " + wxGetStockLabel(wxID_CANCEL).utf8_string();

struct WindowCase {
  const char* name;
  // Returns a new window that the test must end with Destroy. The peer supplies the client
  // connection for the windows that need one; the others ignore it.
  std::function<wxTopLevelWindow*(PeerEnd& peer)> create;
  // Every control but the window and its panel, which are always dark.
  std::vector<std::string> dark_look;
};

// GoogleTest finds this by argument type and prints the name for a failing case instead of the raw
// bytes of the struct.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

const std::vector<WindowCase>& windows() {
  // Built once, on the first call, and kept for the whole run. The lambdas only run inside a test,
  // so app() is not touched while the table is being made.
  static const std::vector<WindowCase> cases = {
      {"LoginDialog",
       [](PeerEnd&) -> wxTopLevelWindow* { return new app::LoginDialog(app().user_config); },
       {"box &Username" + BOTH, "box &Password" + BOTH, "field" + BOTH, "field" + BOTH,
        "check &Remember me" + TEXT, "check Log in &automatically" + TEXT, "button &Login" + BOTH,
        "button &Create Account..." + BOTH, "button &Forgot Password?" + BOTH}},
      {"CreateAccountDialog",
       [](PeerEnd&) -> wxTopLevelWindow* { return new ui::CreateAccountDialog(nullptr); },
       {"box &Username" + BOTH, "box &Email (Optional but recommended)" + BOTH, "box &Password" + BOTH,
        "box Co&nfirm Password" + BOTH, "field" + BOTH, "field" + BOTH, "field" + BOTH, "field" + BOTH,
        "check &Log in automatically upon creation" + TEXT, "button C&reate" + BOTH, CANCEL + BOTH,
        "label Creating the account..." + TEXT}},
      {"VerificationDialog",
       [](PeerEnd&) -> wxTopLevelWindow* { return new ui::VerificationDialog(nullptr, "dora"); },
       {"label Enter the code sent to your email:" + TEXT, "field" + BOTH, "button &Verify" + BOTH,
        CANCEL + BOTH, "label Checking the code..." + TEXT}},
      // The second step's controls are hidden and recoloured all the same.
      {"ForgotPasswordDialog",
       [](PeerEnd&) -> wxTopLevelWindow* { return new ui::ForgotPasswordDialog(nullptr); },
       {"label Enter your registered Email or Username:" + TEXT, "field" + BOTH,
        "button Request Reset Code" + BOTH, "label Enter Reset Code:" + TEXT, "field" + BOTH,
        "label New Password:" + TEXT, "field" + BOTH, "button Change Password" + BOTH,
        "label Changing the password..." + TEXT}},
      {"MainFrame",
       [](PeerEnd& peer) -> wxTopLevelWindow* { return new ui::MainFrame("alice", peer.client); },
       {"box &Contacts" + BOTH, "label Searc&h contacts:" + TEXT, "field" + BOTH, "list" + BOTH,
        "button &Block" + BOTH, "button &Add Contact" + BOTH, "button &Start Chat" + BOTH,
        "button &Delete Contact" + BOTH, "button Send &File" + BOTH, "button Server &Info" + BOTH,
        "button Set Stat&us..." + BOTH, "button Use Ser&ver Side Commands" + BOTH, "button Se&ttings..." + BOTH,
        "button Check for U&pdates" + BOTH, "button L&ogout" + BOTH, "button E&xit" + BOTH, "label " + TEXT}},
      {"StatusDialog",
       [](PeerEnd&) -> wxTopLevelWindow* { return new ui::StatusDialog(nullptr, "busy"); },
       {"box &Preset" + BOTH, "choice" + BOTH, "box S&tatus Text" + BOTH, "field" + BOTH, "button &Apply" + BOTH,
        CANCEL + BOTH}},
      {"ServerInfoDialog",
       [](PeerEnd&) -> wxTopLevelWindow* {
         // The two entries add nothing to the expected look: the table still has a single "list"
         // row for them.
         return new ui::ServerInfoDialog(nullptr, {{"Hostname", "localhost"}, {"Port", "2005"}});
       },
       {"list" + BOTH, "field" + BOTH, "button &Close" + BOTH}},
      {"AdminDialog",
       [](PeerEnd& peer) -> wxTopLevelWindow* { return new ui::AdminDialog(nullptr, peer.client); },
       {"list" + BOTH, "field" + BOTH, "box &Enter command (e.g., /create user pass)" + BOTH, "field" + BOTH,
        "button &Send Command" + BOTH, "label " + TEXT}},
      // The history check box and the transfer gauge keep the toolkit's
      // colours.
      {"ChatDialog",
       [](PeerEnd& peer) -> wxTopLevelWindow* {
         return new ui::ChatDialog(nullptr, "dora", peer.client, "alice", false, false);
       },
       {"button &Add to Contacts" + BOTH, "list" + BOTH, "label Se&lected row:" + TEXT, "field" + BOTH,
        "label " + TEXT, "wxGauge: default",
        "check Sa&ve chat history: default",
        "box Type &message (Shift+Enter for newline)" + BOTH, "field" + BOTH, "button &Send" + BOTH,
        "button Send &File" + BOTH, "label F&ind:" + TEXT, "field" + BOTH, "label " + TEXT, "label " + TEXT}},
      {"HistoryWindow",
       [](PeerEnd&) -> wxTopLevelWindow* { return new ui::HistoryWindow(nullptr, settings::get_home_dir(), "bob"); },
       {"list" + BOTH, "label Se&lected row:" + TEXT, "field" + BOTH, "button &Close" + BOTH,
        "label F&ind:" + TEXT, "field" + BOTH, "label " + TEXT, "label " + TEXT}},
      {"SearchHistoryWindow",
       [](PeerEnd&) -> wxTopLevelWindow* { return new ui::SearchHistoryWindow(nullptr, settings::get_home_dir()); },
       {"label Search &for:" + TEXT, "field" + BOTH, "label " + TEXT, "list" + BOTH,
        "label Se&lected row:" + TEXT, "field" + BOTH, "button &Close" + BOTH, "label " + TEXT}},
      {"SettingsDialog",
       [](PeerEnd&) -> wxTopLevelWindow* { return new ui::SettingsDialog(nullptr, app().user_config); },
       {"box &Sound Pack" + BOTH, "choice" + BOTH, "button &Apply" + BOTH, CANCEL + BOTH}},
  };
  return cases;
}

class WindowLook : public testing::TestWithParam<WindowCase> {
 protected:
  PeerEnd peer;
};

TEST_P(WindowLook, DarkDesktopGivesTheTablesColoursAndADarkTitleBar) {
  // Has to come before create, because the theme is read while the window is being built.
  ForcedTheme theme(true);
  wxWeakRef<wxTopLevelWindow> window = GetParam().create(peer);
  ASSERT_TRUE(window);
  // Added here as every window shares them: exactly one panel, with only the background set.
  std::vector<std::string> expected{"window: dark", "panel: dark"};
  expected.insert(expected.end(), GetParam().dark_look.begin(), GetParam().dark_look.end());
  // Order is free but counts are not: the status dialog must give its six rows plus these two,
  // eight in all, so a new control fails the test until the table names it.
  EXPECT_THAT(look_of(window), UnorderedElementsAreArray(expected));
  // Fails on no request, on a second one, and on a request for another window.
  EXPECT_THAT(theme.title_bars, ElementsAre(window.get()));
  EXPECT_EQ(theme.reads, 1) << "the theme is read once while the window is built";
  window->Destroy();
}

// This system is never dark: the windows look as the toolkit draws them.
TEST_P(WindowLook, SystemThemeHereLeavesEveryControlInTheToolkitsColours) {
  // No ForcedTheme is made here, so the window asks the system's own theme.
  wxWeakRef<wxTopLevelWindow> window = GetParam().create(peer);
  ASSERT_TRUE(window);
  // Checks the ending only, so labels do not matter; the window and its panel are covered too.
  for (const auto& control : look_of(window)) EXPECT_THAT(control, testing::EndsWith(": default"));
  window->Destroy();
}

// The row's name ends the test name, as in TenWindows/WindowLook.<test>/LoginDialog, so names must
// be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(TenWindows, WindowLook, testing::ValuesIn(windows()),
                         [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// The theme is read as each window is built: an open window keeps its look
// when the desktop changes, the next settings dialog follows the change.
TEST(DarkAppearance, OpenWindowsKeepTheirLookAndNewOnesFollowTheDesktop) {
  PeerEnd peer;
  ForcedTheme theme(false);
  wxWeakRef<ui::MainFrame> frame = new ui::MainFrame("alice", peer.client);
  // Switched after the frame is built and before the dialog is, so the two read different answers.
  theme.dark = true;
  wxWeakRef<ui::SettingsDialog> dark_settings = new ui::SettingsDialog(frame, app().user_config);
  EXPECT_EQ(colours_of(dark_settings->choice), "dark+white");
  EXPECT_EQ(colours_of(frame->search_box), "default") << "the open window stays light";
  theme.dark = false;
  wxWeakRef<ui::SettingsDialog> light_settings = new ui::SettingsDialog(frame, app().user_config);
  EXPECT_EQ(colours_of(light_settings->choice), "default");
  EXPECT_EQ(colours_of(dark_settings->choice), "dark+white") << "the open dialog stays dark";
  // Of the three windows only this one was built while the theme was dark; the frame and the
  // second dialog must not have asked.
  EXPECT_THAT(theme.title_bars, ElementsAre(dark_settings.get()));
  // The dialogs go before the frame, which is their parent.
  dark_settings->Destroy();
  light_settings->Destroy();
  frame->Destroy();
}

}  // namespace
}  // namespace zelvo::test
