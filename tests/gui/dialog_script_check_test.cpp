// The fake dialogs' own proof that they are strict: a box, chooser, text
// entry and modal dialog that nothing scripted, and one scripted answer of
// each kind that nothing asked for. The test is disabled in the normal run;
// ctest runs it on its own (gui:DialogScriptCheckReportsStrayDialogs) and
// passes only when the run names each of the eight failures, so a fake that
// quietly answers what a test did not expect fails the run.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>

#include "gui/support/gui_test.h"

namespace zelvo::test {
namespace {

TEST(DialogScriptCheck, DISABLED_StrayDialogsAndUnusedAnswersFailTheTest) {
  auto& dialogs = app().dialogs();
  // Only the start of a long text is named.
  EXPECT_EQ(dialogs.message_box("Nobody expected this box: its text goes on well past the part of it that the "
                                "report shows, which ends here.",
                                "Stray box", wxYES_NO),
            wxYES);
  EXPECT_TRUE(dialogs.choose_files(nullptr, "Stray chooser", "*.*", wxFD_OPEN).empty());
  EXPECT_FALSE(dialogs.text_entry(nullptr, "Nobody expected this entry", "Stray entry"));
  {
    wxDialog dialog(nullptr, wxID_ANY, "Stray dialog");
    EXPECT_EQ(dialogs.show_modal(dialog), wxID_CANCEL);
  }

  auto& fake = fake_dialogs();
  fake.box_answers.push_back(wxOK);
  fake.box_answers.push_back(wxNO);
  fake.file_answers.push_back({});
  fake.text_answers.push_back(std::nullopt);
  fake.modal_script.push_back([](wxDialog&) { return wxID_OK; });
}

}  // namespace
}  // namespace zelvo::test
