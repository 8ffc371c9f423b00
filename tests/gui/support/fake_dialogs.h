#pragma once
// Recording fake of the Dialogs service: every box, chooser and modal dialog
// is recorded, and answered from a script instead of waiting for a user.
//
// The fake is strict: a box, chooser, text entry or modal dialog that the
// test did not script an answer for fails the running test (and is then
// answered as a user closing it would: see each kind below), and answers
// still left when the test ends fail it too (check_answers_used, called by
// reset_app_state before anything is reset).
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dialog.h>

#include "app/dialogs.h"

namespace zelvo::test {

struct MessageBoxCall {
  std::string text;   // UTF-8
  std::string title;  // UTF-8
  long style = 0;
  wxWindow* parent = nullptr;
};

struct FileChooserCall {
  wxWindow* parent = nullptr;
  std::string title;
  std::string wildcard;
  long style = 0;
  std::string default_dir;
};

struct TextEntryCall {
  wxWindow* parent = nullptr;
  std::string message;
  std::string caption;
  std::string default_value;
};

struct SingleChoiceCall {
  wxWindow* parent = nullptr;
  std::string message;
  std::string caption;
  std::vector<std::string> choices;  // UTF-8, in the order listed
};

struct ProgressCall {
  std::string title;
  std::string message;  // the first message
  int maximum = 0;
  int style = 0;
  wxWindow* parent = nullptr;
  std::vector<std::pair<int, std::string>> updates;  // value and message of each update
  bool open = true;  // false once the program closed it (or an ending did)
  std::function<void()> cancel;  // what pressing its Cancel button does
};

struct ModalCall {
  std::string title;       // the dialog's title when it was shown
  std::string class_name;  // wxClassInfo name, "wxDialog" for classes without RTTI macros
};

class FakeDialogs : public app::Dialogs {
 public:
  // ---- message boxes
  std::vector<MessageBoxCall> boxes;
  // Answers, used in order. A box with none left fails the test and then
  // answers wxYES when it has Yes/No buttons, else wxOK.
  std::deque<int> box_answers;
  // Runs while a box is "shown", e.g. to look at the windows at that moment
  // or to inject an event that arrives meanwhile.
  std::function<void(const MessageBoxCall&)> on_box;

  // ---- file chooser: answers in order (an empty list: cancelled); a chooser
  // with none left fails the test and is then cancelled
  std::vector<FileChooserCall> file_choosers;
  std::deque<wxArrayString> file_answers;
  // Runs while a chooser is "shown".
  std::function<void(const FileChooserCall&)> on_file_chooser;

  // ---- text entry: answers in order (nullopt: cancelled); an entry with none
  // left fails the test and is then cancelled
  std::vector<TextEntryCall> text_entries;
  std::deque<std::optional<wxString>> text_answers;
  // Runs while a text entry is "shown".
  std::function<void(const TextEntryCall&)> on_text_entry;

  // ---- single-choice questions: answers (the index chosen) in order; none
  // left (or nullopt) means cancelled
  std::vector<SingleChoiceCall> single_choices;
  std::deque<std::optional<std::size_t>> choice_answers;
  // Runs while a question is "shown".
  std::function<void(const SingleChoiceCall&)> on_single_choice;

  // ---- what a session ending closed: the title (box), caption (text entry)
  // or dialog title of each modal, in the order they were closed
  std::vector<std::string> closed_by_ending;

  // ---- the program's own modal dialogs
  std::vector<ModalCall> modals;
  // Each step gets the dialog as it would be shown, may fill its fields or
  // press its buttons, and returns the result of ShowModal. A dialog with no
  // step left fails the test and then returns wxID_CANCEL (closed by the user).
  std::deque<std::function<int(wxDialog&)>> modal_script;

  // Adds a step for a dialog of type T; a dialog of another type fails the test.
  template <class T>
  void expect_modal(std::function<int(T&)> step) {
    modal_script.push_back([step = std::move(step)](wxDialog& d) -> int {
      auto* typed = dynamic_cast<T*>(&d);
      if (!typed) {
        ADD_FAILURE() << "an unexpected dialog was shown: " << d.GetTitle().utf8_string();
        return wxID_CANCEL;
      }
      return step(*typed);
    });
  }

  // ---- progress dialogs, in the order they were opened
  std::vector<std::shared_ptr<ProgressCall>> progress_dialogs;

  // Fails the running test for each kind of answer that is still scripted
  // but was never asked for, naming the kind and how many are left.
  void check_answers_used();
  void reset();

  // Dialogs
 protected:
  int do_message_box(const wxString& text, const wxString& title, long style, wxWindow* parent) override;
  wxArrayString do_choose_files(wxWindow* parent, const wxString& title, const wxString& wildcard, long style,
                                const wxString& default_dir) override;
  std::optional<wxString> do_text_entry(wxWindow* parent, const wxString& message, const wxString& caption,
                                        const wxString& default_value) override;
  std::optional<std::size_t> do_single_choice(wxWindow* parent, const wxString& message, const wxString& caption,
                                              const wxArrayString& choices) override;
  int do_show_modal(wxDialog& dialog) override;
  std::unique_ptr<app::ProgressDialog> do_open_progress(const wxString& title, const wxString& message,
                                                        int maximum, wxWindow* parent, int style,
                                                        std::function<void()> on_cancel) override;
  void progress_closed_by_ending(const wxString& title) override;

 private:
  // The fake returns at once, so "closing" a modal only records it.
  void record_closer(std::string name);
};

}  // namespace zelvo::test
