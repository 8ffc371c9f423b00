#pragma once
// The find row of a window that reads a list (the chat window, the history
// window): "F&ind:", the field and its status ("No match", "Wrapped"),
// hidden until Ctrl+F. The windows search their own rows; this is the row.
#include <cstddef>

#include <wx/string.h>

class wxSizer;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace zelvo::ui {

inline constexpr const char* FIND_LABEL = "F&ind:";

struct FindRow {
  wxSizer* row = nullptr;
  wxTextCtrl* field = nullptr;
  wxStaticText* status = nullptr;

  // Builds the row into `layout` at `index`, hidden. Made after the window's
  // other controls, Tab reaches it last; its label comes right before the
  // field, so Alt+I reaches the field and the label reads with it.
  static FindRow add(wxWindow* panel, wxSizer* layout, std::size_t index);

  bool shown() const;
  // Shows the row and puts the focus in the field, its text selected.
  void open() const;
  // Hides the row and gives the focus to `next`.
  void close(wxWindow* next) const;
  // Shows `text` as the status; false when it showed it already.
  bool set_status(const wxString& text) const;
};

}  // namespace zelvo::ui
