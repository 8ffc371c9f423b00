#pragma once
// Top-level windows that stay as the program last left them. A window hidden
// before the window manager had mapped it is taken as shown again when the
// late map notification arrives (GTK), and a window shown without the focus
// bypasses Show() on Windows, where the toolkit shows it directly. Every
// path that shows or hides such a window goes through the two overrides
// below, and a show the program did not ask for is undone at once.
#include <utility>

#include <wx/event.h>
#include <wx/toplevel.h>

namespace zelvo::ui {

template <class Base>
class ShownAsWanted : public Base {
 public:
  template <class... Args>
  explicit ShownAsWanted(Args&&... args) : Base(std::forward<Args>(args)...) {
    this->Bind(wxEVT_SHOW, &ShownAsWanted::on_show_as_wanted, this);
  }

  bool Show(bool show = true) override {
    wanted_shown_ = show;
    return Base::Show(show);
  }

  // The window comes up without taking the focus from where the user works.
  void ShowWithoutActivating() override {
    wanted_shown_ = true;
    Base::ShowWithoutActivating();
  }

  // As the program last showed or hid the window.
  bool wanted_shown() const { return wanted_shown_; }

 private:
  void on_show_as_wanted(wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown() || wanted_shown_) return;
    // Not from the handler itself: the toolkit is still inside its show.
    this->CallAfter([this] {
      if (!wanted_shown_ && this->IsShown()) Base::Show(false);
    });
  }

  bool wanted_shown_ = false;
};

}  // namespace zelvo::ui
