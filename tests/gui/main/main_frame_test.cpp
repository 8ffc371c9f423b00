// The main window itself: title, size, controls and layout, the stored
// status, exit, logout and the close request.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>

#include "gui/main/main_frame_fixture.h"
#include "net/wire.h"
#include "settings/user_config.h"
#include "ui/report_list.h"

namespace zelvo::test {
namespace {

using testing::ElementsAre;

std::vector<std::string> labels_of_sizer(wxSizer* sizer) {
  // Labels come in the sizer's order, which is the order on screen and may differ from the order
  // of creation. Spacers and nested sizers have no window and are left out.
  std::vector<std::string> labels;
  for (wxSizerItem* item : sizer->GetChildren())
    if (item->GetWindow()) labels.push_back(item->GetWindow()->GetLabel().utf8_string());
  return labels;
}

TEST_F(MainFrameTest, TitleSizeAndControls) {
  EXPECT_EQ(frame->GetTitle(), wxString(L"Zelvo Messenger \u2013 alice"));
  // 400 x 380, grown only as far as every label needs.
  wxSize expected_size(400, 380);
  // IncTo raises width and height separately: if the labels need 520 x 300, the expected size
  // becomes 520 x 380.
  expected_size.IncTo(frame->GetSizer()->ComputeFittingWindowSize(frame));
  EXPECT_EQ(frame->GetSize(), expected_size);
  EXPECT_EQ(frame->GetParent(), nullptr);
  EXPECT_EQ(frame->GetMenuBar(), nullptr);
  EXPECT_EQ(frame->GetToolBar(), nullptr);
  EXPECT_EQ(frame->GetStatusBar(), nullptr);
  EXPECT_EQ(frame->user, "alice");
  // Compares pointers: the window must use the very connection whose other end the test reads.
  EXPECT_EQ(frame->sock, peer.client);
  EXPECT_FALSE(frame->is_exiting);
  EXPECT_EQ(frame->task_bar_icon, nullptr);
  EXPECT_TRUE(frame->_all_contacts.empty());
  EXPECT_TRUE(frame->contact_states.empty());

  // The labelled box holds the search row and the list.
  auto* box_sizer = dynamic_cast<wxStaticBoxSizer*>(frame->lv->GetContainingSizer());
  ASSERT_NE(box_sizer, nullptr);
  EXPECT_EQ(box_sizer->GetStaticBox()->GetLabel(), "&Contacts");
  auto* search_row = frame->search_box->GetContainingSizer();
  ASSERT_EQ(search_row->GetItemCount(), 2u);
  // The typed zero picks the overload that takes an index; a bare 0 could also be a null window or
  // sizer pointer.
  auto* search_label = dynamic_cast<wxStaticText*>(search_row->GetItem(size_t{0})->GetWindow());
  ASSERT_NE(search_label, nullptr);
  EXPECT_EQ(search_label->GetLabel(), "Searc&h contacts:");
  EXPECT_FALSE(frame->search_box->HasFlag(wxTE_PROCESS_ENTER));
  EXPECT_FALSE(frame->search_box->IsMultiLine());

  ASSERT_EQ(frame->lv->column_count(), 2u);
  EXPECT_EQ(frame->lv->column_title(0), "Username");
  EXPECT_EQ(frame->lv->column_width(0), 120);
  EXPECT_EQ(frame->lv->column_title(1), "Status");
  // GTK stretches the last column over the rest of the list.
  EXPECT_GE(frame->lv->column_width(1), 160);
  EXPECT_EQ(frame->lv->item_count(), 0u);

  // Two grids of equal cells; Send File comes before Delete Contact here,
  // after it in the Tab order.
  auto* main_grid = dynamic_cast<wxGridSizer*>(frame->btn_block->GetContainingSizer());
  ASSERT_NE(main_grid, nullptr);
  EXPECT_EQ(main_grid->GetCols(), 5);
  EXPECT_EQ(main_grid->GetHGap(), 5);
  // The ampersands are part of the expected text, so moving a mnemonic to another letter fails
  // here. Across both grids, the box and the search label, the fourteen letters are all different;
  // a new control needs one that is still free.
  EXPECT_THAT(labels_of_sizer(main_grid),
              ElementsAre("&Block", "&Add Contact", "&Start Chat", "Send &File", "&Delete Contact"));
  auto* utility_grid = dynamic_cast<wxGridSizer*>(frame->btn_exit->GetContainingSizer());
  ASSERT_NE(utility_grid, nullptr);
  EXPECT_EQ(utility_grid->GetCols(), 7);
  EXPECT_EQ(utility_grid->GetHGap(), 5);
  EXPECT_THAT(labels_of_sizer(utility_grid),
              ElementsAre("Server &Info", "Set Stat&us...", "Use Ser&ver Side Commands", "Se&ttings...",
                          "Check for U&pdates", "L&ogout", "E&xit"));
}

TEST_F(MainFrameTest, StartsWithTheSelectionButtonsDisabled) {
  // These four act on the selected contact, and a new window has none selected. Add Contact is
  // left out because it needs no selection.
  for (wxButton* b : {frame->btn_block, frame->btn_send, frame->btn_delete, frame->btn_send_file})
    EXPECT_FALSE(b->IsEnabled()) << b->GetLabel();
  EXPECT_EQ(frame->btn_block->GetLabel(), "&Block");
}

TEST_F(MainFrameTest, CurrentStatusComesFromTheSettings) {
  struct Case {
    nlohmann::json status;  // null: the member is missing
    const char* expected;
  };
  // The last case has a non-ASCII letter, which must come through from the settings to the window
  // unchanged.
  for (const Case& c : {Case{nullptr, "online"}, Case{"away", "away"}, Case{"online", "online"},
                        Case{"Out to l\u00fcnch", "Out to l\u00fcnch"}}) {
    // Starts each case from the defaults, so the status of the previous case cannot carry over
    // into the one without a status.
    app().user_config = settings::default_user_config();
    if (!c.status.is_null()) app().user_config["status"] = c.status;
    // The window made in SetUp was built before the settings changed, so each case needs a new
    // one.
    open_window();
    EXPECT_EQ(frame->current_status, c.expected);
  }
}

TEST_F(MainFrameTest, ExitSendsLogoutClosesAndEndsTheLoop) {
  frame->load_contacts({contact("bob", true)});
  testing::internal::CaptureStdout();
  wxCommandEvent click(wxEVT_BUTTON, frame->btn_exit->GetId());
  // The handler runs inside this call, so its output, its line to the server and the closed
  // connection can be checked right after it, without pumping.
  frame->btn_exit->ProcessWindowEvent(click);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Exiting application...\n");
  EXPECT_TRUE(app().intentional_disconnect.load());
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::logout()));
  EXPECT_TRUE(peer.client_closed());
  EXPECT_TRUE(app().main_loop_exit_requested());
  // A destroyed top-level window is deleted later, from the event loop. The weak reference turns
  // null at that moment, which is what the wait looks for.
  EXPECT_TRUE(pump_until([&] { return !frame; }));
  // Leaving through Exit is silent, although the sound files exist; only logging out plays the
  // cue.
  EXPECT_TRUE(fake_sounds().played.empty());
}

TEST_F(MainFrameTest, LogoutPlaysTheCueAndRunsTheLoginLoop) {
  // Starts as true so that the check below also fails when the login dialog never opens and the
  // script never runs.
  bool frame_alive_during_login = true;
  fake_dialogs().modal_script.push_back([&](wxDialog& dialog) {
    // Tests the weak reference first, because the window may already be deleted when the dialog
    // opens. Either way, deleted or merely hidden, it counts as gone.
    frame_alive_during_login = frame && frame->IsShown();
    EXPECT_EQ(dialog.GetTitle(), "Login");
    return wxID_CANCEL;
  });
  wxCommandEvent click(wxEVT_BUTTON, frame->btn_logout->GetId());
  frame->btn_logout->ProcessWindowEvent(click);
  EXPECT_TRUE(app().intentional_disconnect.load());
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::logout()));
  EXPECT_TRUE(peer.client_closed());
  EXPECT_THAT(fake_sounds().file_names(), ElementsAre("logout.wav"));
  // Closing the login dialog ends the program.
  EXPECT_TRUE(pump_until([&] { return app().main_loop_exit_requested(); }));
  // Exactly one dialog: cancelling the login must end the loop and not ask again.
  ASSERT_EQ(fake_dialogs().modals.size(), 1u);
  EXPECT_FALSE(frame_alive_during_login);
  EXPECT_TRUE(pump_until([&] { return !frame; }));
}

TEST_F(MainFrameTest, LogoutWithAFailedWriteStillLogsOut) {
  // Closes the client's end before the click, so the logout line cannot be written. The cue and
  // the login dialog must follow all the same, and nothing is expected at the server's end.
  peer.client->close();
  // The login dialog that follows is closed.
  fake_dialogs().modal_script.push_back([](wxDialog&) { return wxID_CANCEL; });
  wxCommandEvent click(wxEVT_BUTTON, frame->btn_logout->GetId());
  frame->btn_logout->ProcessWindowEvent(click);
  EXPECT_THAT(fake_sounds().file_names(), ElementsAre("logout.wav"));
  EXPECT_TRUE(pump_until([&] { return app().main_loop_exit_requested(); }));
}

TEST_F(MainFrameTest, CloseRequestKeepsTheWindowReachable) {
  frame->Close();  // not forced: the window may refuse
  pump_events();
  ASSERT_TRUE(frame) << "a close request must not destroy the window";
  // This fixture does not force a notification area, so the expected result depends on the desktop
  // the test runs on: hidden behind a tray icon where there is one, otherwise minimized. In both
  // cases the user can get the window back.
  if (wxTaskBarIcon::IsAvailable()) {
    EXPECT_FALSE(frame->IsShown());
    ASSERT_NE(frame->task_bar_icon, nullptr);
    EXPECT_TRUE(frame->task_bar_icon->IsIconInstalled());
  } else {
    EXPECT_TRUE(frame->IsIconized());
  }
  // Once exiting, a close request closes.
  frame->is_exiting = true;
  frame->Close();
  EXPECT_TRUE(pump_until([&] { return !frame; }));
}

}  // namespace
}  // namespace zelvo::test
