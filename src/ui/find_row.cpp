/*
 * Builds a hidden row for searching, then shows, hides and updates it. A FindRow holds bare
 * pointers to the sizer and controls, so add() has to fill them before the other methods run.
 * Those reach the layout through the field's parent, so `layout` must be the sizer set on `panel`.
 */
#include "ui/find_row.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace zelvo::ui {

FindRow FindRow::add(wxWindow* panel, wxSizer* layout, std::size_t index) {
  FindRow made;
  made.row = new wxBoxSizer(wxHORIZONTAL);
  made.row->Add(new wxStaticText(panel, wxID_ANY, FIND_LABEL), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  made.field = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "find");
  made.row->Add(made.field, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  made.status = new wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "find_status");
  made.row->Add(made.status, 0, wxALIGN_CENTER_VERTICAL);
  layout->Insert(index, made.row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
  layout->Hide(made.row);
  return made;
}

bool FindRow::shown() const { return field->IsShown(); }

void FindRow::open() const {
  if (!shown()) {
    field->GetParent()->GetSizer()->Show(row, true);
    field->GetParent()->Layout();
  }
  // Runs even when the row is already open, so a repeated call returns to the field with its old
  // text ready to be typed over.
  field->SetFocus();
  field->SelectAll();
}

void FindRow::close(wxWindow* next) const {
  field->GetParent()->GetSizer()->Show(row, false);
  field->GetParent()->Layout();
  if (next) next->SetFocus();
}

bool FindRow::set_status(const wxString& text) const {
  if (status->GetLabel() == text) return false;
  status->SetLabel(text);
  // The field takes the width the status leaves, so a new text needs a fresh layout.
  field->GetParent()->Layout();
  return true;
}

}  // namespace zelvo::ui
