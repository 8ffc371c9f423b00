// The production boxes and dialogs, really shown in their modal loops, and
// closed from inside those loops the way a session ending closes them.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "app/dialogs.h"
#include "desktop/wx_dialogs.h"
#include "gui/support/gui_test.h"
#include "ui/loaded_calls.h"

namespace zelvo::app {
namespace {

using test::pump_until;

enum class Kind { box_ok, box_yes_no, text_entry, file_chooser, own_dialog };

struct CloseCase {
  const char* name;
  Kind kind;
};

class RealDialogsClose : public testing::TestWithParam<CloseCase> {
 protected:
  // Calls close_all() from the event loop as soon as `depth` modals are open.
  void close_when_open(std::size_t depth) {
    timer_.Bind(wxEVT_TIMER, [this, depth](wxTimerEvent&) {
      if (dialogs_->open_count() < depth) return;
      timer_.Stop();
      open_when_closed_ = dialogs_->open_count();
      dialogs_->close_all();
    });
    timer_.Start(20);
  }

  // Shows one modal of the case's kind; true when it came back with the
  // cancel result.
  bool show_and_expect_cancel(Kind kind, wxWindow* parent) {
    switch (kind) {
      case Kind::box_ok:
        return dialogs_->message_box("Still there?", "Box", wxOK | wxICON_ERROR, parent) == wxCANCEL;
      case Kind::box_yes_no:
        return dialogs_->message_box("Accept?", "Question", wxYES_NO | wxICON_QUESTION, parent) == wxCANCEL;
      case Kind::text_entry:
        return !dialogs_->text_entry(parent, "Name:", "Entry", "typed").has_value();
      case Kind::file_chooser:
        return dialogs_->choose_files(parent, "Choose", "All files (*.*)|*.*", wxFD_OPEN | wxFD_MULTIPLE)
            .IsEmpty();
      case Kind::own_dialog: {
        wxDialog dialog(parent, wxID_ANY, "Own dialog");
        new wxButton(&dialog, wxID_OK, "&Apply");
        return dialogs_->show_modal(dialog) == wxID_CANCEL;
      }
    }
    return false;
  }

  std::unique_ptr<Dialogs> dialogs_ = desktop::make_wx_dialogs();
  wxTimer timer_;
  std::size_t open_when_closed_ = 0;
};

TEST_P(RealDialogsClose, EndsWithTheCancelResult) {
  close_when_open(1);
  EXPECT_TRUE(show_and_expect_cancel(GetParam().kind, nullptr));
  EXPECT_EQ(open_when_closed_, 1u);
  EXPECT_EQ(dialogs_->open_count(), 0u);
}

// A box opened by a dialog's handler: both close, innermost first, and what
// waits for them runs only once both have returned to their callers.
TEST_P(RealDialogsClose, NestedUnderOwnDialogBothCloseThenTheWaitingStepRuns) {
  close_when_open(2);
  std::vector<std::string> order;
  wxDialog outer(nullptr, wxID_ANY, "Outer");
  new wxButton(&outer, wxID_OK, "&Apply");
  outer.Bind(wxEVT_INIT_DIALOG, [&](wxInitDialogEvent& event) {
    event.Skip();
    outer.CallAfter([&] {
      if (show_and_expect_cancel(GetParam().kind, &outer)) order.push_back("inner cancelled");
      dialogs_->run_when_closed([&] { order.push_back("waiting step"); });
    });
  });
  if (dialogs_->show_modal(outer) == wxID_CANCEL) order.push_back("outer cancelled");
  EXPECT_EQ(open_when_closed_, 2u);
  ASSERT_TRUE(pump_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"inner cancelled", "outer cancelled", "waiting step"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealDialogsClose,
                         testing::Values(CloseCase{"OkBox", Kind::box_ok}, CloseCase{"YesNoBox", Kind::box_yes_no},
                                         CloseCase{"TextEntry", Kind::text_entry},
                                         CloseCase{"FileChooser", Kind::file_chooser},
                                         CloseCase{"OwnDialog", Kind::own_dialog}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

#ifdef __WXGTK__
// The accessible name and role of the message box on screen, as a screen
// reader reads them; empty while none is shown.
struct ShownBox {
  std::string name;
  std::string role;
};

ShownBox shown_box() {
  struct List {
    void* data;
    List* next;
    List* prev;
  };
  static List* (*toplevels)() = nullptr;
  static void (*free_list)(List*) = nullptr;
  static int (*is_a)(void*, unsigned long) = nullptr;
  static unsigned long (*box_type)() = nullptr;
  static int (*visible)(void*) = nullptr;
  static void* (*accessible)(void*) = nullptr;
  static const char* (*name)(void*) = nullptr;
  static int (*role)(void*) = nullptr;
  static const char* (*role_name)(int) = nullptr;
  ui::find_loaded(toplevels, "gtk_window_list_toplevels");
  ui::find_loaded(free_list, "g_list_free");
  ui::find_loaded(is_a, "g_type_check_instance_is_a");
  ui::find_loaded(box_type, "gtk_message_dialog_get_type");
  ui::find_loaded(visible, "gtk_widget_get_visible");
  ui::find_loaded(accessible, "gtk_widget_get_accessible");
  ui::find_loaded(name, "atk_object_get_name");
  ui::find_loaded(role, "atk_object_get_role");
  ui::find_loaded(role_name, "atk_role_get_name");
  ShownBox box;
  List* windows = toplevels();
  for (List* window = windows; window; window = window->next) {
    if (!is_a(window->data, box_type()) || !visible(window->data)) continue;
    void* object = accessible(window->data);
    const char* text = name(object);
    box = {text ? text : "", role_name(role(object))};
  }
  free_list(windows);
  return box;
}

// A screen reader announces a message box by its title, whatever its kind
// (GTK names a box after its icon: "Error", "Information", "Question").
TEST(RealMessageBox, IsAnnouncedByItsTitle) {
  struct Case {
    const char* title;
    long style;
  };
  const Case cases[] = {
      {"Login Error", wxOK | wxICON_ERROR},
      {"Code Sent", wxOK | wxICON_INFORMATION},
      {"File Offer", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION},
      {"Success", wxOK},
  };
  auto dialogs = desktop::make_wx_dialogs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ShownBox seen;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (dialogs->open_count() == 0) return;
      seen = shown_box();
      if (seen.role.empty()) return;
      timer.Stop();
      dialogs->close_all();
    });
    timer.Start(20);
    dialogs->message_box("Some text.", c.title, c.style);
    EXPECT_EQ(seen.name, c.title);
    EXPECT_EQ(seen.role, "alert");
  }
}
#endif

}  // namespace
}  // namespace zelvo::app
