/*
 * Keeps one row of a label and a gauge in step with the transfer that reported last. Amounts and
 * endings both go through show(), which writes the values and reveals the row if it is hidden.
 * shown_id_ names the transfer still under way there, so that withdraw() hides the row for that
 * one alone.
 */
#include "ui/chat/transfer_progress.h"

#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include "ui/accessibility.h"

namespace zelvo::ui {

TransferProgress::TransferProgress(wxWindow* parent, wxSizer* column) : parent_(parent), column_(column) {
  row_ = new wxBoxSizer(wxHORIZONTAL);
  label = new wxStaticText(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_MIDDLE);
  gauge = new wxGauge(parent, wxID_ANY, 100, wxDefaultPosition, wxSize(80, -1));
  set_accessible_name(gauge, "Transfer progress");
  row_->Add(label, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  row_->Add(gauge, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(row_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  column->Hide(row_, true);
}

std::optional<std::string> TransferProgress::show_amount(const TransferAmount& amount) {
  show(transfer_progress_text(amount), transfer_percent(amount));
  shown_id_ = amount.transfer_id;
  return spoken_.line_for(amount);
}

void TransferProgress::show_done(const std::string& text, const std::string& transfer_id) {
  show(text, 100);
  shown_id_.clear();  // an ended transfer's line stays, whatever comes later
  spoken_.forget(transfer_id);
}

void TransferProgress::withdraw(const std::string& transfer_id) {
  spoken_.forget(transfer_id);
  // The empty check matters: after show_done() shown_id_ is empty too, and an empty id would
  // otherwise match it and hide the finished line.
  if (transfer_id.empty() || transfer_id != shown_id_ || !label->IsShown()) return;
  shown_id_.clear();
  column_->Hide(row_, true);
  parent_->Layout();
}

void TransferProgress::show(const std::string& text, int percent) {
  const wxString shown = wxString::FromUTF8(text);
  if (label->GetLabel() != shown) label->SetLabel(shown);
  gauge->SetValue(percent);
  // The label's visibility stands for the whole row, which is shown and hidden as one.
  if (!label->IsShown()) {
    column_->Show(row_, true, true);
    parent_->Layout();
  }
}

}  // namespace zelvo::ui
