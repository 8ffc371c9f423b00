// The account dialogs while their request waits for a server that holds its
// answer back: the program keeps answering, the dialog says what it waits
// for with every control but Cancel disabled, Escape gives the request up
// and leaves the dialog as it was, and the answer that comes too late
// changes nothing.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/login_dialog.h"
#include "common/worker_threads.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "ui/account/account_rules.h"
#include "ui/account/create_account_dialog.h"
#include "ui/account/forgot_password_dialog.h"

namespace zelvo::ui {
namespace {

using app::LoginDialog;
using test::click;
using test::fake_dialogs;
using test::pump_events;
using test::pump_until;

class AccountRequestWaits : public testing::Test {
 protected:
  void SetUp() override {
    server_.use_for_app();
    server_.hold_one_shot_replies();
  }
  void TearDown() override {
    server_.release_one_shot_replies();
    pump_until([] { return common::running_workers() == 0; });
  }

  static bool show_active(wxDialog& d) {
    d.Show();
    d.Raise();
    return pump_until([&] { return d.IsShownOnScreen() && d.IsActive(); });
  }

  // The request reached the server, which holds the answer, and a call
  // posted meanwhile runs: the program answers while it waits.
  void expect_answering_while_held(std::size_t requests) {
    EXPECT_TRUE(pump_until([&] { return server_.login_requests().size() == requests; }))
        << "the request reaches the server";
    bool posted_ran = false;
    wxTheApp->CallAfter([&] { posted_ran = true; });
    EXPECT_TRUE(pump_until([&] { return posted_ran; })) << "a posted call runs while the request waits";
  }

  static void press_escape() {
    wxUIActionSimulator keyboard;
    keyboard.Char(WXK_ESCAPE);
  }

  // Escape ended the wait; once the worker has ended, whatever it posted
  // has been handled too.
  static void expect_abandoned(AccountRequest& request) {
    EXPECT_TRUE(pump_until([&] { return !request.waiting(); })) << "Escape gives the request up";
    EXPECT_TRUE(pump_until([] { return common::running_workers() == 0; }))
        << "the worker ends although the server still holds the answer";
    EXPECT_FALSE(request.line->IsShown());
  }

  // The server answers the request given up, and what the worker posted
  // is handled.
  void release_late_answer() {
    server_.release_one_shot_replies();
    EXPECT_TRUE(test::LoopbackServer::wait_until([&] { return server_.one_shot_replies_left() == 0; }));
    pump_until([] { return common::running_workers() == 0; });
    pump_events();
  }

  test::ChatServerStub server_{std::map<std::string, std::string>{}};
};

TEST_F(AccountRequestWaits, EscapeGivesUpTheCreateRequest) {
  server_.add_one_shot_replies({R"({"action": "create_account_success"})"});
  LoginDialog login({{"username", "old"}, {"password", "oldpw"}, {"remember", true}, {"autologin", false}});
  bool checked = false;
  fake_dialogs().expect_modal<CreateAccountDialog>([&](CreateAccountDialog& d) {
    if (!show_active(d)) return wxID_CANCEL;
    d.u_text->SetValue("dora");
    d.p1_text->SetValue("pw");
    d.p2_text->SetValue("pw");
    test::SpokenLines said;
    click(d.create_button);
    expect_answering_while_held(1);
    EXPECT_EQ(said.lines(), std::vector<std::string>{WAIT_CREATE_TEXT}) << "the waiting line is said once";
    auto* cancel = dynamic_cast<wxButton*>(d.FindWindow(wxID_CANCEL));
    EXPECT_TRUE(d.request->waiting());
    EXPECT_TRUE(d.request->line->IsShown());
    EXPECT_EQ(d.request->line->GetLabel(), WAIT_CREATE_TEXT);
    EXPECT_FALSE(d.u_text->IsEnabled());
    EXPECT_FALSE(d.p2_text->IsEnabled());
    EXPECT_FALSE(d.autologin_cb->IsEnabled());
    EXPECT_FALSE(d.create_button->IsEnabled());
    EXPECT_TRUE(cancel && cancel->IsEnabled());

    press_escape();
    expect_abandoned(*d.request);
    EXPECT_TRUE(d.IsShown()) << "Escape ends the wait, not the dialog";
    EXPECT_TRUE(d.u_text->IsEnabled());
    EXPECT_TRUE(d.create_button->IsEnabled());
    EXPECT_EQ(d.u_text->GetValue(), "dora");

    release_late_answer();
    EXPECT_TRUE(fake_dialogs().boxes.empty()) << "the late answer shows nothing";
    EXPECT_NE(d.GetReturnCode(), wxID_OK) << "nor ends the dialog";
    checked = true;
    return wxID_CANCEL;
  });
  click(login.create_button);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(fake_dialogs().boxes.empty());
  EXPECT_NE(login.GetReturnCode(), wxID_ABORT);
  EXPECT_EQ(login.u->GetValue(), "old");
  EXPECT_EQ(login.p->GetValue(), "oldpw");
}

// Either step of the reset: Escape while it waits keeps the dialog at its
// step with what was typed; the same step, sent again, goes through.
TEST_F(AccountRequestWaits, EscapeGivesUpEitherResetStep) {
  struct Case {
    bool step2;
    const char* waiting;
    const char* reply;     // the answer held back, given too late
    const char* box;       // the box of the same answer when it comes in time
  };
  const Case cases[] = {
      {false, WAIT_REQUEST_RESET_TEXT, R"({"status": "ok", "user": "dora"})",
       "If that account exists, a code has been sent."},
      {true, WAIT_RESET_TEXT, R"({"status": "ok"})", "Password changed successfully!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waiting);
    fake_dialogs().reset();
    server_.hold_one_shot_replies();
    LoginDialog login(nlohmann::json::object());
    auto* d = new ForgotPasswordDialog(&login);
    ASSERT_TRUE(show_active(*d));
    d->email_txt->ChangeValue("dora");
    if (c.step2) {
      d->_show_step2();
      d->username_cache = "dora";
      d->code_txt->ChangeValue("123");
      d->pass_txt->ChangeValue("new");
    }
    wxButton* button = c.step2 ? d->change_button : d->request_button;
    wxTextCtrl* field = c.step2 ? d->code_txt : d->email_txt;
    const std::size_t before = server_.login_requests().size();

    server_.add_one_shot_replies({c.reply});
    click(button);
    expect_answering_while_held(before + 1);
    EXPECT_EQ(d->request->line->GetLabel(), c.waiting);
    EXPECT_TRUE(d->request->line->IsShown());
    // Without Cancel the field keeps the keys, read-only.
    EXPECT_FALSE(field->IsEditable());
    EXPECT_FALSE(button->IsEnabled());

    press_escape();
    expect_abandoned(*d->request);
    EXPECT_TRUE(d->IsShown()) << "Escape ends the wait, not the dialog";
    EXPECT_TRUE(field->IsEditable());
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_EQ(d->sizer->IsShown(d->step2_sizer), c.step2);
    release_late_answer();
    EXPECT_TRUE(fake_dialogs().boxes.empty()) << "the late answer shows nothing";
    EXPECT_EQ(d->sizer->IsShown(d->step2_sizer), c.step2) << "nor changes the step";
    EXPECT_NE(d->GetReturnCode(), wxID_OK);

    // Sent again and answered while the dialog waits: the answer counts.
    server_.hold_one_shot_replies();
    server_.add_one_shot_replies({c.reply});
    fake_dialogs().box_answers.push_back(wxOK);
    click(button);
    expect_answering_while_held(before + 2);
    server_.release_one_shot_replies();
    EXPECT_TRUE(pump_until([&] { return !fake_dialogs().boxes.empty(); }));
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
    EXPECT_EQ(fake_dialogs().boxes[0].text, c.box);
    EXPECT_TRUE(d->sizer->IsShown(d->step2_sizer));
    d->Destroy();
    pump_events();
  }
}

// The dialog goes while its request waits (its session or the program
// ends): the connection is closed, the worker ends, nothing is shown.
TEST_F(AccountRequestWaits, DialogDestroyedWhileWaiting) {
  server_.add_one_shot_replies({R"({"status": "ok"})"});
  LoginDialog login(nlohmann::json::object());
  auto* d = new ForgotPasswordDialog(&login);
  d->email_txt->ChangeValue("dora");
  click(d->request_button);
  expect_answering_while_held(1);
  ASSERT_EQ(common::running_workers(), 1u);
  d->Destroy();
  pump_events();
  EXPECT_TRUE(pump_until([] { return common::running_workers() == 0; }));
  release_late_answer();
  EXPECT_TRUE(fake_dialogs().boxes.empty());
}

// The ending program stops a request that still waits.
TEST_F(AccountRequestWaits, StoppingTheWorkersEndsAWaitingRequest) {
  server_.add_one_shot_replies({R"({"status": "ok"})"});
  LoginDialog login(nlohmann::json::object());
  ForgotPasswordDialog d(&login);
  d.email_txt->ChangeValue("dora");
  click(d.request_button);
  expect_answering_while_held(1);
  EXPECT_EQ(common::stop_workers(common::EXIT_WAIT), 0u) << "no worker is left running";
  pump_events();
  EXPECT_TRUE(fake_dialogs().boxes.empty());
}

}  // namespace
}  // namespace zelvo::ui
