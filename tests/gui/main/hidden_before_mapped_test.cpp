// A window that the program hides before the window manager has mapped it
// stays hidden: the late map notification (GTK) or a show that bypassed the
// window's own Show() (Windows) must not bring it back.
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include "gui/main/main_frame_fixture.h"
#include "ui/chat/chat_dialog.h"
#include "ui/main/admin_dialog.h"

namespace zelvo::test {
namespace {

class HiddenBeforeMapped : public MainFrameWithTrayTest {};

void press_escape(wxWindow* window) {
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(escape);
}

TEST_F(HiddenBeforeMapped, EachWindowStaysHidden) {
  struct Case {
    const char* name;
    // Makes the window and shows it as the program does, without pumping.
    std::function<wxTopLevelWindow*(HiddenBeforeMapped&)> show;
    // Hides it at once, the way the user's key or close box does.
    std::function<void(wxTopLevelWindow*)> hide;
  };
  const Case cases[] = {
      {"chat window closed",
       [](HiddenBeforeMapped& t) {
         auto* chat = new ui::ChatDialog(t.frame.get(), "bob", t.peer.client, OWN_NAME);
         chat->Show();
         return static_cast<wxTopLevelWindow*>(chat);
       },
       [](wxTopLevelWindow* w) { w->Close(); }},
      {"chat window shown without the focus, then closed",
       [](HiddenBeforeMapped& t) {
         auto* chat = new ui::ChatDialog(t.frame.get(), "carl", t.peer.client, OWN_NAME);
         chat->ShowWithoutActivating();
         return static_cast<wxTopLevelWindow*>(chat);
       },
       [](wxTopLevelWindow* w) { press_escape(w); }},
      {"console on Escape",
       [](HiddenBeforeMapped& t) {
         wxCommandEvent click;
         t.frame->on_admin(click);
         return static_cast<wxTopLevelWindow*>(t.frame->get_admin_dialog());
       },
       [](wxTopLevelWindow* w) { press_escape(w); }},
      {"main window to the tray",
       [](HiddenBeforeMapped& t) {
         t.frame->Destroy();
         pump_events();
         auto* window = new ui::MainFrame(OWN_NAME, t.peer.client);
         t.frame = window;
         app().frame = window;
         window->Show();
         return static_cast<wxTopLevelWindow*>(window);
       },
       [](wxTopLevelWindow* w) { w->Close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wxTopLevelWindow* window = c.show(*this);
    ASSERT_NE(window, nullptr);
    c.hide(window);
    EXPECT_FALSE(window->IsShown()) << "not hidden at once";
    settle();
    EXPECT_FALSE(window->IsShown()) << "came back after it was hidden";
    // Shown again later, it stays shown.
    window->Show();
    settle();
    EXPECT_TRUE(window->IsShown()) << "a wanted show was undone";
  }
}

}  // namespace
}  // namespace zelvo::test
