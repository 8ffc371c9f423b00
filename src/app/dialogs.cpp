#include "app/dialogs.h"

#include <utility>

#include <wx/app.h>

namespace zelvo::app {

// Keeps an open progress dialog known to its Dialogs, so that a session
// ending can close it.
class Dialogs::TrackedProgress : public ProgressDialog {
 public:
  TrackedProgress(Dialogs& owner, wxString title, std::function<void()> on_cancel)
      : owner_(owner), title_(std::move(title)), state_(std::make_shared<State>()) {
    state_->on_cancel = std::move(on_cancel);
    owner_.progress_.push_back(this);
  }
  ~TrackedProgress() override {
    std::erase(owner_.progress_, this);
    inner_.reset();
  }

  // The cancel function handed to the implementation; it may outlive this
  // object inside the toolkit's dialog, so it holds only the shared state.
  std::function<void()> cancel_function() const {
    return [state = state_] { state->cancel(); };
  }
  void set_inner(std::unique_ptr<ProgressDialog> inner) { inner_ = std::move(inner); }

  void update(int value, const wxString& message) override {
    if (inner_) inner_->update(value, message);
  }

  void close_by_ending() {
    if (!inner_) return;
    inner_.reset();
    owner_.progress_closed_by_ending(title_);
    state_->cancel();
  }

 private:
  struct State {
    std::function<void()> on_cancel;
    bool cancelled = false;
    void cancel() {
      if (cancelled) return;
      cancelled = true;
      if (on_cancel) on_cancel();
    }
  };
  Dialogs& owner_;
  wxString title_;
  std::shared_ptr<State> state_;
  std::unique_ptr<ProgressDialog> inner_;
};

Dialogs::Scope::Scope(Dialogs& owner) : owner_(owner) {
  owner_.open_.push_back(std::make_unique<Open>());
  open_ = owner_.open_.back().get();
}

Dialogs::Scope::~Scope() {
  // Modals return in reverse order of opening, so this one is the last.
  if (!owner_.open_.empty() && owner_.open_.back().get() == open_) owner_.open_.pop_back();
  if (!owner_.open_.empty()) {
    // The modal around this one is now the innermost running loop: ending it
    // now is what makes its loop return (an exit asked of an outer loop
    // while an inner one runs can be lost).
    owner_.run_closer(*owner_.open_.back());
    return;
  }
  owner_.closing_ = false;
  if (owner_.when_closed_.empty()) return;
  // The caller of the outermost modal is still on the stack; what waits for
  // the modals runs once it has returned to the event loop.
  auto steps = std::exchange(owner_.when_closed_, {});
  wxTheApp->CallAfter([steps = std::move(steps)] {
    for (const auto& step : steps) step();
  });
}

void Dialogs::set_closer(std::function<void()> closer) {
  if (open_.empty()) return;
  Open& open = *open_.back();
  open.closer = std::move(closer);
  if (!closing_) return;
  // Opened while the session's modals are being closed: it goes too, once
  // its loop runs.
  open.closed = true;
  wxTheApp->CallAfter([this, target = &open] {
    for (const auto& candidate : open_)
      if (candidate.get() == target) run_closer(*target);
  });
}

void Dialogs::run_closer(Open& open) {
  if (!open.closed || open.closer_ran) return;
  open.closer_ran = true;
  if (open.closer) open.closer();
}

void Dialogs::close_all() {
  ++closings_;
  // Progress dialogs run no loop of their own: they go at once.
  for (TrackedProgress* progress : std::vector<TrackedProgress*>(progress_)) progress->close_by_ending();
  if (open_.empty()) return;
  closing_ = true;
  for (auto& open : open_) open->closed = true;
  // Innermost first; each outer one is ended when the one inside it has
  // returned (see ~Scope).
  run_closer(*open_.back());
}

void Dialogs::run_when_closed(std::function<void()> step) {
  if (open_.empty()) {
    step();
    return;
  }
  when_closed_.push_back(std::move(step));
}

int Dialogs::message_box(const wxString& text, const wxString& title, long style, wxWindow* parent) {
  Scope scope(*this);
  const int answer = do_message_box(text, title, style, parent);
  return scope.closed() ? wxCANCEL : answer;
}

wxArrayString Dialogs::choose_files(wxWindow* parent, const wxString& title, const wxString& wildcard, long style,
                                    const wxString& default_dir) {
  Scope scope(*this);
  wxArrayString paths = do_choose_files(parent, title, wildcard, style, default_dir);
  return scope.closed() ? wxArrayString() : paths;
}

std::optional<wxString> Dialogs::text_entry(wxWindow* parent, const wxString& message, const wxString& caption,
                                            const wxString& default_value) {
  Scope scope(*this);
  auto text = do_text_entry(parent, message, caption, default_value);
  return scope.closed() ? std::nullopt : text;
}

std::optional<std::size_t> Dialogs::single_choice(wxWindow* parent, const wxString& message,
                                                  const wxString& caption, const wxArrayString& choices) {
  Scope scope(*this);
  auto chosen = do_single_choice(parent, message, caption, choices);
  if (scope.closed() || (chosen && *chosen >= choices.size())) return std::nullopt;
  return chosen;
}

int Dialogs::show_modal(wxDialog& dialog) {
  Scope scope(*this);
  const int result = do_show_modal(dialog);
  return scope.closed() ? wxID_CANCEL : result;
}

}  // namespace zelvo::app

namespace zelvo::app {

std::unique_ptr<ProgressDialog> Dialogs::open_progress(const wxString& title, const wxString& message, int maximum,
                                                       wxWindow* parent, int style, std::function<void()> on_cancel) {
  auto tracked = std::make_unique<TrackedProgress>(*this, title, std::move(on_cancel));
  tracked->set_inner(do_open_progress(title, message, maximum, parent, style, tracked->cancel_function()));
  return tracked;
}

}  // namespace zelvo::app
