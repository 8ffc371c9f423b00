// What changes in the window the user is in is said to the screen reader
// once, by that window: search counts, presence, added contacts, console
// replies; and a window shown again says nothing old.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include "gui/main/main_frame_fixture.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/chat/chat_dialog.h"
#include "ui/main/admin_dialog.h"
#include "ui/report_list.h"

namespace zelvo::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Announcements : public MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    frame->load_contacts({contact("bob", true), contact("carol", true), contact("dan", false)});
    ASSERT_TRUE(pump_until([&] { return frame->IsActive(); }));
    start_listening();
  }
  void TearDown() override {
    ui::watch_announcements(nullptr);
    MainFrameTest::TearDown();
  }

  // Each line with the title of the window that said it.
  void start_listening() {
    said.clear();
    ui::watch_announcements([this](wxWindow* label, const wxString& line) {
      said.push_back(wxGetTopLevelParent(label)->GetLabel().utf8_string() + ": " + line.utf8_string());
    });
  }
  // Waits until the search pause has ended and every late call has run.
  std::vector<std::string> said_after_a_pause() {
    pump_until([&] { return !frame->search_pause.IsRunning(); });
    settle();
    return said;
  }
  ui::ChatDialog* start_chat(const std::string& name) {
    select(name);
    wxCommandEvent click;
    frame->on_send(click);
    ui::ChatDialog* chat = frame->get_chat(name);
    pump_until([&] { return chat && chat->IsActive(); });
    start_listening();
    return chat;
  }
  ui::AdminDialog* open_console() {
    wxCommandEvent click;
    frame->on_admin(click);
    ui::AdminDialog* console = frame->get_admin_dialog();
    pump_until([&] { return console && console->IsActive(); });
    start_listening();
    return console;
  }

  std::vector<std::string> said;
};

constexpr const char* MAIN = "Zelvo Messenger \u2013 alice";

std::string in(const char* window, const std::string& line) { return std::string(window) + ": " + line; }

TEST_F(Announcements, SearchSaysItsMatchCountOnceTypingPauses) {
  struct Case {
    const char* typed;
    const char* said;
  };
  // The field as it is after each pause: "b", "bo" typed quickly give one count.
  const Case cases[] = {{"bo", "1 contact"}, {"zz", "No contacts"}, {"", "3 contacts"}, {"o", "2 contacts"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    start_listening();
    const std::string typed = c.typed;
    for (std::size_t n = typed.empty() ? 0 : 1; n <= typed.size(); ++n)
      frame->search_box->SetValue(wxString::FromUTF8(typed.substr(0, n)));
    EXPECT_THAT(said_after_a_pause(), ElementsAre(in(MAIN, c.said)));
  }
}

TEST_F(Announcements, PresenceIsSaidForTheSelectedContactOrInItsShownChat) {
  select("bob");
  frame->update_contact_status("dan", true, std::nullopt);
  frame->update_contact_status("carol", true, "busy");  // no change of presence
  settle();
  EXPECT_THAT(said, IsEmpty()) << "neither is selected, and carol stays online";

  frame->update_contact_status("bob", false, std::nullopt);
  settle();
  EXPECT_THAT(said, ElementsAre(in(MAIN, "bob is offline")));

  ui::ChatDialog* chat = start_chat("carol");
  ASSERT_NE(chat, nullptr);
  frame->update_contact_status("carol", false, std::nullopt);
  frame->update_contact_status("bob", true, std::nullopt);  // selected, but the main window is not in use
  settle();
  EXPECT_THAT(said, ElementsAre(in("Chat with carol", "carol is offline")));
}

TEST_F(Announcements, AddedContactIsSaidAndASearchHidingHerIsCleared) {
  frame->search_box->SetValue("bob");
  said_after_a_pause();
  start_listening();
  frame->on_add_contact_success(contact("erin", true));
  settle();
  EXPECT_EQ(frame->search_box->GetValue(), "");
  EXPECT_EQ(frame->shown_users(), (std::vector<std::string>{"bob", "carol", "dan", "erin"}));
  EXPECT_THAT(said_after_a_pause(), ElementsAre(in(MAIN, "erin added"))) << "and no count";

  frame->search_box->SetValue("e");
  said_after_a_pause();
  start_listening();
  frame->on_add_contact_success(contact("eve", false));
  EXPECT_EQ(frame->search_box->GetValue(), "e") << "a search that shows her stays";
  EXPECT_THAT(said_after_a_pause(), ElementsAre(in(MAIN, "eve added")));
}

TEST_F(Announcements, ConsoleRepliesAndItsErrorRowAreSaidWhole) {
  ui::AdminDialog* console = open_console();
  ASSERT_NE(console, nullptr);
  frame->on_admin_response("User bob created");
  console->input_ctrl->ChangeValue("create bob");
  wxCommandEvent enter;
  console->on_send(enter);
  settle();
  const char* title = "Server Side Commands";
  EXPECT_THAT(said, ElementsAre(in(title, "User bob created"),
                                in(title, "Error: Commands must start with /")));

  console->Hide();
  start_listening();
  frame->on_admin_response("Later reply");
  settle();
  EXPECT_THAT(said, IsEmpty()) << "a hidden console says nothing";
}

TEST_F(Announcements, WindowShownAgainSaysNothingOld) {
  ui::ChatDialog* chat = start_chat("bob");
  ASSERT_NE(chat, nullptr);
  frame->receive_message({{"action", "msg"}, {"from", "bob"}, {"msg", "hello"}, {"time", "2025-03-03T16:05:00"}});
  settle();
  EXPECT_THAT(said, ElementsAre(in("Chat with bob", "bob: hello")));
  // A notification label that becomes showing again with its window is
  // spoken again: the label must come back hidden and empty.
  wxWindow* label = wxWindow::FindWindowByName(ui::ANNOUNCER_NAME, chat);
  ASSERT_NE(label, nullptr);
  chat->Hide();
  settle();
  start_listening();
  chat->Show();
  ASSERT_TRUE(pump_until([&] { return chat->IsActive(); }));
  settle();
  EXPECT_FALSE(label->IsShown());
  EXPECT_EQ(chat->announcer->last_line(), "");
  EXPECT_THAT(said, IsEmpty());

  frame->receive_message({{"action", "msg"}, {"from", "bob"}, {"msg", "again"}, {"time", "2025-03-03T16:06:00"}});
  settle();
  EXPECT_THAT(said, ElementsAre(in("Chat with bob", "bob: again")));
  EXPECT_TRUE(label->IsShown());
}

}  // namespace
}  // namespace zelvo::test
