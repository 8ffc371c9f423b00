// The production progress dialog behind Dialogs::open_progress: its Cancel
// button reaches the caller at once, and a session ending closes it and
// gives the other windows back.
#include <memory>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/progdlg.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "app/dialogs.h"
#include "desktop/wx_dialogs.h"
#include "gui/support/gui_test.h"

namespace zelvo::app {
namespace {

using test::pump_until;

// Opens a real wxProgressDialog over a shown frame and checks the two ways it can end: the test
// dropping its ProgressDialog handle, or Dialogs::close_all. The handle drives updates, while a
// weak reference to the native window shows when it is really gone. Cancels are counted through
// the callback given to open_progress.
class RealProgressDialog : public testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "Owner");
    frame_->Show();
    progress_ = dialogs_->open_progress("Downloading Update", "Starting download...", 100, frame_,
                                        wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_SMOOTH,
                                        [this] { ++cancels_; });
    // The returned handle does not expose the native window, so it is looked up among the
    // top-level windows.
    for (wxWindow* window : wxTopLevelWindows)
      if (auto* dialog = dynamic_cast<wxProgressDialog*>(window)) dialog_ = dialog;
  }
  void TearDown() override {
    // Released before the frame that was passed as its parent. Destroying a frame is deferred, so
    // events are pumped afterwards.
    progress_.reset();
    if (frame_) frame_->Destroy();
    test::pump_events();
  }

  std::unique_ptr<Dialogs> dialogs_ = desktop::make_wx_dialogs();
  wxWeakRef<wxFrame> frame_;
  std::unique_ptr<ProgressDialog> progress_;
  wxWeakRef<wxProgressDialog> dialog_;
  int cancels_ = 0;
};

TEST_F(RealProgressDialog, CancelButtonIsReportedAtOnceAndOnce) {
  ASSERT_TRUE(dialog_);
  EXPECT_EQ(dialog_->GetTitle(), "Downloading Update");
  EXPECT_FALSE(frame_->IsEnabled()) << "the other windows wait while it is shown";
  auto* cancel = dynamic_cast<wxButton*>(dialog_->FindWindow(wxID_CANCEL));
  ASSERT_NE(cancel, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
  click.SetEventObject(cancel);
  // Handled synchronously, so the count can be checked without pumping events.
  cancel->ProcessWindowEvent(click);
  EXPECT_EQ(cancels_, 1);
  progress_->update(50, "Downloaded 50 KB of 100 KB");
  // The update after the click must not report the same cancel again.
  EXPECT_EQ(cancels_, 1);

  progress_.reset();
  ASSERT_TRUE(pump_until([&] { return !dialog_; }));
  EXPECT_TRUE(frame_->IsEnabled());
}

TEST_F(RealProgressDialog, SessionEndingClosesItAndCancels) {
  ASSERT_TRUE(dialog_);
  progress_->update(6, "Downloaded 64 KB of 1024 KB");
  dialogs_->close_all();
  // Checked before any pumping: close_all itself has to report the cancel.
  EXPECT_EQ(cancels_, 1);
  ASSERT_TRUE(pump_until([&] { return !dialog_; }));
  EXPECT_TRUE(frame_->IsEnabled());
  progress_->update(12, "Downloaded 128 KB of 1024 KB");  // after the ending: nothing to show it in
  EXPECT_EQ(cancels_, 1);
}

}  // namespace
}  // namespace zelvo::app
