#include "ui/announcer.h"

#include <wx/stattext.h>

#include "ui/accessibility.h"

namespace zelvo::ui {

Announcer::Announcer(wxWindow* parent)
    : label_(new wxStaticText(parent, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(1, 1),
                              wxST_NO_AUTORESIZE, ANNOUNCER_NAME)) {
  label_->Hide();
  make_announcer(label_);
}

void Announcer::say(const wxString& line) {
  // Hidden and shown again: every line is a notification that becomes
  // showing, the same line twice included.
  label_->Hide();
  label_->SetLabelText(line);
  set_accessible_name(label_, line);
  label_->Show();
}

wxString Announcer::last_line() const { return label_->GetLabelText(); }

}  // namespace zelvo::ui
