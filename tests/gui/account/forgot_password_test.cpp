// The two-step password reset from the login dialog, against a server on
// the loopback interface.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "app/login_dialog.h"
#include "gui/app/app_test_support.h"
#include "gui/main/main_frame_fixture.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "settings/server_config.h"
#include "ui/account/forgot_password_dialog.h"
#include "ui/accessibility.h"

namespace zelvo::ui {
namespace {

using app::LoginDialog;
using test::click;
using test::fake_dialogs;
using test::pump_events;
using test::pump_until;

// Strips button flags from a recorded box style so a test can compare it with one icon: wxOK |
// wxICON_ERROR gives wxICON_ERROR, and a box opened without an icon gives 0.
long icon_of(long style) { return style & (wxICON_INFORMATION | wxICON_ERROR | wxICON_WARNING | wxICON_QUESTION); }

// Sizers and buttons are checked separately, so a switch that swaps the fields but leaves the
// wrong button visible satisfies neither this nor at_step2. A false result here therefore doesn't
// prove step 2.
bool at_step1(ForgotPasswordDialog& d) {
  return d.sizer->IsShown(d.step1_sizer) && !d.sizer->IsShown(d.step2_sizer) && d.request_button->IsShown() &&
         !d.change_button->IsShown();
}
bool at_step2(ForgotPasswordDialog& d) {
  return !d.sizer->IsShown(d.step1_sizer) && d.sizer->IsShown(d.step2_sizer) && !d.request_button->IsShown() &&
         d.change_button->IsShown() && d.code_txt->IsShown();
}

class ForgotPassword : public testing::Test {
 protected:
  // Runs after the members are constructed, so login_ already exists when the app is pointed at
  // the stub. A test that needs another server replaces the configuration afterwards, before its
  // request.
  void SetUp() override { server_.use_for_app(); }

  // Step 1 with `identifier` typed, answered by `reply`.
  void request(ForgotPasswordDialog& d, const std::string& identifier, const std::string& reply) {
    // Queued before the click, so the answer is ready when the request arrives.
    server_.add_one_shot_replies({reply});
    d.email_txt->SetValue(wxString::FromUTF8(identifier));
    press_and_wait(d, d.request_button);
  }
  // Unlike request(), this queues no server reply. The caller adds one first if the press is
  // expected to reach the server, which lets the same helper serve the empty-field cases, where
  // nothing is sent.
  void reset(ForgotPasswordDialog& d, const std::string& code, const std::string& password) {
    d.code_txt->SetValue(wxString::FromUTF8(code));
    d.pass_txt->SetValue(wxString::FromUTF8(password));
    press_and_wait(d, d.change_button);
  }
  // Clicks the button and waits until the request it sent was answered. Each
  // press ends in one box, which is closed with OK.
  static void press_and_wait(ForgotPasswordDialog& d, wxButton* button) {
    // The answer has to be in place before the click: a refused input opens its box during the
    // click itself, a server reply opens it later while events are pumped.
    fake_dialogs().box_answers.push_back(wxOK);
    click(button);
    // Also passes at once when the press sent nothing, because no request is waiting then. A
    // timeout is recorded as a failure, but the calling test continues.
    EXPECT_TRUE(pump_until([&] { return !d.request->waiting(); }));
  }

  // Declared before login_, so it is destroyed after it: the server outlives the dialogs that talk
  // to it.
  test::ChatServerStub server_{std::map<std::string, std::string>{}};
  LoginDialog login_{nlohmann::json::object()};
};

TEST_F(ForgotPassword, OpensAtStepOneWithoutDefaultButton) {
  ForgotPasswordDialog d(&login_);
  EXPECT_EQ(d.GetTitle(), "Reset Password");
  EXPECT_EQ(d.GetParent(), &login_);
  EXPECT_GE(d.GetSize().x, 350);
  EXPECT_GE(d.GetSize().y, 250);
  EXPECT_TRUE(at_step1(d));
  EXPECT_EQ(d.request_button->GetLabel(), "Request Reset Code");
  EXPECT_EQ(d.change_button->GetLabel(), "Change Password");
  EXPECT_TRUE(d.pass_txt->HasFlag(wxTE_PASSWORD));
  // With no default item, Enter has no button to fall back on; EnterSendsTheStepOfTheFocusedField
  // covers what the fields do with the key instead.
  EXPECT_EQ(d.GetDefaultItem(), nullptr);
  // Escape likewise finds no OK or Cancel button to press, yet has to close the dialog;
  // EscapeClosesAtEitherStepAsCancelWould checks that.
  EXPECT_EQ(d.FindWindow(wxID_OK), nullptr);
  EXPECT_EQ(d.FindWindow(wxID_CANCEL), nullptr);
#ifdef __WXGTK__
  EXPECT_EQ(accessible_name(d.email_txt), "Enter your registered Email or Username");
  EXPECT_EQ(accessible_name(d.code_txt), "Enter Reset Code");
  EXPECT_EQ(accessible_name(d.pass_txt), "New Password");
#endif
}

TEST_F(ForgotPassword, BlankIdentifierSendsNothing) {
  ForgotPasswordDialog d(&login_);
  // Spaces and a tab count as blank, so the check has to work on the trimmed text.
  d.email_txt->SetValue(" \t ");
  fake_dialogs().box_answers.push_back(wxOK);
  click(d.request_button);
  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  EXPECT_EQ(fake_dialogs().boxes[0].text, "Please enter email or username.");
  EXPECT_EQ(fake_dialogs().boxes[0].title, "Error");
  EXPECT_EQ(icon_of(fake_dialogs().boxes[0].style), 0);
  EXPECT_TRUE(server_.login_requests().empty());
  EXPECT_TRUE(at_step1(d));
}

// Step 2 resets the account the server named, else the identifier as sent;
// the code is trimmed, the new password is sent as typed.
TEST_F(ForgotPassword, StepTwoSendsTheAccountOfStepOne) {
  struct Case {
    const char* reply;
    const char* user_sent;
  };
  const Case cases[] = {
      {R"({"status": "ok", "user": "dora"})", "dora"},
      {R"({"status": "ok"})", "d@x.org"},
  };
  for (const auto& c : cases) {
    // Both rounds share one fixture. The recorded boxes are cleared, but the server's request log
    // keeps growing, so requests are indexed from `before`: 0 in the first round, 2 in the second.
    fake_dialogs().reset();
    const std::size_t before = server_.login_requests().size();
    ForgotPasswordDialog d(&login_);
    request(d, "  d@x.org ", c.reply);
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
    EXPECT_EQ(fake_dialogs().boxes[0].text, "If that account exists, a code has been sent.");
    EXPECT_EQ(fake_dialogs().boxes[0].title, "Code Sent");
    EXPECT_EQ(icon_of(fake_dialogs().boxes[0].style), wxICON_INFORMATION);
    EXPECT_TRUE(at_step2(d));
    EXPECT_EQ(d.username_cache, c.user_sent);

    server_.add_one_shot_replies({R"({"status": "ok"})"});
    reset(d, " 123456 ", " new pw ");
    const auto requests = server_.login_requests();
    ASSERT_EQ(requests.size(), before + 2);
    // The raw line is compared, so key order and spacing are part of the expectation as well as
    // the values.
    EXPECT_EQ(requests[before], R"({"action": "request_reset", "identifier": "d@x.org"})");
    // " 123456 " goes out as "123456", while " new pw " keeps both outer spaces, since they may
    // belong to the password.
    EXPECT_EQ(requests[before + 1], std::string(R"({"action": "reset_password", "user": ")") + c.user_sent +
                                        R"(", "code": "123456", "new_pass": " new pw "})");
    ASSERT_EQ(fake_dialogs().boxes.size(), 2u);
    EXPECT_EQ(fake_dialogs().boxes[1].text, "Password changed successfully!");
    EXPECT_EQ(fake_dialogs().boxes[1].title, "Success");
    EXPECT_EQ(icon_of(fake_dialogs().boxes[1].style), 0);
    EXPECT_EQ(d.GetReturnCode(), wxID_OK);
  }
}

TEST_F(ForgotPassword, EmptyCodeOrPasswordSaysWhatIsMissingAndSendsNothing) {
  ForgotPasswordDialog d(&login_);
  request(d, "dora", R"({"status": "ok"})");
  // Focus can only be observed on a dialog that is on screen, so this test shows it where others
  // work on a hidden one.
  ASSERT_TRUE(test::show_and_wait(&d));
  struct Case {
    const char* code;
    const char* password;
    const char* text;
    // A pointer to member keeps the table independent of a dialog instance; it is applied below as
    // d.*c.field.
    wxTextCtrl* ForgotPasswordDialog::*field;  // where the focus goes
  };
  const Case cases[] = {
      {"", "", "Please enter the reset code and a new password.", &ForgotPasswordDialog::code_txt},
      {"   ", "pw", "Please enter the reset code.", &ForgotPasswordDialog::code_txt},
      {"123", "", "Please enter a new password.", &ForgotPasswordDialog::pass_txt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + "/" + c.password);
    fake_dialogs().reset();
    // Moves the focus away first. The first two cases both expect code_txt, so without this the
    // second could pass on focus left over from the first.
    d.change_button->SetFocus();
    reset(d, c.code, c.password);
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
    EXPECT_EQ(fake_dialogs().boxes[0].text, c.text);
    EXPECT_EQ(fake_dialogs().boxes[0].title, "Error");
    EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == d.*c.field; }));
  }
  // The one request is the step 1 request made above; the three presses added none.
  EXPECT_EQ(server_.login_requests().size(), 1u);
  EXPECT_TRUE(at_step2(d));
}

TEST_F(ForgotPassword, WrongCodeTwiceKeepsStepTwoAndTheAccount) {
  ForgotPasswordDialog d(&login_);
  request(d, "d@x.org", R"({"status": "ok", "user": "dora"})");
  // Used in order, one per press: the first carries a reason, which becomes the box text, the
  // second has none and falls back to "Error".
  server_.add_one_shot_replies({R"({"status": "error", "reason": "Invalid code"})", R"({"status": "error"})"});
  reset(d, "111", "pw");
  reset(d, "222", "pw");
  const auto requests = server_.login_requests();
  // One request for the code plus two resets. The boxes count the same way, so boxes[0] is the
  // step 1 notice and the refusals are at 1 and 2.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1], R"({"action": "reset_password", "user": "dora", "code": "111", "new_pass": "pw"})");
  EXPECT_EQ(requests[2], R"({"action": "reset_password", "user": "dora", "code": "222", "new_pass": "pw"})");
  ASSERT_EQ(fake_dialogs().boxes.size(), 3u);
  EXPECT_EQ(fake_dialogs().boxes[1].text, "Invalid code");
  EXPECT_EQ(fake_dialogs().boxes[1].title, "Failed");
  EXPECT_EQ(icon_of(fake_dialogs().boxes[1].style), wxICON_ERROR);
  EXPECT_EQ(fake_dialogs().boxes[2].text, "Error");
  EXPECT_TRUE(at_step2(d));
  EXPECT_EQ(d.code_txt->GetValue(), "222");
  EXPECT_EQ(d.pass_txt->GetValue(), "pw");
  EXPECT_NE(d.GetReturnCode(), wxID_OK);
}

TEST_F(ForgotPassword, WrongCodePutsTheFocusBackOnTheCodeSelected) {
  ForgotPasswordDialog d(&login_);
  request(d, "dora", R"({"status": "ok"})");
  ASSERT_TRUE(test::show_and_wait(&d));
  server_.add_one_shot_replies({R"({"status": "error", "reason": "Invalid code"})"});
  // Starts from the other field, so finding the focus on the code proves that the dialog moved it.
  d.pass_txt->SetFocus();
  reset(d, "111", "pw");
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == d.code_txt; }));
  long from = 0, to = 0;
  d.code_txt->GetSelection(&from, &to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 3) << "the whole code is selected, so typing replaces it";
}

TEST_F(ForgotPassword, RefusedOrUnansweredRequestStaysAtStepOne) {
  struct Case {
    const char* reply;  // "" : the server closes without a line
    const char* text;
  };
  for (const Case& c : {Case{R"({"status": "error", "reason": "Too many requests"})", "Too many requests"},
                        Case{"", "Error"}}) {
    fake_dialogs().reset();
    ForgotPasswordDialog d(&login_);
    // For the empty case no reply is queued at all, so request(), which would queue one, is
    // bypassed.
    if (*c.reply) {
      request(d, "dora", c.reply);
    } else {
      d.email_txt->SetValue("dora");
      press_and_wait(d, d.request_button);
    }
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
    EXPECT_EQ(fake_dialogs().boxes[0].text, c.text);
    EXPECT_EQ(fake_dialogs().boxes[0].title, "Failed");
    EXPECT_EQ(icon_of(fake_dialogs().boxes[0].style), wxICON_ERROR);
    EXPECT_TRUE(at_step1(d));
    EXPECT_EQ(d.email_txt->GetValue(), "dora");
  }
}

TEST_F(ForgotPassword, ConnectionErrorShowsTheErrorTextAlone) {
  settings::ServerConfig config;
  config.host = "127.0.0.1";
  // Nothing listens on this port, so the connection is refused instead of being accepted and
  // closed as in the previous test.
  config.port = test::unused_port();
  // Replaces the stub's address set in SetUp, and has to come before the button is pressed.
  settings::set_server_config(config);
  ForgotPasswordDialog d(&login_);
  d.email_txt->SetValue("dora");
  press_and_wait(d, d.request_button);
  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  const auto& box = fake_dialogs().boxes[0];
  EXPECT_EQ(box.text, test::refused_connection_text("127.0.0.1", config.port)) << "the error text alone";
  EXPECT_EQ(box.title, "Connection Error");
  EXPECT_EQ(icon_of(box.style), 0);
  EXPECT_TRUE(at_step1(d));
  // The failure path must also end any busy cursor it began, or the program would go on looking
  // busy.
  EXPECT_FALSE(wxIsBusy());
}

// Closing the dialog at step 2 and opening it again starts over; the login
// dialog is not touched.
TEST_F(ForgotPassword, ReopeningStartsAtStepOne) {
  login_.u->SetValue("old");
  login_.p->SetValue("oldpw");
  // Both handlers are registered before the clicks, because a click on forgot_button opens a modal
  // dialog and the handler plays the user while it is up.
  fake_dialogs().expect_modal<ForgotPasswordDialog>([&](ForgotPasswordDialog& d) {
    request(d, "dora", R"({"status": "ok"})");
    d.code_txt->SetValue("1");
    EXPECT_TRUE(at_step2(d));
    return wxID_CANCEL;
  });
  // Starts false, so the test also fails if the second dialog doesn't open.
  bool fresh = false;
  fake_dialogs().expect_modal<ForgotPasswordDialog>([&](ForgotPasswordDialog& d) {
    fresh = at_step1(d) && d.email_txt->IsEmpty() && d.code_txt->IsEmpty() && d.username_cache.empty();
    return wxID_CANCEL;
  });
  click(login_.forgot_button);
  click(login_.forgot_button);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(fake_dialogs().modals.size(), 2u);
  EXPECT_EQ(login_.u->GetValue(), "old");
  EXPECT_EQ(login_.p->GetValue(), "oldpw");
  EXPECT_EQ(login_.GetReturnCode(), 0);
}

// A keyboard user types the code at once: the button that had the focus is
// gone with step 1.
TEST_F(ForgotPassword, FocusMovesToTheCodeField) {
  // Created with new because Destroy() deletes the dialog later; an object on the stack would be
  // deleted twice.
  auto* d = new ForgotPasswordDialog(&login_);
  d->Show();
  d->Raise();
  ASSERT_TRUE(pump_until([&] { return d->IsShownOnScreen(); }));
  // The focus must really be on the button before step 1 is hidden, otherwise the move to the code
  // field would prove nothing.
  d->request_button->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == d->request_button; }));
  request(*d, "dora", R"({"status": "ok"})");
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == d->code_txt; }));
  d->Destroy();
}

// Simulates a real key press, which goes to whichever control has the keyboard focus. Callers must
// therefore settle window and focus first, and pump events afterwards for the key to be handled.
void press(int key) {
  wxUIActionSimulator keyboard;
  keyboard.Char(key);
}

// SetFocus may take effect only after events have run, so this waits for it. False means the focus
// didn't arrive, and callers stop there rather than send a key elsewhere.
bool focus_on(wxWindow* control) {
  control->SetFocus();
  return pump_until([&] { return wxWindow::FindFocus() == control; });
}

TEST_F(ForgotPassword, EnterSendsTheStepOfTheFocusedField) {
  auto* d = new ForgotPasswordDialog(&login_);
  d->Show();
  d->Raise();
  // Keys go to the active window: wait until the window manager has made
  // it this one, not only until it is on screen.
  ASSERT_TRUE(pump_until([&] { return d->IsShownOnScreen() && d->IsActive(); }));
  server_.add_one_shot_replies({R"({"status": "ok", "user": "dora"})"});
  // ChangeValue sets the text without sending a text event, unlike SetValue.
  d->email_txt->ChangeValue("dora");
  ASSERT_TRUE(focus_on(d->email_txt));
  fake_dialogs().box_answers.push_back(wxOK);  // the code was sent
  press(WXK_RETURN);
  ASSERT_TRUE(pump_until([&] { return at_step2(*d); })) << "Enter in the identifier field requests the code";
  EXPECT_EQ(server_.login_requests().back(), R"({"action": "request_reset", "identifier": "dora"})");

  for (wxTextCtrl* field : {d->code_txt, d->pass_txt}) {
    SCOPED_TRACE(field == d->code_txt ? "code field" : "password field");
    const std::size_t before = server_.login_requests().size();
    // A refusal keeps the dialog at step 2, so the password field can be tried in the same dialog
    // after the code field.
    server_.add_one_shot_replies({R"({"status": "error", "message": "Invalid code"})"});
    d->code_txt->ChangeValue("123456");
    d->pass_txt->ChangeValue("pw");
    ASSERT_TRUE(focus_on(field));
    fake_dialogs().box_answers.push_back(wxOK);  // the refusal
    press(WXK_RETURN);
    // Waits for the request to arrive before looking at waiting(), which is also false while the
    // key press is still unhandled.
    EXPECT_TRUE(pump_until([&] { return server_.login_requests().size() == before + 1; })) << "Enter resets";
    EXPECT_TRUE(pump_until([&] { return !d->request->waiting(); })) << "the answer arrives";
    EXPECT_TRUE(pump_until([&] { return at_step2(*d); }));
  }
  d->Destroy();
}

TEST_F(ForgotPassword, EscapeClosesAtEitherStepAsCancelWould) {
  for (bool step2 : {false, true}) {
    SCOPED_TRACE(step2 ? "step 2" : "step 1");
    auto* d = new ForgotPasswordDialog(&login_);
    d->Show();
    ASSERT_TRUE(pump_until([&] { return d->IsShownOnScreen(); }));
    if (step2) request(*d, "dora", R"({"status": "ok"})");
    // Checks both directions: step 2 was reached when wanted, and not otherwise.
    ASSERT_EQ(at_step2(*d), step2);
    ASSERT_TRUE(focus_on(step2 ? d->pass_txt : d->email_txt));
    // Taken after the setup: 0 in the step 1 round, 1 in the step 2 round because of the code
    // request.
    const std::size_t before = server_.login_requests().size();
    press(WXK_ESCAPE);
    // The dialog is shown without a modal loop, so closing is recognised by the return code
    // together with the window being hidden.
    EXPECT_TRUE(pump_until([&] { return d->GetReturnCode() == wxID_CANCEL && !d->IsShown(); }));
    EXPECT_EQ(server_.login_requests().size(), before) << "nothing sent";
    d->Destroy();
    // Lets the deferred deletion happen before the next round opens its own dialog.
    pump_events();
  }
}

}  // namespace
}  // namespace zelvo::ui
