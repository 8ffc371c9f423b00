// What a screen reader reads, asked through the accessibility bus (AT-SPI)
// by a separate reader process while the windows are on screen: every
// control of the login dialog and the main window has a name to speak, and
// the contact rows and the rows of a chat window can be read cell by cell.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/textctrl.h>

#include "app/login_dialog.h"
#include "ui/account/create_account_dialog.h"
#include "ui/account/forgot_password_dialog.h"
#include "ui/account/verification_dialog.h"
#include "gui/main/main_frame_fixture.h"
#include "ui/chat/chat_dialog.h"
#include "test_paths.h"

namespace zelvo::test {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::IsSupersetOf;

struct ReaderOutput {
  int status = -1;
  std::string out;
};

// Runs the reader on this process while the event loop keeps answering its
// questions (they arrive as D-Bus calls handled on the GUI thread).
ReaderOutput read_own_windows() {
  const std::string command = std::string("/usr/bin/python3 ") + source_dir() +
                              "/tests/gui/atspi/read_tree.py " + std::to_string(getpid());
  ReaderOutput result;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
      result.status = pclose(pipe);
    }
    done = true;
  });
  const bool finished = pump_until([&] { return done.load(); }, std::chrono::seconds(90));
  if (!finished) ADD_FAILURE() << "the screen reader check did not finish";
  reader.join();
  return result;
}

void collect(const json& node, const std::string& role, std::vector<const json*>& out) {
  if (node.value("role", "") == role) out.push_back(&node);
  if (node.contains("children"))
    for (const auto& child : node["children"]) collect(child, role, out);
}

std::vector<const json*> find_all(const json& root, const std::string& role) {
  std::vector<const json*> found;
  collect(root, role, found);
  return found;
}

const json* window_named(const json& tree, const std::string& name) {
  for (const auto& window : tree["windows"])
    if (window.value("name", "") == name) return &window;
  return nullptr;
}

std::vector<std::string> names(const std::vector<const json*>& nodes) {
  std::vector<std::string> out;
  for (const json* node : nodes) out.push_back(node->value("name", ""));
  return out;
}

// Everything the user can move the focus to, with the name spoken for it.
void expect_every_focusable_named(const json& node, const std::string& where) {
  if (node.value("focusable", false) && node.value("showing", false)) {
    EXPECT_FALSE(node.value("name", "").empty()) << "a " << node.value("role", "") << " in " << where
                                                 << " has no name to speak";
  }
  if (node.contains("children"))
    for (const auto& child : node["children"]) expect_every_focusable_named(child, where);
}

// Every object that a label is the label of, as "role name <- label texts";
// screen readers speak those labels before the object's own name.
void collect_labelled(const json& node, std::vector<std::string>& out) {
  if (node.contains("labelled_by")) {
    std::string line = node.value("role", "") + " " + node.value("name", "") + " <-";
    for (const auto& label : node["labelled_by"]) line += " " + label.get<std::string>();
    out.push_back(line);
  }
  if (node.contains("children"))
    for (const auto& child : node["children"]) collect_labelled(child, out);
}

std::vector<std::string> labelled(const json& window) {
  std::vector<std::string> out;
  collect_labelled(window, out);
  return out;
}

class ScreenReader : public MainFrameTest {};

TEST_F(ScreenReader, ReadsTheLoginDialogAndTheContactRows) {
  frame->load_contacts({contact("bob", true, "busy"), contact("carl", true, "x", true, true),
                        contact("J\u00fcrgen", false)});
  nlohmann::json record = {{"username", "alice"}, {"remember", false}};
  auto* dialog = new app::LoginDialog(record);
  ASSERT_TRUE(show_and_wait(dialog));

  const ReaderOutput reader = read_own_windows();
  dialog->Destroy();
  ASSERT_EQ(reader.status, 0) << reader.out;
  const json tree = json::parse(reader.out);

  const json* login = window_named(tree, "Login");
  ASSERT_NE(login, nullptr) << reader.out;
  EXPECT_THAT(names(find_all(*login, "text")), ElementsAre("Username"));
  EXPECT_THAT(names(find_all(*login, "password text")), ElementsAre("Password"));
  EXPECT_THAT(names(find_all(*login, "check box")), ElementsAre("Remember me", "Log in automatically"));
  EXPECT_THAT(names(find_all(*login, "push button")),
              ElementsAre("Login", "Create Account...", "Forgot Password?"));
  const auto user_fields = find_all(*login, "text");
  ASSERT_EQ(user_fields.size(), 1u);
  EXPECT_EQ(user_fields[0]->value("text", ""), "alice");
  expect_every_focusable_named(*login, "the login dialog");
  // Each box's label is the label of the field inside it, and of nothing
  // after the box (the next box, the check box below).
  EXPECT_THAT(labelled(*login), testing::UnorderedElementsAre("text Username <- Username",
                                                              "password text Password <- Password"));
  EXPECT_EQ(login->value("role", ""), "dialog");

  const json* main = window_named(tree, "Zelvo Messenger \u2013 alice");
  ASSERT_NE(main, nullptr) << reader.out;
  const auto tables = find_all(*main, "table");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]->value("name", ""), "Contacts");
  EXPECT_EQ((*tables[0])["columns"], json::array({"Username", "Status"}));
  EXPECT_EQ((*tables[0])["rows"], json::array({json::array({"bob", "busy"}), json::array({"carl", "offline (Admin)"}),
                                               json::array({"J\u00fcrgen", "offline"})}));
  EXPECT_THAT(names(find_all(*main, "text")), ElementsAre("Search contacts"));
  EXPECT_THAT(names(find_all(*main, "push button")),
              ElementsAre("Block", "Add Contact", "Start Chat", "Delete Contact", "Send File", "Server Info",
                          "Set Status...", "Use Server Side Commands", "Settings...", "Check for Updates",
                          "Logout", "Exit"));
  expect_every_focusable_named(*main, "the main window");
  // The label of the search field is its own; the box's label is the list's,
  // not the first button's after the box.
  EXPECT_THAT(labelled(*main), testing::UnorderedElementsAre("text Search contacts <- Search contacts:",
                                                             "table Contacts <- Contacts"));
  EXPECT_EQ(main->value("role", ""), "frame");
}

TEST_F(ScreenReader, ReadsRowsAfterASearch) {
  frame->load_contacts({contact("bob", true, "busy"), contact("carl", false), contact("bobby", true, "")});
  frame->search_box->SetValue("BOB");
  const ReaderOutput reader = read_own_windows();
  ASSERT_EQ(reader.status, 0) << reader.out;
  const json tree = json::parse(reader.out);
  const json* main = window_named(tree, "Zelvo Messenger \u2013 alice");
  ASSERT_NE(main, nullptr) << reader.out;
  const auto tables = find_all(*main, "table");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ((*tables[0])["rows"], json::array({json::array({"bob", "busy"}), json::array({"bobby", ""})}));
}

// The account dialogs open from the login dialog; each field is spoken with
// the words of its box or of the label above it.
TEST_F(ScreenReader, ReadsTheAccountDialogs) {
  auto* create = new ui::CreateAccountDialog(nullptr);
  auto* verify = new ui::VerificationDialog(nullptr, "dora");
  auto* reset = new ui::ForgotPasswordDialog(nullptr);
  reset->_show_step2();
  // The verification dialog waits for the server's answer and says so.
  verify->request->show_waiting(ui::WAIT_VERIFY_TEXT);
  for (wxTopLevelWindow* window : {static_cast<wxTopLevelWindow*>(create), static_cast<wxTopLevelWindow*>(verify),
                                   static_cast<wxTopLevelWindow*>(reset)})
    ASSERT_TRUE(show_and_wait(window));

  const ReaderOutput reader = read_own_windows();
  create->Destroy();
  verify->Destroy();
  reset->Destroy();
  ASSERT_EQ(reader.status, 0) << reader.out;
  const json tree = json::parse(reader.out);

  const json* c = window_named(tree, "Create New Account");
  ASSERT_NE(c, nullptr) << reader.out;
  EXPECT_THAT(names(find_all(*c, "text")), ElementsAre("Username", "Email (Optional but recommended)"));
  EXPECT_THAT(names(find_all(*c, "password text")), ElementsAre("Password", "Confirm Password"));
  expect_every_focusable_named(*c, "the create dialog");

  const json* v = window_named(tree, "Account Verification");
  ASSERT_NE(v, nullptr) << reader.out;
  EXPECT_THAT(names(find_all(*v, "text")), ElementsAre("Enter the code sent to your email"));
  EXPECT_THAT(names(find_all(*v, "notification")), ElementsAre("Checking the code..."));
  expect_every_focusable_named(*v, "the verification dialog");

  const json* r = window_named(tree, "Reset Password");
  ASSERT_NE(r, nullptr) << reader.out;
  EXPECT_THAT(names(find_all(*r, "text")), testing::Contains("Enter Reset Code"));
  EXPECT_THAT(names(find_all(*r, "password text")), ElementsAre("New Password"));
  expect_every_focusable_named(*r, "the reset dialog");
}

TEST_F(ScreenReader, ReadsTheRowsAndControlsOfAChatWindow) {
  frame->receive_message({{"action", "msg"}, {"from", "dora"}, {"msg", "one\ntwo"}, {"time", "2025-03-03T16:05:09"}});
  frame->receive_message({{"action", "msg"}, {"from", "dora"}, {"msg", "later"}, {"time", "soon"}});
  auto* chat = frame->get_chat("dora");
  ASSERT_NE(chat, nullptr);
  // The user is in the window (the window manager has made it the active
  // one, not only given its input the focus): its error row is spoken.
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == chat->input_ctrl && chat->IsActive(); }));
  chat->progress->show_amount({false, "dora", 2, 1 << 20, 4 << 20});
  frame->on_message_failed("dora", "User is offline");

  const ReaderOutput reader = read_own_windows();
  ASSERT_EQ(reader.status, 0) << reader.out;
  const json tree = json::parse(reader.out);
  const json* window = window_named(tree, "Chat with dora");
  ASSERT_NE(window, nullptr) << reader.out;
  const auto tables = find_all(*window, "table");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]->value("name", ""), "Conversation");
  EXPECT_EQ((*tables[0])["columns"], json::array({"Sender", "Message", "Time"}));
  const auto rows = (*tables[0])["rows"];
  ASSERT_EQ(rows.size(), 3u) << rows;
  // The Time cell holds the short form; the whole date-time is in the
  // selected row's field.
  EXPECT_EQ(rows[0], json::array({"dora", "one \u00b6 two", "Mar 3, 2025, 4:05 PM"}));
  EXPECT_EQ(rows[1], json::array({"dora", "later", "soon"}));
  EXPECT_EQ(rows[2][0], "System");
  EXPECT_EQ(rows[2][1], "User is offline");
  // The find field is named by its label, shown or not.
  EXPECT_THAT(names(find_all(*window, "text")),
              ElementsAre("Selected row", "Type message (Shift+Enter for newline)", "Find"));
  // The last row that arrived, as a notification a screen reader speaks.
  EXPECT_THAT(names(find_all(*window, "notification")), ElementsAre("System: User is offline"));
  EXPECT_THAT(names(find_all(*window, "check box")), ElementsAre("Save chat history"));
  EXPECT_THAT(names(find_all(*window, "push button")), ElementsAre("Add to Contacts", "Send", "Send File"));
  EXPECT_THAT(names(find_all(*window, "label")), testing::Contains("Receiving 2 files from dora: 25% (1.0 MB of 4.0 MB)"));
  EXPECT_THAT(names(find_all(*window, "progress bar")), ElementsAre("Transfer progress"));
  expect_every_focusable_named(*window, "the chat window");
}

}  // namespace
}  // namespace zelvo::test
