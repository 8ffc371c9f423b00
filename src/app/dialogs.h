#pragma once
// The boxes and dialogs every window shows, behind one interface owned by the
// application object: the wx implementation in production (desktop/wx_dialogs.h),
// a recording fake in the GUI tests, so a test never blocks in a modal loop.
//
// The rule every window follows, because a session can end at any moment
// (the server drops the connection or bans the user while a box is up):
//
//  * Every modal goes through this service: boxes, choosers, text entries,
//    single-choice questions and the program's own dialogs (show_modal). Nothing calls ShowModal,
//    wxMessageBox or a chooser directly. That is what lets a session ending
//    find and close them.
//  * When a session ends, the application calls close_all(): every modal
//    open through this service is ended with its cancel result (wxCANCEL,
//    no files, no text, wxID_CANCEL), innermost first. The ending's own box
//    and the login dialog wait (run_when_closed) until all of them have
//    returned to their callers and the stack has unwound, so no window is
//    destroyed while one of its handlers still runs.
//  * Code that resumes after a modal returns takes a ModalGuard before the
//    call and checks alive() afterwards; when it is false, the session or
//    the window is gone and the code returns at once without touching
//    anything:
//
//        ModalGuard guard(app.dialogs(), this);
//        const auto typed = app.dialogs().text_entry(this, ...);
//        if (!guard.alive() || !typed) return;
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <wx/arrstr.h>
#include <wx/defs.h>
#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace zelvo::app {

// A progress dialog (wxProgressDialog) open while the caller's work goes on:
// it is not a modal loop, the caller keeps running and updates it. Deleting
// this object closes the dialog.
class ProgressDialog {
 public:
  virtual ~ProgressDialog() = default;
  // Shows `value` (of the maximum) and `message`.
  virtual void update(int value, const wxString& message) = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A modal message box exactly as wxMessageBox shows it. `style` takes the
  // wxMessageBox flags (wxOK, wxYES_NO, wxICON_ERROR, wxICON_INFORMATION,
  // wxICON_QUESTION, wxSTAY_ON_TOP...). Returns the button pressed: wxOK,
  // wxYES, wxNO or wxCANCEL (also when a session ending closed the box).
  int message_box(const wxString& text, const wxString& title, long style = wxOK | wxCENTRE,
                  wxWindow* parent = nullptr);

  // A file chooser (wxFileDialog). Returns the chosen paths in the order the
  // chooser gives them; empty when the user cancelled.
  wxArrayString choose_files(wxWindow* parent, const wxString& title, const wxString& wildcard, long style,
                             const wxString& default_dir = wxString());

  // A text-entry dialog (wxTextEntryDialog). Returns the text as entered, or
  // nullopt when the user cancelled.
  std::optional<wxString> text_entry(wxWindow* parent, const wxString& message, const wxString& caption,
                                     const wxString& default_value = wxString());

  // A question with one answer from a list (wxSingleChoiceDialog): `message`
  // over `choices`, the first selected. Returns the index of the choice, or
  // nullopt when the user cancelled.
  std::optional<std::size_t> single_choice(wxWindow* parent, const wxString& message, const wxString& caption,
                                           const wxArrayString& choices);

  // Shows one of the program's own dialogs modally and returns its result
  // (the ShowModal value: wxID_OK, wxID_CANCEL, wxID_ABORT...). The caller
  // still owns the dialog and reads its fields afterwards.
  int show_modal(wxDialog& dialog);

  // Opens a progress dialog as wxProgressDialog does (`style` takes the
  // wxPD_ flags) and returns at once. `on_cancel` runs once: when the user
  // cancels it (its Cancel button, or closing it), or when a session ending
  // closes it, which also removes it from the screen at once.
  std::unique_ptr<ProgressDialog> open_progress(const wxString& title, const wxString& message, int maximum,
                                                wxWindow* parent, int style, std::function<void()> on_cancel);

  // ---- Session endings ------------------------------------------------------

  // Ends every modal that is open now, each with its cancel result: the
  // innermost at once, each outer one as soon as the one inside it has
  // returned. One opened before they have all returned is ended as well.
  void close_all();
  // How many modals are open (shown and not yet returned to their callers).
  std::size_t open_count() const { return open_.size(); }
  // Runs `step` once no modal is open any more and the handlers that opened
  // them have returned: at once when none is open, otherwise queued on the
  // application after the outermost one has returned.
  void run_when_closed(std::function<void()> step);
  // Counts the calls of close_all(); a ModalGuard compares it.
  std::uint64_t closings() const { return closings_; }

 protected:
  // What an implementation shows. Before it blocks, it hands a function that
  // ends the modal at once with its cancel result to set_closer(); a closer
  // runs only while that modal is open.
  virtual int do_message_box(const wxString& text, const wxString& title, long style, wxWindow* parent) = 0;
  virtual wxArrayString do_choose_files(wxWindow* parent, const wxString& title, const wxString& wildcard,
                                        long style, const wxString& default_dir) = 0;
  virtual std::optional<wxString> do_text_entry(wxWindow* parent, const wxString& message,
                                                const wxString& caption, const wxString& default_value) = 0;
  virtual std::optional<std::size_t> do_single_choice(wxWindow* parent, const wxString& message,
                                                      const wxString& caption, const wxArrayString& choices) = 0;
  virtual int do_show_modal(wxDialog& dialog) = 0;
  // Opens the dialog; the implementation calls on_cancel when the user
  // cancels it.
  virtual std::unique_ptr<ProgressDialog> do_open_progress(const wxString& title, const wxString& message,
                                                           int maximum, wxWindow* parent, int style,
                                                           std::function<void()> on_cancel) = 0;
  // Told of each progress dialog that a session ending closed (tests record it).
  virtual void progress_closed_by_ending(const wxString& title) { (void)title; }

  void set_closer(std::function<void()> closer);

 private:
  struct Open {
    std::function<void()> closer;
    bool closed = false;       // returns its cancel result
    bool closer_ran = false;
  };
  // Registers a modal for the duration of one call; tells whether
  // close_all() ended it.
  class Scope {
   public:
    explicit Scope(Dialogs& owner);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    bool closed() const { return open_->closed; }

   private:
    Dialogs& owner_;
    Open* open_;
  };

  void run_closer(Open& open);

  class TrackedProgress;
  std::vector<TrackedProgress*> progress_;  // open progress dialogs

  std::vector<std::unique_ptr<Open>> open_;  // outermost first
  std::vector<std::function<void()>> when_closed_;
  std::uint64_t closings_ = 0;
  bool closing_ = false;  // from close_all() until no modal is open
};

// Taken right before a modal call: alive() afterwards tells whether the
// window that asked still exists (and is not being destroyed) and no session
// ending closed the modals in between.
class ModalGuard {
 public:
  ModalGuard(const Dialogs& dialogs, wxWindow* window)
      : dialogs_(dialogs), window_(window), had_window_(window != nullptr), closings_(dialogs.closings()) {}
  bool alive() const {
    if (dialogs_.closings() != closings_) return false;
    if (!had_window_) return true;
    return window_ && !window_->IsBeingDeleted();
  }

 private:
  const Dialogs& dialogs_;
  wxWeakRef<wxWindow> window_;
  bool had_window_;
  std::uint64_t closings_;
};

// Ends one of the program's own dialogs with `result`: EndModal while it is
// shown modally, otherwise only the return code is set (a dialog driven by a
// test through show_modal). Dialog handlers use this instead of EndModal.
inline void end_dialog(wxDialog& dialog, int result) {
  if (dialog.IsModal()) {
    dialog.EndModal(result);
  } else {
    dialog.SetReturnCode(result);
  }
}

}  // namespace zelvo::app
