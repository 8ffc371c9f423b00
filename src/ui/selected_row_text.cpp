/*
 * Turns the first selected row of a list into labelled lines and keeps a read-only text field
 * showing them, refreshed from the list's selection handler.
 */
#include "ui/selected_row_text.h"

#include <wx/textctrl.h>

#include "ui/accessibility.h"
#include "ui/report_list.h"

namespace zelvo::ui {

wxString selected_row_text(const ReportList& list) {
  const auto row = list.first_selected();
  if (!row) return {};
  wxString text;
  for (std::size_t column = 0; column < list.column_count(); ++column) {
    if (column) text += "\n";
    text += list.column_title(column) + ": " + list.whole_cell_text(*row, column);
  }
  return text;
}

wxTextCtrl* make_selected_row_text(wxWindow* parent, ReportList* list) {
  auto* field = new wxTextCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxSize(-1, 60),
                               wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP, wxDefaultValidator,
                               SELECTED_ROW_NAME);
  set_accessible_name(field, SELECTED_ROW_NAME);
  // ChangeValue sets the text without sending a text event. The handler holds both raw pointers,
  // so the field must live as long as the list can call it.
  list->on_selection_changed([field, list] { field->ChangeValue(selected_row_text(*list)); });
  return field;
}

}  // namespace zelvo::ui
