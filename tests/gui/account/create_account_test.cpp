// Account creation from the login dialog, against a server on the loopback
// interface: the create dialog's checks, both success paths with and without
// automatic login, the failures, and the login loop that logs the new
// account in.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "settings/server_config.h"
#include "ui/account/create_account_dialog.h"
#include "ui/account/verification_dialog.h"
#include "ui/accessibility.h"
#include "ui/main/main_frame.h"

namespace zelvo::ui {
namespace {

using app::LoginDialog;
using test::app;
using test::click;
using test::fake_dialogs;
using test::set_check;

// The tables fill this by position, so the order of the members matters. A row that leaves out
// autologin gets true, the state in which the dialog opens.
struct Typed {
  std::string user, email, p1, p2;
  bool autologin = true;
};

// Sets all the fields and the check box, so nothing depends on what the dialog held before.
void type_into(CreateAccountDialog& d, const Typed& t) {
  d.u_text->SetValue(wxString::FromUTF8(t.user));
  d.e_text->SetValue(wxString::FromUTF8(t.email));
  d.p1_text->SetValue(wxString::FromUTF8(t.p1));
  d.p2_text->SetValue(wxString::FromUTF8(t.p2));
  set_check(d.autologin_cb, t.autologin);
}

// Types the fields and presses Create; returns what the modal loop would
// once the request it sent was answered.
int create(CreateAccountDialog& d, const Typed& t) {
  type_into(d, t);
  click(d.create_button);
  // The answer arrives through the event loop, which has to be pumped here because no modal loop
  // runs. Input that the dialog refuses sends no request, and the wait then has nothing to wait
  // for.
  EXPECT_TRUE(test::pump_until([&] { return !d.request->waiting(); }));
  // A dialog that would have stayed open has some other return code; it is reported as cancelled,
  // so that the scripted modal call still ends.
  return d.GetReturnCode() == wxID_OK ? wxID_OK : wxID_CANCEL;
}

// The label comes from the box around the field. A field with another parent gives an empty text,
// so the comparison fails with a readable message instead of a crash.
std::string label_of_box(wxWindow* field) {
  auto* box = dynamic_cast<wxStaticBox*>(field->GetParent());
  return box ? box->GetLabel().utf8_string() : "";
}

const char* kCreated = R"({"action": "create_account_success"})";

TEST(CreateAccountDialog, Layout) {
  LoginDialog login(nlohmann::json::object());
  CreateAccountDialog d(&login);
  EXPECT_EQ(d.GetTitle(), "Create New Account");
  EXPECT_EQ(d.GetParent(), &login);
  // Lower bounds only, so a font or theme that needs more room still passes.
  EXPECT_GE(d.GetSize().x, 300);
  EXPECT_GE(d.GetSize().y, 330);
  EXPECT_EQ(label_of_box(d.u_text), "&Username");
  EXPECT_EQ(label_of_box(d.e_text), "&Email (Optional but recommended)");
  EXPECT_EQ(label_of_box(d.p1_text), "&Password");
  EXPECT_EQ(label_of_box(d.p2_text), "Co&nfirm Password");
  EXPECT_FALSE(d.u_text->HasFlag(wxTE_PASSWORD));
  EXPECT_FALSE(d.e_text->HasFlag(wxTE_PASSWORD));
  EXPECT_TRUE(d.p1_text->HasFlag(wxTE_PASSWORD));
  EXPECT_TRUE(d.p2_text->HasFlag(wxTE_PASSWORD));
  EXPECT_EQ(d.autologin_cb->GetLabel(), "&Log in automatically upon creation");
  EXPECT_TRUE(d.autologin_cb->GetValue());
  // The id makes the button the dialog's OK, and being the default item lets Enter press it.
  EXPECT_EQ(d.create_button->GetId(), wxID_OK);
  EXPECT_EQ(d.create_button->GetLabel(), "C&reate");
  EXPECT_EQ(d.GetDefaultItem(), d.create_button);
  auto* cancel = dynamic_cast<wxButton*>(d.FindWindow(wxID_CANCEL));
  ASSERT_NE(cancel, nullptr);
  // Compared with the toolkit's own label, so the check does not depend on the language or on
  // where the mnemonic stands.
  EXPECT_EQ(cancel->GetLabel(), wxGetStockLabel(wxID_CANCEL));
#ifdef __WXGTK__
  // The accessible name is the box's label without the mnemonic's ampersand and without the hint
  // in brackets, if there is one.
  EXPECT_EQ(accessible_name(d.u_text), "Username");
  EXPECT_EQ(accessible_name(d.p2_text), "Confirm Password");
#endif
}

TEST(CreateAccountDialog, ChecksKeepTheDialogOpenWithWhatWasTyped) {
  test::ChatServerStub server{std::map<std::string, std::string>{}};
  server.use_for_app();
  struct Case {
    Typed typed;
    const char* box;  // nullptr: the dialog ends with wxID_OK
  };
  // The third row breaks both rules and expects the text about blanks, so that check comes first.
  // A name of blanks only counts as blank, while " dora " is accepted; "pw" against "pw " shows
  // that passwords are compared without trimming.
  const Case cases[] = {
      {{"   ", "", "pw", "pw"}, "Username and password cannot be blank."},
      {{"dora", "", "", ""}, "Username and password cannot be blank."},
      {{"", "", "a", "b"}, "Username and password cannot be blank."},
      {{"dora", "", "pw", "pw "}, "Passwords do not match."},
      {{" dora ", "", "pw", "pw"}, nullptr},
  };
  for (const auto& c : cases) {
    // Clears the boxes of the previous row, since the counts below are for this row alone.
    fake_dialogs().reset();
    LoginDialog login(nlohmann::json::object());
    CreateAccountDialog d(&login);
    // The answer or the reply must be queued before create, because the click inside it already
    // needs one of them.
    if (c.box) {
      fake_dialogs().box_answers.push_back(wxOK);
    } else {
      server.add_one_shot_replies({kCreated});
    }
    const int result = create(d, c.typed);
    if (!c.box) {
      EXPECT_EQ(result, wxID_OK) << c.typed.user;
      // The dialog itself reports no success; in the flow below that box belongs to whoever opened
      // the dialog.
      EXPECT_TRUE(fake_dialogs().boxes.empty());
      continue;
    }
    EXPECT_NE(result, wxID_OK) << c.box;
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u) << c.box;
    EXPECT_EQ(fake_dialogs().boxes[0].text, c.box);
    EXPECT_EQ(fake_dialogs().boxes[0].title, "Validation Error");
    EXPECT_TRUE(fake_dialogs().boxes[0].style & wxICON_ERROR);
    // A refused dialog keeps its fields, blanks included, so the user can correct them without
    // typing all of it again.
    EXPECT_EQ(d.u_text->GetValue().utf8_string(), c.typed.user);
    EXPECT_EQ(d.p2_text->GetValue().utf8_string(), c.typed.p2);
  }
}

TEST(VerificationDialog, Layout) {
  LoginDialog login(nlohmann::json::object());
  VerificationDialog d(&login, "dora");
  EXPECT_EQ(d.GetTitle(), "Account Verification");
  EXPECT_EQ(d.GetParent(), &login);
  EXPECT_EQ(d.username, "dora");
  EXPECT_GE(d.GetSize().x, 300);
  EXPECT_GE(d.GetSize().y, 180);
  EXPECT_EQ(d.verify_button->GetId(), wxID_OK);
  EXPECT_EQ(d.verify_button->GetLabel(), "&Verify");
  EXPECT_EQ(d.GetDefaultItem(), d.verify_button);
  // Only the button's presence matters here; its label is not checked.
  EXPECT_NE(d.FindWindow(wxID_CANCEL), nullptr);
#ifdef __WXGTK__
  EXPECT_EQ(accessible_name(d.code_txt), "Enter the code sent to your email");
#endif
}

// ---- the flow, from "Create Account..." ---------------------------------------

struct Box {
  std::string text, title;
  long icon;  // wxICON_INFORMATION, wxICON_ERROR or 0 (the toolkit's default)
};

// One run from the login dialog to its end: what is typed, what the server answers, and what must
// be seen afterwards. Rows are filled by position, and connection_error stands last so that only
// the row that needs it has to name it.
struct FlowCase {
  const char* name;
  Typed typed;
  std::vector<std::string> replies;                   // one-shot replies in order
  // One per verification dialog in order: the code typed, or nullopt:
  // cancelled. Each dialog after the first shows the refusal before it.
  std::vector<std::optional<std::string>> verifications;
  std::vector<std::string> requests;                  // lines the server read
  std::vector<Box> boxes;
  bool logs_in;                                       // the login dialog ended with wxID_ABORT
  // The login dialog starts with "old" and "oldpw"; a row that expects anything else says that the
  // flow filled the fields in.
  const char* login_user_after;                       // what the login dialog's fields show
  const char* login_password_after;
  bool connection_error = false;                      // one "Connection Error" box instead of `boxes`
};

// GoogleTest finds this by its name and argument type and prints the row's name in a failure
// instead of the bytes of the struct.
void PrintTo(const FlowCase& c, std::ostream* out) { *out << c.name; }

const char* kPending = R"({"action": "verify_pending"})";
// The boxes stand before kFlows because the table copies them at start-up, and objects of one
// source file are initialized in the order of their definitions.
const Box kCreatedBox{"Account created successfully!", "Success", wxICON_INFORMATION};
const Box kPendingBox{"A verification code has been sent to your email.", "Verification Required",
                      wxICON_INFORMATION};
const Box kVerifiedBox{"Account verified!", "Success", 0};

// There is one reply for each request, except in ServerClosedWithoutReply, which has none. The
// user name goes out as typed, so " dora " keeps its blanks, while the verification code is
// trimmed: " 123456 " is sent as "123456". An empty code is sent too and left for the server to
// refuse.
const FlowCase kFlows[] = {
    {"DirectWithAutologin",
     {" dora ", "", "p w", "p w", true},
     {kCreated},
     {},
     {R"({"action": "create_account", "user": " dora ", "pass": "p w", "email": ""})"},
     {kCreatedBox},
     true, "old", "oldpw"},
    {"DirectWithoutAutologinFillsTheLoginDialog",
     {"dora", "", "pw", "pw", false},
     {kCreated},
     {},
     {R"({"action": "create_account", "user": "dora", "pass": "pw", "email": ""})"},
     {kCreatedBox},
     false, "dora", ""},
    {"VerifiedWithAutologin",
     {"dora", "d@x.org", "pw", "pw", true},
     {kPending, R"({"status": "ok"})"},
     {" 123456 "},
     {R"({"action": "create_account", "user": "dora", "pass": "pw", "email": "d@x.org"})",
      R"({"action": "verify_account", "user": "dora", "code": "123456"})"},
     {kPendingBox, kVerifiedBox},
     true, "old", "oldpw"},
    {"VerifiedWithoutAutologinLeavesTheLoginDialog",
     {"dora", "d@x.org", "pw", "pw", false},
     {kPending, R"({"status": "ok"})"},
     {"123456"},
     {R"({"action": "create_account", "user": "dora", "pass": "pw", "email": "d@x.org"})",
      R"({"action": "verify_account", "user": "dora", "code": "123456"})"},
     {kPendingBox, kVerifiedBox},
     false, "old", "oldpw"},
    {"VerificationCancelled",
     {"dora", "d@x.org", "pw", "pw", true},
     {kPending},
     {std::nullopt},
     {R"({"action": "create_account", "user": "dora", "pass": "pw", "email": "d@x.org"})"},
     {kPendingBox},
     false, "old", "oldpw"},
    {"VerificationFailedThenCancelled",
     {"dora", "d@x.org", "pw", "pw", true},
     {kPending, R"({"status": "error", "reason": "Invalid code"})"},
     {"", std::nullopt},
     {R"({"action": "create_account", "user": "dora", "pass": "pw", "email": "d@x.org"})",
      R"({"action": "verify_account", "user": "dora", "code": ""})"},
     {kPendingBox, {"Verification failed: Invalid code", "Error", wxICON_ERROR}},
     false, "old", "oldpw"},
    {"WrongCodeThenTheRightOne",
     {"dora", "d@x.org", "pw", "pw", true},
     {kPending, R"({"status": "error", "reason": "Invalid code"})", R"({"status": "ok"})"},
     {"12345", " 123456"},
     {R"({"action": "create_account", "user": "dora", "pass": "pw", "email": "d@x.org"})",
      R"({"action": "verify_account", "user": "dora", "code": "12345"})",
      R"({"action": "verify_account", "user": "dora", "code": "123456"})"},
     {kPendingBox, {"Verification failed: Invalid code", "Error", wxICON_ERROR}, kVerifiedBox},
     true, "old", "oldpw"},
    {"OtherAction",
     {"dora", "", "pw", "pw", true},
     {R"({"action": "create_account_failed", "reason": "Username taken"})"},
     {},
     {R"({"action": "create_account", "user": "dora", "pass": "pw", "email": ""})"},
     {{"Failed to create account: Username taken", "Creation Failed", wxICON_ERROR}},
     false, "old", "oldpw"},
    {"ServerClosedWithoutReply",
     {"dora", "", "pw", "pw", true},
     {},
     {},
     {R"({"action": "create_account", "user": "dora", "pass": "pw", "email": ""})"},
     {{"Failed to create account: Unknown error", "Creation Failed", wxICON_ERROR}},
     false, "old", "oldpw"},
    {"ReplyNotJson",
     {"dora", "", "pw", "pw", true},
     {"<html>"},
     {},
     {R"({"action": "create_account", "user": "dora", "pass": "pw", "email": ""})"},
     {},
     false, "old", "oldpw", true},
};

// GoogleTest builds a new fixture for each row, so the replies and the recorded requests of one
// row do not reach the next. The stub knows no accounts, and none is needed: the flow ends with
// the login dialog, before any login.
class CreateAccountFlow : public testing::TestWithParam<FlowCase> {
 protected:
  void SetUp() override { server_.use_for_app(); }
  test::ChatServerStub server_{std::map<std::string, std::string>{}};
};

// Keeps the icon bits alone, so wxOK and other flags do not disturb the comparison; a style
// without an icon gives 0, as in kVerifiedBox.
long icon_of(long style) { return style & (wxICON_INFORMATION | wxICON_ERROR | wxICON_WARNING | wxICON_QUESTION); }

TEST_P(CreateAccountFlow, FromTheLoginDialog) {
  const auto& c = GetParam();
  // Replies and dialog handlers are all set up before the click further down, which runs the whole
  // flow.
  server_.add_one_shot_replies(c.replies);
  LoginDialog login({{"username", "old"}, {"password", "oldpw"}, {"remember", true}, {"autologin", false}});
  fake_dialogs().expect_modal<CreateAccountDialog>([&](CreateAccountDialog& d) { return create(d, c.typed); });
  for (std::size_t i = 0; i < c.verifications.size(); ++i) {
    // The index is captured by value because the handler runs after the loop has ended; the row is
    // captured by reference and outlives the flow. Handlers are queued in the order in which the
    // dialogs appear.
    fake_dialogs().expect_modal<VerificationDialog>([&, i](VerificationDialog& d) {
      // The name is handed on as typed, since the verify request has to name the same account as
      // the create request.
      EXPECT_EQ(d.username, c.typed.user);
      if (i == 0) {
        EXPECT_EQ(d.failure_txt, nullptr);
      } else {
        // The refusal stays readable, and the code typed before can be
        // corrected or typed over.
        EXPECT_TRUE(d.failure_txt && d.failure_txt->GetLabel() == "Verification failed: Invalid code");
        // In WrongCodeThenTheRightOne the second dialog opens with "12345". The dereference holds
        // because a cancelled entry stands only at the end of a row, so a dialog that has a
        // successor had a code.
        EXPECT_EQ(d.code_txt->GetValue(), *c.verifications[i - 1]);
      }
      const auto& typed = c.verifications[i];
      if (!typed) return wxID_CANCEL;
      d.code_txt->SetValue(*typed);
      click(d.verify_button);
      EXPECT_TRUE(test::pump_until([&] { return !d.request->waiting(); }));
      // A refused code also ends this dialog without wxID_OK, yet the flow opens the next one;
      // that is why the refused rows list a second verification.
      return d.GetReturnCode() == wxID_OK ? wxID_OK : wxID_CANCEL;
    });
  }

  // No box waits under the busy cursor of a request.
  bool busy_at_a_box = false;
  // The flag is only ever raised, so one box under the busy cursor is enough to fail the check
  // after the flow.
  fake_dialogs().on_box = [&](const test::MessageBoxCall&) { busy_at_a_box = busy_at_a_box || wxIsBusy(); };
  // Each box the case expects is closed with OK.
  const std::size_t expected_boxes = c.connection_error ? 1 : c.boxes.size();
  for (std::size_t i = 0; i < expected_boxes; ++i) fake_dialogs().box_answers.push_back(wxOK);

  click(login.create_button);

  EXPECT_FALSE(busy_at_a_box);
  EXPECT_FALSE(wxIsBusy());
  // An empty script means that each expected dialog was really opened.
  EXPECT_TRUE(fake_dialogs().modal_script.empty());
  // Compares the whole list, so an extra, a missing or a reordered request fails as well as a
  // wrong one.
  EXPECT_EQ(server_.login_requests(), c.requests);
  if (c.connection_error) {
    // These are assertions because the lines below read the first box and the last reply, which
    // must exist.
    ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
    ASSERT_FALSE(c.replies.empty());
    EXPECT_EQ(fake_dialogs().boxes[0].text, "A connection error occurred: " + test::not_json_text(c.replies.back()));
    EXPECT_EQ(fake_dialogs().boxes[0].title, "Connection Error");
    EXPECT_EQ(icon_of(fake_dialogs().boxes[0].style), wxICON_ERROR);
  } else {
    // Must stop the test on a mismatch, since the loop reads the recorded boxes by the index of
    // the expected ones.
    ASSERT_EQ(fake_dialogs().boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(fake_dialogs().boxes[i].text, c.boxes[i].text);
      EXPECT_EQ(fake_dialogs().boxes[i].title, c.boxes[i].title);
      EXPECT_EQ(icon_of(fake_dialogs().boxes[i].style), c.boxes[i].icon) << c.boxes[i].text;
      EXPECT_TRUE(fake_dialogs().boxes[i].style & wxOK);
    }
  }
  // wxID_ABORT is how the login dialog tells its caller to log in with new_username and
  // new_password instead of its own fields.
  EXPECT_EQ(login.GetReturnCode() == wxID_ABORT, c.logs_in);
  if (c.logs_in) {
    // Both are passed on untrimmed, so that they match what the account was created with.
    EXPECT_EQ(login.new_username, c.typed.user);
    EXPECT_EQ(login.new_password, c.typed.p1);
  } else {
    EXPECT_EQ(login.new_username, "");
  }
  EXPECT_EQ(login.u->GetValue().utf8_string(), c.login_user_after);
  EXPECT_EQ(login.p->GetValue().utf8_string(), c.login_password_after);
  // The check boxes keep their starting values: the create dialog's automatic login does not tick
  // the one of the login dialog.
  EXPECT_TRUE(login.remember_cb->GetValue());
  EXPECT_FALSE(login.autologin_cb->GetValue());
}

// The row's name becomes the end of the test's name, as in
// Cases/CreateAccountFlow.FromTheLoginDialog/OtherAction. It must therefore be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CreateAccountFlow, testing::ValuesIn(kFlows),
                         [](const testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

TEST(CreateAccountFlowEdges, CancelledCreateDialogSendsNothing) {
  test::ChatServerStub server{std::map<std::string, std::string>{}};
  server.use_for_app();
  LoginDialog login(nlohmann::json::object());
  fake_dialogs().expect_modal<CreateAccountDialog>([](CreateAccountDialog& d) {
    // The fields are filled with valid input, so only the cancelling can be what keeps the request
    // from being sent.
    type_into(d, {"dora", "", "pw", "pw"});
    return wxID_CANCEL;
  });
  click(login.create_button);
  // The create dialog is the only one: no verification dialog follows a cancelled one.
  EXPECT_EQ(fake_dialogs().modals.size(), 1u);
  EXPECT_TRUE(fake_dialogs().boxes.empty());
  EXPECT_TRUE(server.login_requests().empty());
}

TEST(CreateAccountFlowEdges, UnreachableServerShowsTheConnectionErrorBox) {
  settings::ServerConfig config;
  config.host = "127.0.0.1";
  // Nothing listens on this port, so the connection is refused at once. The address is set before
  // the click, as the request is sent from there.
  config.port = test::unused_port();
  settings::set_server_config(config);
  LoginDialog login(nlohmann::json::object());
  fake_dialogs().expect_modal<CreateAccountDialog>(
      [](CreateAccountDialog& d) { return create(d, {"dora", "", "pw", "pw"}); });
  fake_dialogs().box_answers.push_back(wxOK);
  click(login.create_button);
  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  const auto& box = fake_dialogs().boxes[0];
  // The expected text is built from the same host and port, since the port differs from run to
  // run.
  EXPECT_EQ(box.text, "A connection error occurred: " + test::refused_connection_text("127.0.0.1", config.port));
  EXPECT_EQ(box.title, "Connection Error");
  EXPECT_EQ(icon_of(box.style), wxICON_ERROR);
  EXPECT_NE(login.GetReturnCode(), wxID_ABORT);
  EXPECT_FALSE(wxIsBusy()) << "the busy cursor ends with the request";
}

// The login loop logs the new account in and starts from a settings record
// of exactly the six members of a new account.
class CreateAccountLoginLoop : public testing::Test {
 protected:
  // The session ends before the server goes, so nothing reports its loss.
  void TearDown() override { test::reset_app_state(); }
  // The creation reply is scripted, so the account is listed here in advance for the login that
  // follows. The blanks around the password show whether it is trimmed on the way.
  test::ChatServerStub server{{{"dora", " pw "}}};
};

TEST_F(CreateAccountLoginLoop, LogsTheNewAccountIn) {
  server.use_for_app();
  server.add_one_shot_replies({kCreated});
  // Settings of an earlier user, which must be gone afterwards: the name is replaced and the
  // status has no place in the expected record.
  app().user_config["username"] = "old";
  app().user_config["status"] = "away";

  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) {
    click(d.create_button);
    // Passes the abort on to the login loop, which then logs in with the new account; any other
    // code would end the loop as cancelled.
    return d.GetReturnCode() == wxID_ABORT ? wxID_ABORT : wxID_CANCEL;
  });
  fake_dialogs().expect_modal<CreateAccountDialog>(
      [](CreateAccountDialog& d) { return create(d, {"dora", "", " pw ", " pw ", true}); });
  fake_dialogs().box_answers.push_back(wxOK);  // the account was created

  ASSERT_TRUE(app().show_login_dialog());

  // The login follows the creation with the same untrimmed password and without another login
  // dialog.
  EXPECT_EQ(server.login_requests(),
            (std::vector<std::string>{R"({"action": "create_account", "user": "dora", "pass": " pw ", "email": ""})",
                                      R"({"action": "login", "user": "dora", "pass": " pw "})"}));
  const nlohmann::json expected = {{"username", "dora"},     {"password", " pw "},
                                   {"remember", true},       {"autologin", true},
                                   {"soundpack", "default"}, {"chat_logging", nlohmann::json::object()}};
  // Compares the whole record, so a member left over from the earlier user fails the test as much
  // as a missing one.
  EXPECT_EQ(app().user_config, expected);
  ASSERT_TRUE(app().frame);
  EXPECT_EQ(app().username, "dora");
}

}  // namespace
}  // namespace zelvo::ui
