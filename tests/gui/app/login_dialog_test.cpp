// The login dialog on its own: initial state from the settings record, the
// Remember me rule, the empty-fields box, Enter in the password field.
#include <optional>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/login_dialog.h"
#include "gui/support/gui_test.h"

namespace zelvo::app {
namespace {

using test::fake_dialogs;
using test::pump_until;

// One row pairs a settings record with what the dialog must show for it. `autologin` and
// `autologin_enabled` are separate because the box can be unchecked and still usable: RememberOnly
// expects false for the first and true for the second.
struct InitialStateCase {
  const char* name;
  nlohmann::json record;
  const char* shown_user;
  const char* shown_password;
  bool remember;
  bool autologin;
  bool autologin_enabled;
};

class LoginDialogInitialState : public testing::TestWithParam<InitialStateCase> {};

TEST_P(LoginDialogInitialState, FollowsTheRecord) {
  const auto& c = GetParam();
  // The dialog is built but never shown, so everything checked below must already be in place when
  // the constructor returns.
  LoginDialog dialog(c.record);
  EXPECT_EQ(dialog.u->GetValue().utf8_string(), c.shown_user);
  EXPECT_EQ(dialog.p->GetValue().utf8_string(), c.shown_password);
  EXPECT_EQ(dialog.remember_cb->GetValue(), c.remember);
  EXPECT_EQ(dialog.autologin_cb->GetValue(), c.autologin);
  EXPECT_EQ(dialog.autologin_cb->IsEnabled(), c.autologin_enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Records, LoginDialogInitialState,
    testing::Values(
        InitialStateCase{"Empty", nlohmann::json::object(), "", "", false, false, false},
        InitialStateCase{"RememberAndAutologin",
                         {{"username", "alice"}, {"password", "pw"}, {"remember", true}, {"autologin", true}},
                         "alice", "pw", true, true, true},
        InitialStateCase{"RememberOnly",
                         {{"username", "alice"}, {"password", "pw"}, {"remember", true}, {"autologin", false}},
                         "alice", "pw", true, false, true},
        // The password is shown only when remembered; automatic login without
        // Remember me shows unchecked and disabled.
        InitialStateCase{"AutologinWithoutRemember",
                         {{"username", "alice"}, {"password", "pw"}, {"remember", false}, {"autologin", true}},
                         "alice", "", false, false, false},
        InitialStateCase{"NonAsciiName",
                         {{"username", "J\u00fcrgen \u6771"}, {"password", "p\u00e4ss"}, {"remember", true}},
                         "J\u00fcrgen \u6771", "p\u00e4ss", true, false, true},
        // Members of the wrong type read as missing.
        InitialStateCase{"WrongTypes",
                         {{"username", 5}, {"password", nullptr}, {"remember", "yes"}, {"autologin", 1}},
                         "", "", false, false, false}),
    [](const testing::TestParamInfo<InitialStateCase>& info) { return std::string(info.param.name); });

TEST(LoginDialog, LayoutAndLabels) {
  LoginDialog dialog(nlohmann::json::object());
  EXPECT_EQ(dialog.GetTitle(), "Login");
  EXPECT_EQ(dialog.GetParent(), nullptr);
  // 300 x 350, grown only as far as every label needs.
  wxSize expected_size(300, 350);
  // IncTo raises each dimension on its own and never lowers one: if the content needed 340 x 320
  // with borders and title bar, the result would be 340 x 350. The measure comes from the dialog's
  // first child, so creating another control before that one changes the expected size.
  expected_size.IncTo(dialog.ClientToWindowSize(dialog.GetChildren().front()->GetBestSize()));
  EXPECT_EQ(dialog.GetSize(), expected_size);
  EXPECT_EQ(dialog.remember_cb->GetLabel(), "&Remember me");
  EXPECT_EQ(dialog.autologin_cb->GetLabel(), "Log in &automatically");
  EXPECT_EQ(dialog.login_button->GetLabel(), "&Login");
  EXPECT_EQ(dialog.create_button->GetLabel(), "&Create Account...");
  EXPECT_EQ(dialog.forgot_button->GetLabel(), "&Forgot Password?");
  EXPECT_TRUE(dialog.p->HasFlag(wxTE_PASSWORD));
  // With this flag Enter reaches the field as an event of its own. Only the password field may
  // have it, and the key press tests further down check the resulting behaviour.
  EXPECT_TRUE(dialog.p->HasFlag(wxTE_PROCESS_ENTER));
  EXPECT_FALSE(dialog.u->HasFlag(wxTE_PROCESS_ENTER));

  // The boxes must be the real parents of the fields, not siblings drawn around them. The cast
  // gives null for any other parent, and the assertions then stop the test before the labels are
  // read.
  auto* user_box = dynamic_cast<wxStaticBox*>(dialog.u->GetParent());
  auto* password_box = dynamic_cast<wxStaticBox*>(dialog.p->GetParent());
  ASSERT_NE(user_box, nullptr);
  ASSERT_NE(password_box, nullptr);
  EXPECT_EQ(user_box->GetLabel(), "&Username");
  EXPECT_EQ(password_box->GetLabel(), "&Password");

  // No default button, and Login and Create share one row half and half.
  EXPECT_EQ(dialog.GetDefaultItem(), nullptr);
  // Nothing has shown the dialog, so the sizers are run by hand before positions and sizes are
  // compared.
  dialog.Layout();
  EXPECT_EQ(dialog.login_button->GetPosition().y, dialog.create_button->GetPosition().y);
  // One pixel of tolerance, since an odd width cannot be halved evenly: 271 splits into 135 and
  // 136.
  EXPECT_NEAR(dialog.login_button->GetSize().x, dialog.create_button->GetSize().x, 1);
  EXPECT_GT(dialog.forgot_button->GetPosition().y, dialog.login_button->GetPosition().y);
}

// SetValue alone sends no event, so the handler behind the box would not run. The event is built
// here and processed at once, which lets the caller check the effect on the next line.
void toggle(wxCheckBox* box, bool value) {
  box->SetValue(value);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(value ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

TEST(LoginDialog, RememberMeGovernsAutomaticLogin) {
  LoginDialog dialog({{"username", "a"}, {"password", "b"}, {"remember", true}, {"autologin", true}});
  ASSERT_TRUE(dialog.autologin_cb->GetValue());

  // Unchecking must do two things: clear the mark of automatic login and disable its box.
  toggle(dialog.remember_cb, false);
  EXPECT_FALSE(dialog.autologin_cb->GetValue());
  EXPECT_FALSE(dialog.autologin_cb->IsEnabled());

  toggle(dialog.remember_cb, true);
  EXPECT_TRUE(dialog.autologin_cb->IsEnabled());
  EXPECT_FALSE(dialog.autologin_cb->GetValue()) << "checking Remember me again keeps automatic login off";

  // This mark is set without an event. The next call then reports a check of Remember me while it
  // is already checked, which must not clear the mark; only an uncheck does.
  dialog.autologin_cb->SetValue(true);
  toggle(dialog.remember_cb, true);
  EXPECT_TRUE(dialog.autologin_cb->GetValue()) << "a check of Remember me leaves the mark as it was";
}

// Runs the button's handler before returning, including a message box the handler asks for, so the
// results can be read straight after the call.
void click(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// `accepted` tells which outcome the row expects. A field counts as filled as soon as it holds one
// character, so the SpacesOnly row is accepted with its spaces intact.
struct LoginClickCase {
  const char* name;
  const char* user;
  const char* password;
  bool accepted;
};

class LoginDialogLogin : public testing::TestWithParam<LoginClickCase> {};

TEST_P(LoginDialogLogin, AcceptsOnlyFilledFields) {
  const auto& c = GetParam();
  LoginDialog dialog(nlohmann::json::object());
  dialog.u->SetValue(wxString::FromUTF8(c.user));
  dialog.p->SetValue(wxString::FromUTF8(c.password));
  // Set without an event, so the rule that links the two boxes does not run. Automatic login
  // starts disabled for an empty record and is therefore enabled by hand.
  dialog.remember_cb->SetValue(true);
  dialog.autologin_cb->Enable();
  dialog.autologin_cb->SetValue(true);
  // Zero is neither wxID_OK nor wxID_CANCEL, so any other value afterwards shows that the click
  // ended the dialog.
  dialog.SetReturnCode(0);
  // The answer has to be queued before the click, because the box is asked for while the click is
  // still being handled.
  if (!c.accepted) fake_dialogs().box_answers.push_back(wxOK);
  click(dialog.login_button);

  if (c.accepted) {
    EXPECT_TRUE(fake_dialogs().boxes.empty());
    EXPECT_EQ(dialog.GetReturnCode(), wxID_OK);
    EXPECT_EQ(dialog.username, c.user) << "taken exactly as typed, no trimming";
    EXPECT_EQ(dialog.password, c.password);
    EXPECT_TRUE(dialog.remember_checked);
    EXPECT_TRUE(dialog.autologin_checked);
  } else {
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
    EXPECT_EQ(fake_dialogs().boxes[0].text, "Username and password cannot be empty.");
    EXPECT_EQ(fake_dialogs().boxes[0].title, "Login Error");
    EXPECT_TRUE(fake_dialogs().boxes[0].style & wxICON_ERROR);
    EXPECT_EQ(dialog.GetReturnCode(), 0) << "the dialog stays open";
    // The typed name is copied to the member only on success: in the NoPassword row the field
    // holds "alice" and the member still stays empty.
    EXPECT_EQ(dialog.username, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, LoginDialogLogin,
                         testing::Values(LoginClickCase{"BothFilled", "alice", "secret", true},
                                         LoginClickCase{"SpacesOnly", "   ", " pw ", true},
                                         LoginClickCase{"NoUser", "", "secret", false},
                                         LoginClickCase{"NoPassword", "alice", "", false},
                                         LoginClickCase{"Neither", "", "", false}),
                         [](const testing::TestParamInfo<LoginClickCase>& info) {
                           // The name becomes part of the test's name, so it must be unique within
                           // the table and free of spaces and punctuation.
                           return std::string(info.param.name);
                         });

// Real key presses through the X server: Enter in the password field logs
// in, Enter in the user name field does nothing.
class LoginDialogKeys : public testing::Test {
 protected:
  // Simulated keys go to whichever window has the focus, so the dialog must really be on screen
  // first. Show() returns at once, unlike a modal loop, and leaves the test in control.
  void SetUp() override {
    dialog_ = new LoginDialog(nlohmann::json::object());
    dialog_->Show();
    dialog_->Raise();
    ASSERT_TRUE(pump_until([&] { return dialog_->IsShownOnScreen(); }));
  }
  // Destroy() puts off the deletion of a top-level window until its pending events are handled, so
  // a late key event does not meet a deleted dialog. This is also why the dialog is created with
  // new.
  void TearDown() override { dialog_->Destroy(); }

  // Presses Enter, then types "x" as a marker: once the marker is in the
  // field, the Enter before it has been handled.
  void press_enter_in(wxTextCtrl* field) {
    field->SetFocus();
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == field; })) << "cannot focus the field";
    // Drops any selection made by focusing and puts the cursor last. Otherwise the marker could
    // replace the text or land inside it, and the wait for a trailing "x" would not end.
    field->SetInsertionPointEnd();
    wxUIActionSimulator sim;
    sim.Char(WXK_RETURN);
    sim.Char('x');
    ASSERT_TRUE(pump_until([&] { return field->GetValue().EndsWith("x"); })) << "the keys did not arrive";
  }

  LoginDialog* dialog_ = nullptr;
};

TEST_F(LoginDialogKeys, EnterInPasswordFieldLogsIn) {
  dialog_->u->SetValue("alice");
  dialog_->p->SetValue("secret");
  dialog_->SetReturnCode(0);
  press_enter_in(dialog_->p);
  EXPECT_EQ(dialog_->GetReturnCode(), wxID_OK);
  EXPECT_EQ(dialog_->username, "alice");
  // The marker turns the field into "secretx", so this holds only if the password was copied when
  // Enter was handled.
  EXPECT_EQ(dialog_->password, "secret");
}

TEST_F(LoginDialogKeys, EnterInPasswordFieldWithEmptyUserShowsTheBox) {
  // The user name is left empty on purpose: Enter must go through the same check of empty fields
  // as the Login button.
  dialog_->p->SetValue("secret");
  dialog_->SetReturnCode(0);
  fake_dialogs().box_answers.push_back(wxOK);
  press_enter_in(dialog_->p);
  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  EXPECT_EQ(fake_dialogs().boxes[0].text, "Username and password cannot be empty.");
  EXPECT_EQ(dialog_->GetReturnCode(), 0);
}

TEST_F(LoginDialogKeys, EnterInUserFieldDoesNothing) {
  dialog_->u->SetValue("alice");
  dialog_->p->SetValue("secret");
  dialog_->SetReturnCode(0);
  press_enter_in(dialog_->u);
  // press_enter_in has waited for the marker, so a zero here means that Enter was handled and
  // ignored, not that it is still on its way.
  EXPECT_EQ(dialog_->GetReturnCode(), 0);
  EXPECT_TRUE(fake_dialogs().boxes.empty());
}

TEST_F(LoginDialogKeys, EscapeClosesWithoutLoggingIn) {
  dialog_->u->SetValue("alice");
  dialog_->p->SetValue("secret");
  dialog_->SetReturnCode(0);
  dialog_->p->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == dialog_->p; }));
  wxUIActionSimulator sim;
  sim.Char(WXK_ESCAPE);
  // No marker can follow Escape, because the dialog closes. The change of the return code from
  // zero is the signal that the key was handled.
  ASSERT_TRUE(pump_until([&] { return dialog_->GetReturnCode() != 0; }));
  EXPECT_EQ(dialog_->GetReturnCode(), wxID_CANCEL);
  EXPECT_EQ(dialog_->username, "");
}

}  // namespace
}  // namespace zelvo::app
