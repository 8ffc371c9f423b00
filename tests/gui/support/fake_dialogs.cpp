/*
 * Stands in for real dialogs by recording each call and answering it from a queue the test filled.
 * The message box, chooser, text entry and single-choice methods share one order: record the call,
 * register a closer, run the test's hook, then take the front answer or fail the test and fall
 * back. Modal dialogs run a scripted step in place of the hook and answer. Progress dialogs need
 * no script: the test and the program's dialog object share one record.
 */
#include "gui/support/fake_dialogs.h"

#include <wx/msgdlg.h>

namespace zelvo::test {

namespace {

// The start of a box's text, enough to tell which box it was.
std::string excerpt(const wxString& text) {
  constexpr size_t kShown = 80;
  // Cut before the line feeds are replaced, and the original length decides on the dots: 80
  // characters are shown whole, 81 become the first 80 and "...".
  wxString shown = text.Left(kShown);
  shown.Replace("\n", " ");
  return shown.utf8_string() + (text.length() > kShown ? "..." : "");
}

void fail_unscripted(const char* kind, const wxString& title, const wxString& text) {
  // ADD_FAILURE does not stop the test, so control returns to the caller, which must still supply
  // a fallback answer.
  ADD_FAILURE() << "an unscripted " << kind << " was shown: \"" << title.utf8_string() << "\""
                << (text.empty() ? "" : ": \"" + excerpt(text) + "\"");
}

void fail_unused(const char* kind, size_t left) {
  if (left > 0) ADD_FAILURE() << left << " scripted " << kind << " answer(s) never used";
}

}  // namespace

void FakeDialogs::check_answers_used() {
  fail_unused("message box", box_answers.size());
  fail_unused("file chooser", file_answers.size());
  fail_unused("text entry", text_answers.size());
  fail_unused("single-choice question", choice_answers.size());
  fail_unused("modal dialog", modal_script.size());
  // Reported once: a later check sees only what is scripted after this one.
  box_answers.clear();
  file_answers.clear();
  text_answers.clear();
  choice_answers.clear();
  modal_script.clear();
}

void FakeDialogs::reset() {
  // A test that starts over mid-way must not lose an answer nobody asked for.
  check_answers_used();
  boxes.clear();
  box_answers.clear();
  on_box = nullptr;
  file_choosers.clear();
  file_answers.clear();
  on_file_chooser = nullptr;
  text_entries.clear();
  text_answers.clear();
  on_text_entry = nullptr;
  single_choices.clear();
  choice_answers.clear();
  on_single_choice = nullptr;
  closed_by_ending.clear();
  modals.clear();
  modal_script.clear();
  // Drops only this list's share of each record. A progress dialog that is still open keeps its
  // own, so its destructor can safely write to it.
  progress_dialogs.clear();
}

void FakeDialogs::record_closer(std::string name) {
  // The closer may run after this call has returned, so it holds its own copy of the name. It
  // refers to this object, which must still exist then.
  set_closer([this, name = std::move(name)] { closed_by_ending.push_back(name); });
}

int FakeDialogs::do_message_box(const wxString& text, const wxString& title, long style, wxWindow* parent) {
  MessageBoxCall call{text.utf8_string(), title.utf8_string(), style, parent};
  boxes.push_back(call);
  // Registered before the hook runs, so the closer is already in place if on_box ends the session.
  record_closer(call.title);
  // The hook gets the local copy, which stays valid even if the hook shows another box and boxes
  // grows. The answer is looked up only afterwards, so the hook may still script one, and a nested
  // box takes its answer first.
  if (on_box) on_box(call);
  if (!box_answers.empty()) {
    int answer = box_answers.front();
    box_answers.pop_front();
    return answer;
  }
  fail_unscripted("message box", title, text);
  return (style & wxYES_NO) ? wxYES : wxOK;
}

wxArrayString FakeDialogs::do_choose_files(wxWindow* parent, const wxString& title, const wxString& wildcard,
                                           long style, const wxString& default_dir) {
  file_choosers.push_back(
      {parent, title.utf8_string(), wildcard.utf8_string(), style, default_dir.utf8_string()});
  record_closer(title.utf8_string());
  if (on_file_chooser) on_file_chooser(file_choosers.back());
  if (file_answers.empty()) {
    fail_unscripted("file chooser", title, "");
    return {};
  }
  wxArrayString answer = file_answers.front();
  file_answers.pop_front();
  return answer;
}

std::optional<wxString> FakeDialogs::do_text_entry(wxWindow* parent, const wxString& message,
                                                   const wxString& caption, const wxString& default_value) {
  TextEntryCall call{parent, message.utf8_string(), caption.utf8_string(), default_value.utf8_string()};
  text_entries.push_back(call);
  record_closer(call.caption);
  if (on_text_entry) on_text_entry(call);
  if (text_answers.empty()) {
    fail_unscripted("text entry", caption, message);
    return std::nullopt;
  }
  // A scripted nullopt is returned like any other answer and cancels without failing the test,
  // unlike the empty queue above.
  auto answer = text_answers.front();
  text_answers.pop_front();
  return answer;
}

std::optional<std::size_t> FakeDialogs::do_single_choice(wxWindow* parent, const wxString& message,
                                                         const wxString& caption, const wxArrayString& choices) {
  SingleChoiceCall call{parent, message.utf8_string(), caption.utf8_string(), {}};
  for (const wxString& choice : choices) call.choices.push_back(choice.utf8_string());
  single_choices.push_back(call);
  record_closer(call.caption);
  if (on_single_choice) on_single_choice(call);
  if (choice_answers.empty()) {
    fail_unscripted("single-choice question", caption, message);
    return std::nullopt;
  }
  auto answer = choice_answers.front();
  choice_answers.pop_front();
  return answer;
}

int FakeDialogs::do_show_modal(wxDialog& dialog) {
  const wxClassInfo* info = dialog.GetClassInfo();
  modals.push_back({dialog.GetTitle().utf8_string(), info ? wxString(info->GetClassName()).utf8_string() : ""});
  record_closer(dialog.GetTitle().utf8_string());
  if (modal_script.empty()) {
    // The class name fills the place of the box text, so the failure names both the title and the
    // type of the dialog.
    fail_unscripted("modal dialog", dialog.GetTitle(), info ? wxString(info->GetClassName()) : wxString());
    return wxID_CANCEL;
  }
  // Taken off the queue before it runs, because the step may itself show a modal dialog, which
  // must get the following step.
  auto step = std::move(modal_script.front());
  modal_script.pop_front();
  return step(dialog);
}

namespace {

// Writes updates and the closing into the shared record, which outlives this object as long as the
// test or progress_dialogs holds it.
class FakeProgress : public app::ProgressDialog {
 public:
  explicit FakeProgress(std::shared_ptr<ProgressCall> call) : call_(std::move(call)) {}
  ~FakeProgress() override { call_->open = false; }
  void update(int value, const wxString& message) override {
    call_->updates.emplace_back(value, message.utf8_string());
  }

 private:
  std::shared_ptr<ProgressCall> call_;
};

}  // namespace

std::unique_ptr<app::ProgressDialog> FakeDialogs::do_open_progress(const wxString& title, const wxString& message,
                                                                   int maximum, wxWindow* parent, int style,
                                                                   std::function<void()> on_cancel) {
  auto call = std::make_shared<ProgressCall>();
  call->title = title.utf8_string();
  call->message = message.utf8_string();
  call->maximum = maximum;
  call->style = style;
  call->parent = parent;
  // Only stored here; the test calls it to act as a user pressing Cancel.
  call->cancel = std::move(on_cancel);
  progress_dialogs.push_back(call);
  return std::make_unique<FakeProgress>(call);
}

void FakeDialogs::progress_closed_by_ending(const wxString& title) { closed_by_ending.push_back(title.utf8_string()); }

}  // namespace zelvo::test
