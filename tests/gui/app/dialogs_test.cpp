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

}  // namespace
}  // namespace zelvo::app
