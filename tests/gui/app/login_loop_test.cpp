// The login loop, automatic login and the start of a session, against a real
// server on the loopback interface, the real settings file and the real
// keyring.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "net/wire.h"
#include "settings/credential_store.h"
#include "settings/server_config.h"
#include "settings/user_config.h"
#include "ui/main/main_frame.h"

namespace zelvo::app {
namespace {

using test::app;
using test::ChatServerStub;
using test::fake_dialogs;
using test::fake_sounds;
using test::read_settings_file;
using test::submit;

// Asks the credential store directly instead of the program's own record, so the tests see what
// was really stored. The result is nullopt when the user has no entry.
std::optional<std::string> keyring_password(const std::string& user) {
  return settings::credential_store().get_password(settings::KEYRING_SERVICE, user);
}

// Every account name these tests log in with or remember: none of them may
// have a keyring entry before a test, and none is left after one.
const char* const ACCOUNTS[] = {"carol", "erin", "gina", "hank", "mia",  "nina", "J\u00fcrgen", "dave",
                                "frank", "ivan", "jack", "nobody", "old"};

// Runs before and after each test. Accounts without an entry are tried too, so this relies on the
// deletion of a missing entry not being an error.
void remove_keyring_entries() {
  for (const char* user : ACCOUNTS) {
    try {
      settings::credential_store().delete_password(settings::KEYRING_SERVICE, user);
    } catch (const settings::CredentialError& e) {
      // A failure is recorded without leaving the loop, so one stubborn entry does not keep the
      // others from being removed.
      ADD_FAILURE() << "could not remove the keyring entry of " << user << ": " << e.what();
    }
  }
}

// Gives each test a running server and an empty set of keyring entries. The server is a member, so
// it exists before SetUp and outlives TearDown, where the session is closed.
class LoginLoop : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(test::work_dir() / "sounds" / "default");
    // The sound that a started session is expected to play. The tests compare only its file name,
    // so four bytes of content are enough.
    std::ofstream(test::work_dir() / "sounds" / "default" / "login.wav") << "RIFF";
    // Points the program at the stub. This has to happen before a test opens a connection; the
    // test of an unreachable server later replaces the setting.
    server_.use_for_app();
    remove_keyring_entries();
  }
  // The session ends before the server goes, so nothing reports its loss.
  // The keyring entries go too, whatever the test's outcome.
  void TearDown() override {
    test::reset_app_state();
    remove_keyring_entries();
  }

  // The accounts the server accepts. Names missing here, such as "nobody" and "ivan", are what the
  // failure tests log in with.
  ChatServerStub server_{{{"carol", "pw1"},
                          {"erin", "pw2"},
                          {"gina", "pw3"},
                          {"hank", "pw4"},
                          {"mia", "pw5"},
                          {"nina", "pw6"},
                          {"J\u00fcrgen", "p\u00e4ss"}}};
};

TEST_F(LoginLoop, SuccessWithRememberMeStoresNameAndKeyring) {
  // The script for the dialog is queued first, because show_login_dialog returns only after the
  // dialogs have been answered. The function plays the user, and its return value stands for the
  // result of the modal loop.
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "carol", "pw1", true, true); });

  ASSERT_TRUE(app().show_login_dialog());

  // The whole list is compared as text, so this checks the order of the members and the spacing,
  // and also that exactly one request was sent.
  EXPECT_EQ(server_.login_requests(),
            std::vector<std::string>{R"({"action": "login", "user": "carol", "pass": "pw1"})"});
  auto file = read_settings_file();
  EXPECT_EQ(file["username"], "carol");
  EXPECT_EQ(file["remember"], true);
  EXPECT_EQ(file["autologin"], true);
  EXPECT_FALSE(file.contains("password")) << "the password only goes to the keyring";
  EXPECT_EQ(keyring_password("carol"), "pw1");

  ASSERT_TRUE(app().frame);
  EXPECT_EQ(app().frame->GetTitle(), wxString(L"Zelvo Messenger \u2013 carol"));
  EXPECT_TRUE(app().frame->IsShown());
  EXPECT_EQ(app().username, "carol");
  // The program reaches its connection in two ways, and both must lead to the same object once the
  // session runs.
  EXPECT_EQ(app().sock, app().session_state()->current());
  EXPECT_FALSE(app().intentional_disconnect);
  EXPECT_EQ(fake_sounds().file_names(), std::vector<std::string>{"login.wav"});
  EXPECT_TRUE(fake_dialogs().boxes.empty());
}

TEST_F(LoginLoop, NonAsciiAccountIsSentEscapedAndStoredReadably) {
  fake_dialogs().expect_modal<LoginDialog>(
      [](LoginDialog& d) { return submit(d, "J\u00fcrgen", "p\u00e4ss", true, false); });
  ASSERT_TRUE(app().show_login_dialog());
  EXPECT_EQ(server_.login_requests().at(0), R"({"action": "login", "user": "J\u00fcrgen", "pass": "p\u00e4ss"})");
  EXPECT_EQ(read_settings_file()["username"], "J\u00fcrgen");
  EXPECT_EQ(keyring_password("J\u00fcrgen"), "p\u00e4ss");
  EXPECT_EQ(app().frame->GetTitle(), wxString::FromUTF8("Zelvo Messenger \u2013 J\u00fcrgen"));
}

TEST_F(LoginLoop, SuccessWithoutRememberMeForgetsTheStoredAccount) {
  // dave was remembered before.
  app().user_config["username"] = "dave";
  // The password is placed in the record in memory, and saving moves it to the keyring.
  app().user_config["password"] = "old";
  app().user_config["remember"] = true;
  app().user_config["autologin"] = true;
  app().save_user_config();
  // Stops the test if the entry was never made, since its absence after the login would then prove
  // nothing.
  ASSERT_EQ(keyring_password("dave"), "old");

  // With Remember me off the box for automatic login is disabled, so submit leaves it alone.
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "erin", "pw2", false); });
  ASSERT_TRUE(app().show_login_dialog());

  auto file = read_settings_file();
  // The name is stored as an empty string; the member itself stays in the file.
  EXPECT_EQ(file["username"], "");
  EXPECT_EQ(file["remember"], false);
  EXPECT_EQ(file["autologin"], false);
  // Two separate effects: the entry of the account remembered before is removed, and the account
  // that has just logged in gets none.
  EXPECT_EQ(keyring_password("dave"), std::nullopt);
  EXPECT_EQ(keyring_password("erin"), std::nullopt);
  EXPECT_EQ(app().username, "erin");

  // The next start shows empty fields.
  LoginDialog next(settings::load_user_config());
  // The record was loaded from the disk again, so this covers what was saved and not only what the
  // program holds in memory.
  EXPECT_EQ(next.u->GetValue(), "");
  EXPECT_EQ(next.p->GetValue(), "");
}

TEST_F(LoginLoop, FailureShowsTheBoxAndTheStoredNameAgain) {
  // Set in memory only and never saved, which is what lets the test check later that no settings
  // file exists.
  app().user_config["username"] = "frank";
  app().user_config["password"] = "fpw";
  app().user_config["remember"] = true;

  // Remember me is checked for the failing attempt, so the test would notice if "nobody" replaced
  // the stored name before the server had accepted it.
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "nobody", "wrong", true); });
  std::string second_user, second_password;
  // Scripts are used in the order they were queued, so this one gets the dialog that follows the
  // error box. The values are copied out because the dialog is not available after the loop.
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog& d) {
    second_user = d.u->GetValue().utf8_string();
    second_password = d.p->GetValue().utf8_string();
    return wxID_CANCEL;  // the user closes the dialog
  });
  fake_dialogs().box_answers.push_back(wxOK);

  EXPECT_FALSE(app().show_login_dialog());

  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  EXPECT_EQ(fake_dialogs().boxes[0].text, "Login failed: Invalid username or password");
  EXPECT_EQ(fake_dialogs().boxes[0].title, "Login Failed");
  EXPECT_TRUE(fake_dialogs().boxes[0].style & wxICON_ERROR);
  EXPECT_EQ(second_user, "frank");
  EXPECT_EQ(second_password, "fpw");
  EXPECT_EQ(app().user_config["username"], "frank");
  EXPECT_FALSE(std::filesystem::exists(settings::get_settings_path())) << "a failed login saves nothing";
  EXPECT_FALSE(app().frame);
  EXPECT_EQ(server_.sessions(), 0);
}

TEST_F(LoginLoop, UnreachableServerShowsTheConnectionErrorBox) {
  settings::ServerConfig config;
  config.host = "127.0.0.1";
  // A port on which nobody listens, so the connection is refused at once instead of timing out.
  config.port = test::unused_port();
  settings::set_server_config(config);

  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "carol", "pw1"); });
  fake_dialogs().box_answers.push_back(wxOK);
  // The user closes the fresh dialog.
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog&) { return wxID_CANCEL; });
  EXPECT_FALSE(app().show_login_dialog());

  ASSERT_EQ(fake_dialogs().boxes.size(), 1u);
  // The last part of the text comes from the system and differs between platforms, so the expected
  // text is built with the same functions and not written out.
  EXPECT_EQ(fake_dialogs().boxes[0].text,
            "A connection error occurred: " + test::refused_connection_text("127.0.0.1", config.port));
  EXPECT_EQ(fake_dialogs().boxes[0].title, "Connection Error");
  EXPECT_EQ(fake_dialogs().modals.size(), 2u) << "a fresh dialog follows the failure";
}

TEST_F(LoginLoop, ClosingTheDialogEndsTheLoopWithoutConnecting) {
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog&) { return wxID_CANCEL; });
  EXPECT_FALSE(app().show_login_dialog());
  ASSERT_EQ(fake_dialogs().modals.size(), 1u);
  EXPECT_EQ(fake_dialogs().modals[0].title, "Login");
  // Cancelling must leave the loop before any login request is sent.
  EXPECT_TRUE(server_.login_requests().empty());
  EXPECT_FALSE(app().frame);
}

TEST_F(LoginLoop, AccountCreatedWithAutomaticLoginStartsFromFreshSettings) {
  app().user_config["username"] = "old";
  // Values that differ from the defaults, so that the comparison below shows which of them survive
  // the new account.
  app().user_config["status"] = "busy";
  app().user_config["soundpack"] = "retro";
  app().user_config["chat_logging"] = {{"x", true}};
  app().user_config["tls_hosts"] = {"chat.example:2005"};
  app().user_config["window"] = "kept?";

  // Stands for a user who created an account and chose to be logged in with it: the new name and
  // password are left in the dialog, and wxID_ABORT tells the loop to use them.
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) {
    d.new_username = "gina";
    d.new_password = "pw3";
    return wxID_ABORT;
  });
  ASSERT_TRUE(app().show_login_dialog());

  const nlohmann::json expected = {{"username", "gina"},      {"password", "pw3"},
                                   {"remember", true},        {"autologin", true},
                                   {"soundpack", "default"},  {"chat_logging", nlohmann::json::object()},
                                   {"tls_hosts", {"chat.example:2005"}}};
  // The whole record is compared, so leftovers count as errors: "status" and "window" must be
  // gone, the sound pack is back to "default" and the logging choices are empty. Only the list of
  // TLS hosts is carried over.
  EXPECT_EQ(app().user_config, expected);
  EXPECT_EQ(keyring_password("gina"), "pw3");
  EXPECT_EQ(app().username, "gina");
  // The stored "busy" belonged to the previous account and must not reach the new session.
  EXPECT_EQ(app().frame->current_status, "online");
}

// ---- automatic login (OnInit) ------------------------------------------------

void store_settings(const nlohmann::json& record) { settings::save_user_config(record); }

TEST_F(LoginLoop, AutomaticLoginSucceedsWithoutADialog) {
  // Stored before OnInit is called, because the program reads its settings there.
  store_settings({{"username", "hank"}, {"password", "pw4"}, {"remember", true}, {"autologin", true}});

  testing::internal::CaptureStdout();
  // Called directly, as the toolkit would at the start of the program. False means that the
  // program should end without entering its event loop.
  const bool started = app().OnInit();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_TRUE(started);
  EXPECT_NE(out.find("Attempting auto-login...\n"), std::string::npos) << out;
  EXPECT_TRUE(fake_dialogs().modals.empty());
  EXPECT_TRUE(fake_dialogs().boxes.empty());
  ASSERT_TRUE(app().frame);
  EXPECT_EQ(app().username, "hank");
  EXPECT_EQ(server_.login_requests().at(0), R"({"action": "login", "user": "hank", "pass": "pw4"})");
}

TEST_F(LoginLoop, AutomaticLoginFailureShowsTwoBoxesAndSwitchesItOff) {
  store_settings({{"username", "ivan"}, {"password", "stale"}, {"remember", true}, {"autologin", true}});
  // Each flag starts as the opposite of what is expected, so the checks fail if the dialog never
  // appears and the function below never runs.
  bool remember_shown = false, autologin_shown = true, autologin_enabled = false;
  std::string user_shown;
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog& d) {
    user_shown = d.u->GetValue().utf8_string();
    remember_shown = d.remember_cb->GetValue();
    autologin_shown = d.autologin_cb->GetValue();
    autologin_enabled = d.autologin_cb->IsEnabled();
    return wxID_CANCEL;
  });
  // The login's own box, then the one that says automatic login failed.
  fake_dialogs().box_answers.push_back(wxOK);
  // One failed attempt shows two boxes one after the other, and each takes an answer from the
  // queue.
  fake_dialogs().box_answers.push_back(wxOK);

  testing::internal::CaptureStdout();
  const bool started = app().OnInit();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(started);
  EXPECT_NE(out.find("Attempting auto-login...\n"), std::string::npos);
  ASSERT_EQ(fake_dialogs().boxes.size(), 2u);
  EXPECT_EQ(fake_dialogs().boxes[0].text, "Login failed: Invalid username or password");
  EXPECT_EQ(fake_dialogs().boxes[1].text, "Auto-login failed: Invalid username or password");
  EXPECT_EQ(fake_dialogs().boxes[1].title, "Login Failed");
  EXPECT_TRUE(fake_dialogs().boxes[1].style & wxICON_ERROR);
  // Only automatic login is switched off, so the next start does not repeat the failing attempt.
  // The name and Remember me stay, as the dialog shows.
  EXPECT_EQ(read_settings_file()["autologin"], false);
  EXPECT_EQ(user_shown, "ivan");
  EXPECT_TRUE(remember_shown);
  EXPECT_FALSE(autologin_shown);
  EXPECT_TRUE(autologin_enabled);
}

TEST_F(LoginLoop, AutomaticLoginWithoutPasswordGoesStraightToTheDialog) {
  // Not remembered: no password comes from the keyring.
  store_settings({{"username", "jack"}, {"remember", false}, {"autologin", true}});
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog&) { return wxID_CANCEL; });

  testing::internal::CaptureStdout();
  const bool started = app().OnInit();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(started);
  EXPECT_EQ(out.find("Attempting auto-login"), std::string::npos);
  EXPECT_EQ(fake_dialogs().modals.size(), 1u);
  // A missing password is not treated as a failed login: there is no attempt, no message and no
  // request, only the dialog.
  EXPECT_TRUE(fake_dialogs().boxes.empty());
  EXPECT_TRUE(server_.login_requests().empty());
}

// ---- session start -------------------------------------------------------------

TEST_F(LoginLoop, StoredStatusIsTheFirstLineOfTheSession) {
  app().user_config["status"] = "Caf\u00e9 break";
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "mia", "pw5"); });
  ASSERT_TRUE(app().show_login_dialog());
  // Sends a second line of a known kind. Waiting for two lines and finding the status at index 0
  // proves that the status went out first.
  app().sock->send_line(net::wire::server_info());

  ASSERT_TRUE(server_.wait_for_session_lines(2));
  EXPECT_EQ(server_.session_lines()[0], R"({"action": "set_status", "status_text": "Caf\u00e9 break"})");
  EXPECT_EQ(app().frame->current_status, "Caf\u00e9 break");
}

// "online" is what a session starts with, so there is nothing to tell the server.
TEST_F(LoginLoop, OnlineStatusIsNotSent) {
  app().user_config["status"] = "online";
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "nina", "pw6"); });
  ASSERT_TRUE(app().show_login_dialog());
  // Serves as a marker: lines on one connection arrive in order, so a status sent at the start
  // would take index 0 in place of this request.
  app().sock->send_line(net::wire::server_info());

  ASSERT_TRUE(server_.wait_for_session_lines(1));
  EXPECT_EQ(server_.session_lines()[0], R"({"action": "server_info"})");
}

TEST_F(LoginLoop, LinesThatCameWithTheLoginReplyReachTheMainWindow) {
  // The server sends this line right behind its login reply, so both may arrive in one read.
  // Whatever was read past the reply must be handed on to the session and not dropped.
  server_.set_after_login({R"({"action": "contact_list", "contacts": [{"user": "erin", "online": true, "blocked": 0, "status_text": "here"}]})"});
  fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "carol", "pw1"); });
  ASSERT_TRUE(app().show_login_dialog());
  // The line reaches the window through the event loop, so the loop has to run before the contacts
  // can be checked. The frame is tested first because it may still be null.
  ASSERT_TRUE(test::pump_until([] { return app().frame && !app().frame->_all_contacts.empty(); }));
  EXPECT_EQ(app().frame->shown_users(), std::vector<std::string>{"erin"});
}

}  // namespace
}  // namespace zelvo::app
