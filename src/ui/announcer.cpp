#include "ui/announcer.h"

#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "ui/accessibility.h"
#include "ui/loaded_calls.h"

namespace zelvo::ui {

Announcer::Announcer(wxWindow* parent)
    : label_(new wxStaticText(parent, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(1, 1),
                              wxST_NO_AUTORESIZE, ANNOUNCER_NAME)) {
  label_->Hide();
  make_announcer(label_);
  // A label still showing when its window comes back would be a
  // notification that becomes showing again: the screen reader would say
  // the old line as new. Hidden with its window, it says nothing until the
  // next line.
  if (wxWindow* window = wxGetTopLevelParent(parent)) {
    wxWeakRef<wxStaticText> label(label_);
    window->Bind(wxEVT_SHOW, [label](wxShowEvent& event) {
      event.Skip();
      if (!event.IsShown() && label) {
        label->Hide();
        label->SetLabelText(wxString());
      }
    });
  }
}

void Announcer::say(const wxString& line) {
  // Every line is a notification that becomes showing, the same line twice
  // included. The user in the window hears the line alone; a line from
  // another window comes with that window's name.
  auto* window = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(label_));
  speak_in_window_context(label_, !(window && window->IsActive()));
#ifdef __WXGTK__
  // Once shown, the label is unmapped and mapped again rather than hidden
  // and shown: the same to a screen reader, while hiding and showing a
  // widget cost more the more rows the window's chat list held.
  using SetChildVisible = void (*)(void*, int);
  static const SetChildVisible set_child_visible = [] {
    SetChildVisible call = nullptr;
    find_loaded(call, "gtk_widget_set_child_visible");
    return call;
  }();
  if (set_child_visible && label_->IsShown() && label_->GetHandle()) {
    set_child_visible(label_->GetHandle(), 0);
    label_->SetLabelText(line);
    set_accessible_name(label_, line);
    set_child_visible(label_->GetHandle(), 1);
    line_shown(label_, line);
    return;
  }
#endif
  label_->Hide();
  label_->SetLabelText(line);
  set_accessible_name(label_, line);
  label_->Show();
  line_shown(label_, line);
}

wxString Announcer::last_line() const { return label_->GetLabelText(); }

}  // namespace zelvo::ui
