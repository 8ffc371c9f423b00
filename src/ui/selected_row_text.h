#pragma once
// A read-only field under a list that shows the selected row whole, one
// "Column: text" line per cell, for rows longer than their columns. It is
// reached with Tab and read by screen readers like any text field.
#include <wx/string.h>

class wxTextCtrl;
class wxWindow;

namespace zelvo::ui {

class ReportList;

// The name of the field, for the screen reader and the tests.
inline constexpr const char* SELECTED_ROW_NAME = "Selected row";

// Made on `parent`; follows the selection of `list` (it takes the list's
// selection handler). The caller places it in its sizer.
wxTextCtrl* make_selected_row_text(wxWindow* parent, ReportList* list);

// The text the field shows for the first selected row ("" for none).
wxString selected_row_text(const ReportList& list);

}  // namespace zelvo::ui
