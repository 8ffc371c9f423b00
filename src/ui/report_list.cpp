#include "ui/report_list.h"

#include <algorithm>

#include "ui/accessibility.h"

namespace zelvo::ui {

#ifndef __WXMSW__

// The rows as the GtkTreeView asks for them: only visible rows are ever read.
class ReportListModel : public wxDataViewVirtualListModel {
 public:
  explicit ReportListModel(ReportList* owner) : owner_(owner) {}

  void detach() { owner_ = nullptr; }

  wxString GetColumnType(unsigned int) const override { return "string"; }

  void GetValueByRow(wxVariant& value, unsigned int row, unsigned int column) const override {
    value = owner_ ? owner_->cell_text(row, column) : wxString();
  }

  bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

  bool GetAttrByRow(unsigned int row, unsigned int, wxDataViewItemAttr& attr) const override {
    if (!owner_ || row >= owner_->rows_.size() || !owner_->rows_[row].colour) return false;
    attr.SetColour(*owner_->rows_[row].colour);
    return true;
  }

 private:
  ReportList* owner_;
};

ReportList::ReportList(wxWindow* parent, wxWindowID id, const wxString& name)
    : wxDataViewCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxDV_MULTIPLE, wxDefaultValidator, name) {
  model_ = new ReportListModel(this);
  AssociateModel(model_);
  model_->DecRef();  // the control holds the other reference

  Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent& event) {
    event.Skip();
    if (selection_changed_) selection_changed_();
  });
  Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& event) {
    event.Skip();
    if (activated_ && event.GetItem().IsOk()) activated_(model_->GetRow(event.GetItem()));
  });
  Bind(wxEVT_KEY_DOWN, &ReportList::handle_key, this);
  describe_rows(this, [this](std::size_t row) { return row < rows_.size() ? rows_[row].spoken_state : wxString(); });
}

ReportList::~ReportList() {
  describe_rows(this, nullptr);
  if (model_) model_->detach();
}

void ReportList::add_column(const wxString& title, int width) {
  AppendTextColumn(title, static_cast<unsigned int>(columns_), wxDATAVIEW_CELL_INERT, width, wxALIGN_LEFT,
                   wxDATAVIEW_COL_RESIZABLE);
  ++columns_;
}

wxString ReportList::column_title(std::size_t column) const {
  return column < columns_ ? GetColumn(static_cast<unsigned int>(column))->GetTitle() : wxString();
}

int ReportList::column_width(std::size_t column) const {
  return column < columns_ ? GetColumn(static_cast<unsigned int>(column))->GetWidth() : 0;
}

void ReportList::notify_reset() {
  UnselectAll();
  model_->Reset(static_cast<unsigned int>(rows_.size()));
}

void ReportList::append_row(std::vector<wxString> cells, std::optional<wxColour> colour) {
  rows_.push_back({std::move(cells), colour});
  model_->RowAppended();
}

void ReportList::set_row_colour(std::size_t row, std::optional<wxColour> colour) {
  if (row >= rows_.size()) return;
  rows_[row].colour = colour;
  model_->RowChanged(static_cast<unsigned int>(row));
}

bool ReportList::has_selection() const { return GetSelectedItemsCount() > 0; }

std::vector<std::size_t> ReportList::selected_rows() const {
  wxDataViewItemArray items;
  GetSelections(items);
  std::vector<std::size_t> rows;
  rows.reserve(items.size());
  for (const auto& item : items)
    if (item.IsOk()) rows.push_back(model_->GetRow(item));
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ReportList::select_row(std::size_t row) {
  if (row >= rows_.size()) return;
  const wxDataViewItem item = model_->GetItem(static_cast<unsigned int>(row));
  UnselectAll();
  Select(item);
  SetCurrentItem(item);
  EnsureVisible(item);
}

void ReportList::clear_selection() { UnselectAll(); }

void ReportList::handle_key(wxKeyEvent& event) {
  if (key_ && key_(event)) return;
  event.Skip();
}

wxRect ReportList::row_rect(std::size_t row) const {
  if (row >= rows_.size()) return {};
  return GetItemRect(model_->GetItem(static_cast<unsigned int>(row)));
}

#else  // __WXMSW__: the native list of Windows, in virtual report mode

ReportList::ReportList(wxWindow* parent, wxWindowID id, const wxString& name)
    : wxListView(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL, wxDefaultValidator,
                 name) {
  Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& event) {
    event.Skip();
    if (selection_changed_) selection_changed_();
  });
  Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& event) {
    event.Skip();
    if (selection_changed_) selection_changed_();
  });
  Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& event) {
    event.Skip();
    if (activated_ && event.GetIndex() >= 0) activated_(static_cast<std::size_t>(event.GetIndex()));
  });
  Bind(wxEVT_KEY_DOWN, &ReportList::handle_key, this);
}

ReportList::~ReportList() = default;

void ReportList::add_column(const wxString& title, int width) {
  AppendColumn(title, wxLIST_FORMAT_LEFT, width);
  ++columns_;
}

wxString ReportList::column_title(std::size_t column) const {
  if (column >= columns_) return {};
  wxListItem item;
  item.SetMask(wxLIST_MASK_TEXT);
  GetColumn(static_cast<int>(column), item);
  return item.GetText();
}

int ReportList::column_width(std::size_t column) const {
  return column < columns_ ? GetColumnWidth(static_cast<int>(column)) : 0;
}

void ReportList::notify_reset() {
  clear_selection();
  SetItemCount(static_cast<long>(rows_.size()));
  Refresh();
}

void ReportList::append_row(std::vector<wxString> cells, std::optional<wxColour> colour) {
  rows_.push_back({std::move(cells), colour});
  SetItemCount(static_cast<long>(rows_.size()));
  RefreshItem(static_cast<long>(rows_.size() - 1));
}

void ReportList::set_row_colour(std::size_t row, std::optional<wxColour> colour) {
  if (row >= rows_.size()) return;
  rows_[row].colour = colour;
  RefreshItem(static_cast<long>(row));
}

wxString ReportList::OnGetItemText(long item, long column) const {
  return item < 0 ? wxString() : cell_text(static_cast<std::size_t>(item), static_cast<std::size_t>(column));
}

wxItemAttr* ReportList::OnGetItemAttr(long item) const {
  if (item < 0 || static_cast<std::size_t>(item) >= rows_.size() || !rows_[item].colour) return nullptr;
  attr_.SetTextColour(*rows_[item].colour);
  return &attr_;
}

bool ReportList::has_selection() const { return GetSelectedItemCount() > 0; }

std::vector<std::size_t> ReportList::selected_rows() const {
  std::vector<std::size_t> rows;
  for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item))
    rows.push_back(static_cast<std::size_t>(item));
  return rows;
}

void ReportList::select_row(std::size_t row) {
  if (row >= rows_.size()) return;
  clear_selection();
  SetItemState(static_cast<long>(row), wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
               wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  EnsureVisible(static_cast<long>(row));
}

void ReportList::clear_selection() {
  for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item))
    SetItemState(item, 0, wxLIST_STATE_SELECTED);
}

void ReportList::handle_key(wxKeyEvent& event) {
  if (key_ && key_(event)) return;
  event.Skip();
}

wxRect ReportList::row_rect(std::size_t row) const {
  wxRect rect;
  if (row < rows_.size()) GetItemRect(static_cast<long>(row), rect);
  return rect;
}

#endif

void ReportList::set_rows(std::vector<ReportRow> rows) {
  rows_ = std::move(rows);
  notify_reset();
}

void ReportList::clear() {
  rows_.clear();
  notify_reset();
}

wxString ReportList::cell_text(std::size_t row, std::size_t column) const {
  if (row >= rows_.size() || column >= rows_[row].cells.size()) return {};
  return rows_[row].cells[column];
}

std::optional<std::size_t> ReportList::first_selected() const {
  const auto rows = selected_rows();
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

}  // namespace zelvo::ui
