// Every window can be read when it first opens, with the toolkit's default
// font: no button, check box, radio button, text label or labelled box is
// smaller than the size the toolkit asks for its label, and none of them
// reaches past the edge of its window (where it would be cut off just the
// same).
//
// One row per window of the program: a new window adds its row to kWindows.
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/progdlg.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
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
#include "ui/main/admin_dialog.h"
#include "ui/main/main_frame.h"
#include "ui/main/server_info_dialog.h"
#include "ui/main/status_dialog.h"
#include "ui/settings/settings_dialog.h"
#include "ui/main/updater.h"
#include "ui/mnemonics.h"

namespace zelvo::test {
namespace {

using testing::IsEmpty;

struct WindowCase {
  const char* name;
  // Creates the window the way the program does, not yet shown. `peer` is
  // the server's end of a session connection, for windows of a session.
  std::function<wxTopLevelWindow*(PeerEnd& peer)> create;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

// It shows itself when it is made; hidden again, it opens like the others.
wxProgressDialog* new_update_progress() {
  auto* dialog = new wxProgressDialog(ui::DOWNLOAD_TITLE, ui::DOWNLOAD_FIRST_MESSAGE, 100, nullptr,
                                      wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_SMOOTH);
  // The dialog shows itself on creation. Hidden before its first paint, the
  // late map notification can leave it shown without ever painting again.
  EXPECT_TRUE(show_and_wait(dialog));
  dialog->Hide();
  return dialog;
}

const WindowCase kWindows[] = {
    {"LoginDialog", [](PeerEnd&) -> wxTopLevelWindow* { return new app::LoginDialog(app().user_config); }},
    {"MainFrame", [](PeerEnd& peer) -> wxTopLevelWindow* { return new ui::MainFrame("alice", peer.client); }},
    {"CreateAccountDialog", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::CreateAccountDialog(nullptr); }},
    {"VerificationDialog", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::VerificationDialog(nullptr, "dora"); }},
    {"ForgotPasswordDialog", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::ForgotPasswordDialog(nullptr); }},
    // Step 2 appears in the window as it first opened.
    {"ForgotPasswordDialogStep2",
     [](PeerEnd&) -> wxTopLevelWindow* {
       auto* dialog = new ui::ForgotPasswordDialog(nullptr);
       dialog->_show_step2();
       return dialog;
     }},
    // While a request waits: the line that says so, in each dialog.
    {"CreateAccountDialogWaiting",
     [](PeerEnd&) -> wxTopLevelWindow* {
       auto* dialog = new ui::CreateAccountDialog(nullptr);
       dialog->request->show_waiting(ui::WAIT_CREATE_TEXT);
       return dialog;
     }},
    {"VerificationDialogWaiting",
     [](PeerEnd&) -> wxTopLevelWindow* {
       auto* dialog = new ui::VerificationDialog(nullptr, "dora");
       dialog->request->show_waiting(ui::WAIT_VERIFY_TEXT);
       return dialog;
     }},
    {"ForgotPasswordDialogWaiting",
     [](PeerEnd&) -> wxTopLevelWindow* {
       auto* dialog = new ui::ForgotPasswordDialog(nullptr);
       dialog->request->show_waiting(ui::WAIT_REQUEST_RESET_TEXT);
       return dialog;
     }},
    {"ForgotPasswordDialogStep2Waiting",
     [](PeerEnd&) -> wxTopLevelWindow* {
       auto* dialog = new ui::ForgotPasswordDialog(nullptr);
       dialog->_show_step2();
       dialog->request->show_waiting(ui::WAIT_RESET_TEXT);
       return dialog;
     }},
    // With the add button (a sender who is not a contact) and without.
    {"ChatDialogNonContact",
     [](PeerEnd& peer) -> wxTopLevelWindow* { return new ui::ChatDialog(nullptr, "dora", peer.client, "alice", false, false); }},
    {"ChatDialogContact",
     [](PeerEnd& peer) -> wxTopLevelWindow* { return new ui::ChatDialog(nullptr, "bob", peer.client, "alice", true, true); }},
    // Both heights of the status dialog: with and without the custom text box.
    {"StatusDialogPreset", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::StatusDialog(nullptr, "busy"); }},
    {"StatusDialogCustom", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::StatusDialog(nullptr, "at lunch"); }},
    {"ServerInfoDialog",
     [](PeerEnd&) -> wxTopLevelWindow* {
       return new ui::ServerInfoDialog(nullptr, {{"Hostname", "localhost"}, {"Port", "2005"}});
     }},
    {"AdminDialog", [](PeerEnd& peer) -> wxTopLevelWindow* { return new ui::AdminDialog(nullptr, peer.client); }},
    {"HistoryWindow",
     [](PeerEnd&) -> wxTopLevelWindow* { return new ui::HistoryWindow(nullptr, settings::get_home_dir(), "bob"); }},
    {"HistoryWindowFinding",
     [](PeerEnd&) -> wxTopLevelWindow* {
       auto* history = new ui::HistoryWindow(nullptr, settings::get_home_dir(), "bob");
       history->open_find();
       // "No match" beside the field, as a search leaves it (without its
       // line for the screen reader, which no window says before it opens).
       history->find_status->SetLabel(ui::FIND_NO_MATCH_TEXT);
       history->find_status->GetParent()->Layout();
       return history;
     }},
    {"SearchHistoryWindow",
     [](PeerEnd&) -> wxTopLevelWindow* { return new ui::SearchHistoryWindow(nullptr, settings::get_home_dir()); }},
    {"SettingsDialog", [](PeerEnd&) -> wxTopLevelWindow* { return new ui::SettingsDialog(nullptr, app().user_config); }},
    // The update's progress dialog with its first message and with the
    // longest text it shows.
    {"UpdateProgressDialog", [](PeerEnd&) -> wxTopLevelWindow* { return new_update_progress(); }},
    {"UpdateProgressDialogLate",
     [](PeerEnd&) -> wxTopLevelWindow* {
       auto* dialog = new_update_progress();
       dialog->Update(99, "Downloaded 102399 KB of 102400 KB");
       dialog->Hide();
       return dialog;
     }},
};

bool shows_a_label(wxWindow* control) {
  return dynamic_cast<wxAnyButton*>(control) || dynamic_cast<wxCheckBox*>(control) ||
         dynamic_cast<wxRadioButton*>(control) || dynamic_cast<wxStaticText*>(control) ||
         dynamic_cast<wxStaticBox*>(control);
}

std::string describe(wxWindow* control) {
  return wxString(control->GetClassInfo()->GetClassName()).utf8_string() + " \"" + control->GetLabel().utf8_string() + "\"";
}

std::string text_of(const wxSize& size) { return std::to_string(size.x) + "x" + std::to_string(size.y); }

// Every shown control with a label that cannot be read in full, with why.
void collect_unreadable(wxTopLevelWindow* top, wxWindow* parent, std::vector<std::string>& faults) {
  const wxRect client(top->GetClientSize());
  for (wxWindow* child : parent->GetChildren()) {
    if (!child->IsShown() || child->IsTopLevel()) continue;
    if (shows_a_label(child)) {
      const wxSize size = child->GetSize();
      const wxSize best = child->GetBestSize();
      if (size.x < best.x || size.y < best.y)
        faults.push_back(describe(child) + " is " + text_of(size) + ", its label needs " + text_of(best));
      const wxRect place(top->ScreenToClient(child->GetScreenPosition()), size);
      if (!client.Contains(place))
        faults.push_back(describe(child) + " at " + std::to_string(place.x) + "," + std::to_string(place.y) +
                         " size " + text_of(size) + " reaches past the window's " + text_of(client.GetSize()));
    }
    collect_unreadable(top, child, faults);
  }
}

// Every Alt letter that two controls of the window answer to, with both.
void collect_shared_mnemonics(wxWindow* parent, std::map<wxChar, std::string>& seen, std::vector<std::string>& faults) {
  for (wxWindow* child : parent->GetChildren()) {
    if (child->IsTopLevel()) continue;
    if (shows_a_label(child)) {
      if (const wxChar letter = ui::mnemonic_of(child->GetLabel())) {
        const auto [it, fresh] = seen.emplace(letter, describe(child));
        if (!fresh) faults.push_back("Alt+" + wxString(letter).utf8_string() + ": " + it->second + " and " + describe(child));
      }
    }
    collect_shared_mnemonics(child, seen, faults);
  }
}

class ReadableWindow : public testing::TestWithParam<WindowCase> {
 protected:
  PeerEnd peer;
};

TEST_P(ReadableWindow, EveryLabelFitsWhenTheWindowFirstOpens) {
  wxWeakRef<wxTopLevelWindow> window = GetParam().create(peer);
  ASSERT_TRUE(window);
  ASSERT_TRUE(show_and_wait(window));
  std::vector<std::string> faults;
  collect_unreadable(window, window, faults);
  EXPECT_THAT(faults, IsEmpty()) << "window opened at " << text_of(window->GetSize());
  // No Alt letter is shared within the window (hidden steps included).
  std::map<wxChar, std::string> mnemonics;
  std::vector<std::string> shared;
  collect_shared_mnemonics(window, mnemonics, shared);
  EXPECT_THAT(shared, IsEmpty());
  // Every window here has no parent: it opens centred on the screen (the
  // window manager's frame may shift it a little).
  const wxPoint centre = window->GetScreenRect().GetPosition() + window->GetSize() / 2;
  const wxPoint screen = wxDisplay(window.get()).GetClientArea().GetPosition() +
                         wxDisplay(window.get()).GetClientArea().GetSize() / 2;
  EXPECT_LE(std::abs(centre.x - screen.x), 30) << "opened at " << window->GetPosition().x;
  EXPECT_LE(std::abs(centre.y - screen.y), 30) << "opened at " << window->GetPosition().y;
  if (window) window->Destroy();
}

INSTANTIATE_TEST_SUITE_P(Windows, ReadableWindow, testing::ValuesIn(kWindows),
                         [](const testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
