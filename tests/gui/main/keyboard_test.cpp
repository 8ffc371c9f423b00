// The keyboard, pressed for real (X test extension under Xvfb): every Alt
// accelerator of the main window, its list keys, Tab order and the labelled
// box, and every mnemonic of the login dialog.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/eventfilter.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/login_dialog.h"
#include "gui/main/main_frame_fixture.h"
#include "net/wire.h"
#include "ui/chat/chat_dialog.h"
#include "ui/main/admin_dialog.h"
#include "ui/report_list.h"

namespace zelvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Records every button press, whoever handles it.
class ClickRecorder : public wxEventFilter {
 public:
  ClickRecorder() { wxEvtHandler::AddFilter(this); }
  ~ClickRecorder() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_BUTTON) clicks.push_back(event.GetEventObject());
    return Event_Skip;
  }
  std::vector<wxObject*> clicks;
};

void press(int key, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator keyboard;
  keyboard.Char(key, modifiers);
}

bool focus_on(wxWindow* control) {
  control->SetFocus();
  return pump_until([&] { return wxWindow::FindFocus() == control; });
}

class MainWindowKeys : public MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    frame->load_contacts({contact("bob", true, "busy"), contact("carl", true, "away", true)});
  }
  // Waits until a press of this button has been seen.
  bool clicked(wxButton* button) {
    return pump_until([&] {
      return std::find(recorder.clicks.begin(), recorder.clicks.end(), button) != recorder.clicks.end();
    });
  }
  ClickRecorder recorder;
};

struct AcceleratorCase {
  char letter;
  wxButton* ui::MainFrame::*button;
  // What else the press must have done, checked once the press was seen.
  std::function<void(MainWindowKeys&)> effect;
  // Answers the dialog the button opens, scripted before the press.
  std::function<void()> answer = nullptr;
};

void cancel_modal() { fake_dialogs().modal_script.push_back([](wxDialog&) { return wxID_CANCEL; }); }

void PrintTo(const AcceleratorCase& c, std::ostream* out) { *out << "Alt+" << c.letter; }

class MainWindowAccelerator : public MainWindowKeys, public testing::WithParamInterface<AcceleratorCase> {};

TEST_P(MainWindowAccelerator, PressesItsButton) {
  const auto& c = GetParam();
  select("bob");  // every button enabled
  ASSERT_TRUE(focus_on(frame->lv));
  wxButton* button = (*frame).*c.button;
  if (c.answer) c.answer();
  press(c.letter, wxMOD_ALT);
  ASSERT_TRUE(clicked(button)) << "Alt+" << c.letter;
  EXPECT_THAT(recorder.clicks, ElementsAre(button));
  if (c.effect) c.effect(*this);
}

std::string accelerator_name(const testing::TestParamInfo<AcceleratorCase>& info) {
  return std::string("Alt") + info.param.letter;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MainWindowAccelerator,
    testing::Values(
        AcceleratorCase{'B', &ui::MainFrame::btn_block,
                        [](auto& t) { EXPECT_THAT(t.peer.take_lines(), ElementsAre(net::wire::block_contact("bob"))); }},
        AcceleratorCase{'A', &ui::MainFrame::btn_add,
                        [](auto&) { EXPECT_EQ(fake_dialogs().text_entries.size(), 1u); },
                        [] { fake_dialogs().text_answers.push_back(std::nullopt); }},
        AcceleratorCase{'S', &ui::MainFrame::btn_send, nullptr},
        AcceleratorCase{'F', &ui::MainFrame::btn_send_file, nullptr,
                        [] { fake_dialogs().file_answers.push_back(wxArrayString()); }},
        AcceleratorCase{'D', &ui::MainFrame::btn_delete,
                        [](auto& t) {
                          EXPECT_THAT(t.peer.take_lines(), ElementsAre(net::wire::delete_contact("bob")));
                          EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
                        }},
        AcceleratorCase{'I', &ui::MainFrame::btn_info,
                        [](auto& t) { EXPECT_THAT(t.peer.take_lines(), ElementsAre(net::wire::server_info())); }},
        AcceleratorCase{'U', &ui::MainFrame::btn_status,
                        [](auto&) {
                          ASSERT_EQ(fake_dialogs().modals.size(), 1u);
                          EXPECT_EQ(fake_dialogs().modals[0].title, "Set Status");
                        },
                        cancel_modal},
        AcceleratorCase{'V', &ui::MainFrame::btn_admin,
                        [](auto& t) {
                          ASSERT_NE(t.frame->get_admin_dialog(), nullptr);
                          EXPECT_TRUE(t.frame->get_admin_dialog()->IsShown());
                        }},
        AcceleratorCase{'T', &ui::MainFrame::btn_settings, nullptr, cancel_modal},
        AcceleratorCase{'P', &ui::MainFrame::btn_update, nullptr},
        AcceleratorCase{'O', &ui::MainFrame::btn_logout,
                        [](auto& t) {
                          EXPECT_THAT(t.peer.take_lines(), ElementsAre(net::wire::logout()));
                          EXPECT_THAT(fake_sounds().file_names(), ElementsAre("logout.wav"));
                          EXPECT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
                        },
                        cancel_modal},  // the login dialog that follows
        AcceleratorCase{'X', &ui::MainFrame::btn_exit,
                        [](auto& t) {
                          EXPECT_THAT(t.peer.take_lines(), ElementsAre(net::wire::logout()));
                          EXPECT_TRUE(app().main_loop_exit_requested());
                          EXPECT_THAT(fake_sounds().file_names(), IsEmpty());
                        }}),
    accelerator_name);

TEST_F(MainWindowKeys, AcceleratorsWorkFromTheSearchBox) {
  select("bob");
  ASSERT_TRUE(focus_on(frame->search_box));
  press('B', wxMOD_ALT);
  ASSERT_TRUE(clicked(frame->btn_block));
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::block_contact("bob")));
  EXPECT_EQ(frame->search_box->GetValue(), "");
}

TEST_F(MainWindowKeys, SelectionAcceleratorsDoNothingWithoutSelection) {
  // In the search box: focus entering the list would select a row.
  ASSERT_TRUE(focus_on(frame->search_box));
  for (char letter : {'B', 'S', 'F', 'D'}) press(letter, wxMOD_ALT);
  // Keys are handled in order: once Server Info has been pressed, the four
  // before it have been handled too.
  press('I', wxMOD_ALT);
  ASSERT_TRUE(clicked(frame->btn_info));
  EXPECT_THAT(recorder.clicks, ElementsAre(frame->btn_info));
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::server_info())) << "only Server Info wrote";
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(MainWindowKeys, AltUStaysSetStatusWhileTheBlockButtonReadsUnblock) {
  select("carl");
  ASSERT_EQ(frame->btn_block->GetLabel(), "Un&block");
  ASSERT_TRUE(focus_on(frame->lv));
  cancel_modal();
  press('U', wxMOD_ALT);
  ASSERT_TRUE(clicked(frame->btn_status));
  EXPECT_THAT(recorder.clicks, ElementsAre(frame->btn_status));
  press('B', wxMOD_ALT);
  ASSERT_TRUE(clicked(frame->btn_block));
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::unblock_contact("carl")));
}

TEST_F(MainWindowKeys, ArrowKeySelectsAndEnablesTheButtons) {
  ASSERT_FALSE(frame->btn_delete->IsEnabled());
  ASSERT_TRUE(focus_on(frame->lv));
  press(WXK_DOWN);
  ASSERT_TRUE(pump_until([&] { return frame->btn_delete->IsEnabled(); }));
  EXPECT_TRUE(frame->btn_block->IsEnabled());
  EXPECT_TRUE(frame->btn_send->IsEnabled());
  EXPECT_TRUE(frame->btn_send_file->IsEnabled());
}

TEST_F(MainWindowKeys, DeleteKeyDeletesAtOnceEnterDoesNot) {
  select("carl");
  ASSERT_TRUE(focus_on(frame->lv));
  press(WXK_RETURN);  // starts a chat, whose window takes the focus
  ASSERT_TRUE(pump_until([&] { return frame->get_chat("carl") && frame->get_chat("carl")->IsShown(); }));
  ASSERT_TRUE(focus_on(frame->lv));
  press(WXK_NUMPAD_ENTER);  // activates the row: the chat again
  pump_events();
  ASSERT_TRUE(focus_on(frame->lv));
  press(WXK_DELETE);
  ASSERT_TRUE(pump_until([&] { return rows().size() == 1; }));
  EXPECT_EQ(rows()[0].user, "bob");
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::delete_contact("carl")));
  EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
  // Nothing selected afterwards: the Delete key then does nothing.
  press(WXK_DELETE);
  press('I', wxMOD_ALT);
  ASSERT_TRUE(clicked(frame->btn_info));
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::server_info())) << "only Server Info wrote";
}

// Down or Tab from the search field into the list selects the row under the
// cursor (the first row when none), so Enter starts a chat with the contact
// a screen reader just spoke.
TEST_F(MainWindowKeys, KeyboardEntryIntoTheListSelectsTheRowUnderTheCursor) {
  struct Case {
    const char* name;
    int key;                  // pressed in the search field
    std::optional<int> then;  // pressed next, in the list
    const char* chat_with;    // after Enter
  };
  const Case cases[] = {
      {"Down from the search field", WXK_DOWN, std::nullopt, "bob"},
      {"Tab from the search field", WXK_TAB, std::nullopt, "bob"},
      {"Tab, then Down in the list", WXK_TAB, WXK_DOWN, "carl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame->lv->clear_selection();
    ASSERT_TRUE(focus_on(frame->search_box));
    press(c.key);
    ASSERT_TRUE(pump_until([&] { return frame->lv->first_selected() == std::optional<std::size_t>(0); }));
    EXPECT_EQ(wxWindow::FindFocus(), frame->lv);
    EXPECT_TRUE(frame->btn_send->IsEnabled());
    if (c.then) {
      press(*c.then);
      ASSERT_TRUE(pump_until([&] { return frame->lv->first_selected() == std::optional<std::size_t>(1); }));
    }
    press(WXK_RETURN);
    ASSERT_TRUE(pump_until([&] { return frame->get_chat(c.chat_with) && frame->get_chat(c.chat_with)->IsShown(); }));
    frame->get_chat(c.chat_with)->Hide();
  }
}

// Only the user's move into the list selects: once the contact selected that
// way is deleted, nothing is selected, and pressing Delete again deletes no
// other contact; also after the focus left the window and came back to the
// list (the console opened and closed with the keyboard), or after the
// Delete Contact button, disabled once nothing is selected, gave the focus
// up.
TEST_F(MainWindowKeys, DeletingTheContactSelectedOnEntryLeavesNothingForASecondDelete) {
  struct Case {
    const char* name;
    bool with_button;      // else the Delete key in the list
    bool visit_console;    // between the two presses
  };
  const Case cases[] = {
      {"the Delete key", false, false},
      {"the Delete key, then the console and back", false, true},
      {"the Delete Contact button", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame->load_contacts({contact("bob", true, "busy"), contact("carl", true, "away", true)});
    ASSERT_TRUE(focus_on(frame->search_box));
    press(WXK_DOWN);
    ASSERT_TRUE(pump_until([&] { return frame->lv->first_selected() == std::optional<std::size_t>(0); }));
    if (c.with_button) {
      ASSERT_TRUE(focus_on(frame->btn_delete));
    }
    press(c.with_button ? WXK_SPACE : WXK_DELETE);
    ASSERT_TRUE(pump_until([&] { return rows().size() == 1; }));
    if (c.visit_console) {
      press('V', wxMOD_ALT);
      ASSERT_TRUE(pump_until([&] {
        return frame->get_admin_dialog() && wxWindow::FindFocus() == frame->get_admin_dialog()->input_ctrl;
      }));
      press(WXK_ESCAPE);
      ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == frame->lv; }));
    }
    press(WXK_DELETE);
    press('I', wxMOD_ALT);
    ASSERT_TRUE(clicked(frame->btn_info));
    recorder.clicks.clear();
    EXPECT_EQ(frame->shown_users(), std::vector<std::string>{"carl"});
    EXPECT_FALSE(frame->lv->has_selection());
    EXPECT_THAT(peer.take_lines(), ElementsAre(net::wire::delete_contact("bob"), net::wire::server_info()));
    EXPECT_THAT(fake_dialogs().boxes, IsEmpty());
  }
}

#ifndef __WXMSW__
// The list's activation (a double click on GTK's list) starts a chat with
// that row's contact.
TEST_F(MainWindowKeys, ActivatingAContactStartsAChat) {
  auto* model = dynamic_cast<wxDataViewVirtualListModel*>(frame->lv->GetModel());
  ASSERT_NE(model, nullptr);
  wxDataViewEvent activated(wxEVT_DATAVIEW_ITEM_ACTIVATED, frame->lv, model->GetItem(1));
  frame->lv->ProcessWindowEvent(activated);
  ASSERT_TRUE(pump_until([&] { return frame->get_chat("carl") && frame->get_chat("carl")->IsShown(); }));
  EXPECT_EQ(frame->get_chat("bob"), nullptr);
  EXPECT_EQ(frame->lv->first_selected(), std::optional<std::size_t>(1));
}
#endif

TEST_F(MainWindowKeys, ContactsBoxAndSearchLabelMoveToTheSearchBox) {
  for (char letter : {'C', 'H'}) {
    ASSERT_TRUE(focus_on(frame->lv));
    press(letter, wxMOD_ALT);
    EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == frame->search_box; })) << "Alt+" << letter;
  }
}

TEST_F(MainWindowKeys, TabOrder) {
  select("bob");
  ASSERT_TRUE(focus_on(frame->search_box));
  const std::vector<wxWindow*> expected = {
      frame->lv,         frame->btn_block,  frame->btn_add,      frame->btn_send,     frame->btn_delete,
      frame->btn_send_file, frame->btn_info, frame->btn_status,  frame->btn_admin,    frame->btn_settings,
      frame->btn_update, frame->btn_logout, frame->btn_exit};
  for (wxWindow* next : expected) {
    wxWindow* before = wxWindow::FindFocus();
    press(WXK_TAB);
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() != before; }))
        << "Tab did not move on from " << (before ? before->GetLabel().utf8_string() : "nothing");
    EXPECT_EQ(wxWindow::FindFocus(), next) << "expected " << next->GetLabel().utf8_string() << ", got "
                                           << wxWindow::FindFocus()->GetLabel().utf8_string();
  }
}

// ---- Login dialog ------------------------------------------------------------

class LoginDialogMnemonics : public testing::Test {
 protected:
  void SetUp() override {
    record = {{"username", "alice"}, {"password", "secret"}, {"remember", true}, {"autologin", false}};
    dialog = new app::LoginDialog(record);
    ASSERT_TRUE(show_and_wait(dialog));
    ASSERT_TRUE(focus_on(dialog->forgot_button));
  }
  void TearDown() override {
    dialog->Destroy();
    pump_events();
  }
  nlohmann::json record;
  app::LoginDialog* dialog = nullptr;
  ClickRecorder recorder;
};

TEST_F(LoginDialogMnemonics, BoxesTakeTheFocus) {
  press('U', wxMOD_ALT);
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == dialog->u; }));
  press('P', wxMOD_ALT);
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == dialog->p; }));
  EXPECT_THAT(recorder.clicks, IsEmpty());
}

TEST_F(LoginDialogMnemonics, CheckBoxesToggle) {
  press('A', wxMOD_ALT);
  ASSERT_TRUE(pump_until([&] { return dialog->autologin_cb->GetValue(); }));
  // Unchecking Remember me unchecks and disables automatic login.
  press('R', wxMOD_ALT);
  ASSERT_TRUE(pump_until([&] { return !dialog->remember_cb->GetValue(); }));
  EXPECT_FALSE(dialog->autologin_cb->GetValue());
  EXPECT_FALSE(dialog->autologin_cb->IsEnabled());
  press('R', wxMOD_ALT);
  ASSERT_TRUE(pump_until([&] { return dialog->remember_cb->GetValue(); }));
  EXPECT_TRUE(dialog->autologin_cb->IsEnabled());
  EXPECT_FALSE(dialog->autologin_cb->GetValue());
}

TEST_F(LoginDialogMnemonics, ButtonsPress) {
  // The create-account and reset-password dialogs they open are closed.
  cancel_modal();
  cancel_modal();
  for (auto [letter, button] : {std::pair{'C', dialog->create_button}, std::pair{'F', dialog->forgot_button}}) {
    press(letter, wxMOD_ALT);
    EXPECT_TRUE(pump_until([&] { return !recorder.clicks.empty() && recorder.clicks.back() == button; }))
        << "Alt+" << letter;
  }
  press('L', wxMOD_ALT);
  ASSERT_TRUE(pump_until([&] { return dialog->GetReturnCode() == wxID_OK; }));
  EXPECT_EQ(dialog->username, "alice");
  EXPECT_EQ(dialog->password, "secret");
  EXPECT_TRUE(dialog->remember_checked);
}

}  // namespace
}  // namespace zelvo::test
