// A second start asks the running client to bring its main window forward:
// through the real channel (on a free port here, not the program's), out of
// the tray; and not at all while no session's window exists, including the
// login loop after a lost connection, when the ended session's window is
// still there, hidden. Brought forward means on top of the other windows
// (the window manager's stacking order), the active window, with the
// keyboard focus.
#ifdef _WIN32
#include <wx/msw/wrapwin.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>

#include "app/client_app.h"
#include "app/login_dialog.h"
#include "desktop/zelvo_task_bar_icon.h"
#include "gui/app/app_test_support.h"
#include "gui/support/chat_server_stub.h"
#include "gui/support/gui_test.h"
#include "net/restore_channel.h"
#include "ui/main/main_frame.h"

namespace zelvo::app {
namespace {

using test::app;
using test::fake_dialogs;
using test::pump_events;
using test::pump_until;
using test::submit;

// Notes when any part of a main window has been painted: it is on screen.
class PaintWatch : public wxEventFilter {
 public:
  PaintWatch() { wxEvtHandler::AddFilter(this); }
  ~PaintWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_PAINT) {
      auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
      if (window && dynamic_cast<ui::MainFrame*>(wxGetTopLevelParent(window))) painted = true;
    }
    return Event_Skip;
  }
  bool painted = false;
};

#ifdef _WIN32
// True when `upper` is stacked above `lower`: found walking up the Z order.
bool above(wxWindow* upper, wxWindow* lower) {
  const HWND u = static_cast<HWND>(upper->GetHandle());
  for (HWND h = ::GetWindow(static_cast<HWND>(lower->GetHandle()), GW_HWNDPREV); h; h = ::GetWindow(h, GW_HWNDPREV))
    if (h == u) return true;
  return false;
}
unsigned long x_window_of(wxWindow*) { return 0; }
std::vector<unsigned long> stacking_order() { return {}; }
#else
// The X window of a top-level window (GTK's, looked up at run time: the
// tests do not build against GTK's headers); 0 when there is none.
unsigned long x_window_of(wxWindow* window) {
  using WidgetWindow = void* (*)(void*);
  using WindowXid = unsigned long (*)(void*);
  auto widget_window = reinterpret_cast<WidgetWindow>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
  auto window_xid = reinterpret_cast<WindowXid>(::dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
  if (!widget_window || !window_xid || !window->GetHandle()) return 0;
  void* gdk_window = widget_window(window->GetHandle());
  return gdk_window ? window_xid(gdk_window) : 0;
}

// The window manager's list of its windows, bottom-most first.
std::vector<unsigned long> stacking_order() {
  std::vector<unsigned long> order;
  FILE* pipe = ::popen("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null", "r");
  if (!pipe) return order;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ::pclose(pipe);
  const auto hash = out.find('#');
  if (hash == std::string::npos) return order;
  std::istringstream list(out.substr(hash + 1));
  std::string item;
  while (std::getline(list, item, ',')) order.push_back(std::stoul(item, nullptr, 16));
  return order;
}

// True when `upper` is stacked above `lower`.
bool above(wxWindow* upper, wxWindow* lower) {
  const auto order = stacking_order();
  const auto u = std::find(order.begin(), order.end(), x_window_of(upper));
  const auto l = std::find(order.begin(), order.end(), x_window_of(lower));
  return u != order.end() && l != order.end() && u > l;
}

#endif

// In front as the user sees it: the active window, with the keyboard focus.
bool active_with_focus(wxTopLevelWindow* window) {
  wxWindow* focus = wxWindow::FindFocus();
  return window->IsActive() && focus && wxGetTopLevelParent(focus) == window;
}

class RestoreWindow : public testing::Test {
 protected:
  void SetUp() override {
    desktop::force_tray_available(true);
    server_.use_for_app();
    fake_dialogs().expect_modal<LoginDialog>([](LoginDialog& d) { return submit(d, "olga", "pw"); });
    PaintWatch watch;
    ASSERT_TRUE(app().show_login_dialog());
    ASSERT_TRUE(pump_until([&] { return server_.in_session(); }));
    window_ = app().frame.get();
    // A window hidden before it is on screen is shown again by the toolkit
    // when its late map arrives; the user closes a window they can see.
    ASSERT_TRUE(pump_until([&] { return watch.painted; }));
    fake_dialogs().reset();
  }
  void TearDown() override {
    if (other_) other_->Destroy();
    app()._ipc_sock.reset();
    test::reset_app_state();
    desktop::force_tray_available(std::nullopt);
  }

  void to_tray() {
    ASSERT_FALSE(window_->Close());
    pump_events();
    ASSERT_FALSE(window_->IsShown());
    ASSERT_NE(window_->task_bar_icon, nullptr);
  }

  // Another window of the desktop in front of the main window, active.
  void other_window_in_front() {
    other_ = new wxFrame(nullptr, wxID_ANY, "Other", wxDefaultPosition, wxSize(300, 200));
    other_->Show();
    other_->Raise();
    ASSERT_TRUE(pump_until([&] { return above(other_, window_) && other_->IsActive(); }))
        << "the other window is in front: above " << above(other_, window_) << ", active " << other_->IsActive()
        << ", X windows " << x_window_of(other_) << " " << x_window_of(window_) << ", stacking "
        << stacking_order().size();
#ifdef _WIN32
    // Wine reports the window active once it has asked the window manager;
    // the window manager's own focus change can come later and undo the
    // restore. A window the user works in has been in front for a while:
    // give it a second.
    pump_until([] { return false; }, std::chrono::seconds(1));
#endif
  }

  test::ChatServerStub server_{{{"olga", "pw"}}};
  wxWeakRef<ui::MainFrame> window_;
  wxWeakRef<wxFrame> other_;
};

TEST_F(RestoreWindow, ARequestOnTheChannelBringsTheWindowOutOfTheTray) {
  to_tray();
  wxWeakRef<wxTaskBarIcon> icon = window_->task_bar_icon;
  ASSERT_TRUE(app().start_restore_channel(0));
  // As a second start finds it: in the user's configuration folder.
  const auto record = net::read_restore_record(ClientApp::restore_record_path());
  ASSERT_TRUE(record);
  net::send_restore_request(*record);

  ASSERT_TRUE(pump_until([&] { return window_->IsShown(); }));
  EXPECT_EQ(window_->task_bar_icon, nullptr);
  EXPECT_TRUE(pump_until([&] { return !icon; })) << "the icon is destroyed, not kept";
  EXPECT_TRUE(pump_until([&] { return active_with_focus(window_); })) << "active, with the keyboard focus";
  EXPECT_FALSE(window_->is_exiting);
  EXPECT_TRUE(server_.session_lines().empty()) << "the session just goes on";
}

TEST_F(RestoreWindow, ARequestBringsAShownWindowInFrontOfAnother) {
  other_window_in_front();
  ASSERT_TRUE(app().start_restore_channel(0));
  // As a second start finds it: in the user's configuration folder.
  const auto record = net::read_restore_record(ClientApp::restore_record_path());
  ASSERT_TRUE(record);
  net::send_restore_request(*record);

  EXPECT_TRUE(pump_until([&] { return above(window_, other_); })) << "raised above the other window";
  EXPECT_TRUE(pump_until([&] { return active_with_focus(window_); })) << "active, with the keyboard focus";
#ifdef _WIN32
  EXPECT_EQ(::GetForegroundWindow(), static_cast<HWND>(window_->GetHandle())) << "the system's foreground window";
#endif
  EXPECT_TRUE(window_->IsShown());
  EXPECT_EQ(window_->task_bar_icon, nullptr);
  EXPECT_TRUE(server_.session_lines().empty()) << "the session just goes on";
}

TEST_F(RestoreWindow, AShownWindowStaysAsItIs) {
  app()._restore_window();
  EXPECT_TRUE(window_->IsShown());
  EXPECT_EQ(window_->task_bar_icon, nullptr);
}

TEST_F(RestoreWindow, NothingBeforeTheFirstSession) {
  test::reset_app_state();
  ASSERT_TRUE(pump_until([&] { return !window_; }));
  app()._restore_window();
  pump_events();
  EXPECT_TRUE(wxTopLevelWindows.empty());
}

// The ended session's window is not shown again while the login dialog that
// follows a loss is up, neither from the tray nor from being hidden.
TEST_F(RestoreWindow, NothingInTheLoginLoopAfterALostConnection) {
  to_tray();
  bool shown_during_login = true;
  bool icon_during_login = true;
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog&) {
    app()._restore_window();
    pump_events();
    shown_during_login = window_ && window_->IsShown();
    icon_during_login = window_ && window_->task_bar_icon != nullptr;
    return wxID_CANCEL;
  });
  fake_dialogs().box_answers.push_back(wxOK);  // the lost connection's box
  server_.drop();
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
  EXPECT_FALSE(shown_during_login);
  EXPECT_FALSE(icon_during_login);
}

TEST_F(RestoreWindow, NothingInTheLoginLoopAfterALogout) {
  bool shown_during_login = true;
  fake_dialogs().expect_modal<LoginDialog>([&](LoginDialog&) {
    app()._restore_window();
    pump_events();
    shown_during_login = window_ && window_->IsShown();
    return wxID_CANCEL;
  });
  test::click(window_->btn_logout);
  ASSERT_TRUE(pump_until([] { return app().main_loop_exit_requested(); }));
  EXPECT_FALSE(shown_during_login);
}

}  // namespace
}  // namespace zelvo::app
