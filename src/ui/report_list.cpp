#include "ui/report_list.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <wx/clipbrd.h>
#include <wx/toplevel.h>

#include "ui/accessibility.h"
#include "ui/loaded_calls.h"

namespace zelvo::ui {

#ifndef __WXMSW__

namespace {

// The few GTK calls that tell where the list is scrolled.
struct ScrollCalls {
  void* (*vadjustment)(GtkWidget*) = nullptr;
  double (*value)(void*) = nullptr;
  double (*page_size)(void*) = nullptr;
  double (*upper)(void*) = nullptr;
  unsigned long (*signal_connect)(void*, const char*, void (*)(), void*, void (*)(void*, void*), int) = nullptr;
  void (*signal_disconnect)(void*, unsigned long) = nullptr;
  void* (*current_event)() = nullptr;
  int (*event_type)(const void*) = nullptr;
  void (*event_free)(void*) = nullptr;

  ScrollCalls() {
    find_loaded(vadjustment, "gtk_scrollable_get_vadjustment");
    find_loaded(value, "gtk_adjustment_get_value");
    find_loaded(page_size, "gtk_adjustment_get_page_size");
    find_loaded(upper, "gtk_adjustment_get_upper");
    find_loaded(signal_connect, "g_signal_connect_data");
    find_loaded(signal_disconnect, "g_signal_handler_disconnect");
    find_loaded(current_event, "gtk_get_current_event");
    find_loaded(event_type, "gdk_event_get_event_type");
    find_loaded(event_free, "gdk_event_free");
  }
  bool usable() const { return vadjustment && value && page_size && upper && signal_connect && signal_disconnect; }

  // Whether GTK is handling the user's input right now: a drag of the
  // scroll bar, the wheel, a key, a touch (GdkEventType values).
  bool during_user_input() const {
    if (!current_event || !event_type || !event_free) return false;
    void* event = current_event();
    if (!event) return false;
    const int type = event_type(event);
    event_free(event);
    // From motion through the button presses and releases to the key release.
    constexpr int MOTION_NOTIFY = 3, KEY_RELEASE = 9, SCROLL = 31, TOUCH_BEGIN = 37, TOUCH_END = 39;
    return (type >= MOTION_NOTIFY && type <= KEY_RELEASE) || type == SCROLL ||
           (type >= TOUCH_BEGIN && type <= TOUCH_END);
  }
};

const ScrollCalls& scroll_calls() {
  static const ScrollCalls calls;
  return calls;
}

}  // namespace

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
    const ReportRow* shown = owner_ ? owner_->row_at(row) : nullptr;
    if (!shown || !shown->colour) return false;
    attr.SetColour(*shown->colour);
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
  Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this](wxDataViewEvent& event) {
    if (!context_menu_) {
      event.Skip();
      return;
    }
    context_menu_();
  });
  // The user's own input in the list: a move of the view soon after it is
  // theirs (ui/list_follow_rules.h).
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    last_input_ = std::chrono::steady_clock::now();
    event.Skip();
  });
  Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& event) {
    last_input_ = std::chrono::steady_clock::now();
    event.Skip();
  });
  describe_rows(this, [this](std::size_t row) {
    const ReportRow* shown = row_at(row);
    if (!shown) return wxString();
    // After the cells: what a shortened cell leaves out, then the state.
    wxString description;
    for (std::size_t column = 0; column < columns_; ++column) {
      const wxString whole = whole_cell_text(row, column);
      if (whole == cell_text(row, column)) continue;
      if (!description.empty()) description += ", ";
      description += whole;
    }
    if (!row_at(row)->spoken_state.empty()) {
      if (!description.empty()) description += ", ";
      description += row_at(row)->spoken_state;
    }
    return description;
  });
  watch_scrolling();
}

ReportList::~ReportList() {
  if (key_window_) key_window_->Unbind(wxEVT_CHAR_HOOK, &ReportList::note_navigation_key, this);
  if (adjustment_) scroll_calls().signal_disconnect(adjustment_, scrolled_handler_);
  describe_rows(this, nullptr);
  if (model_) model_->detach();
}

// Whether the list follows new rows is decided whenever the list scrolls, not
// when a row comes: GTK lays out appended rows (and carries out a scroll to
// them) only at its next frame, so a burst of rows would find the view not
// yet moved. Only a move of the view alone (the user's scroll up) stops the
// following (ui/list_follow_rules.h); the moves of a window being mapped and
// sized do not.
void ReportList::watch_scrolling() {
  const auto& calls = scroll_calls();
  if (!calls.usable()) return;
  adjustment_ = calls.vadjustment(GtkGetTreeView());
  if (!adjustment_) return;
  scrolled_handler_ = calls.signal_connect(
      adjustment_, "value-changed",
      reinterpret_cast<void (*)()>(+[](void* adjustment, void* data) {
        const auto& calls = scroll_calls();
        auto* list = static_cast<ReportList*>(data);
        const ScrollState now{calls.value(adjustment), calls.page_size(adjustment), calls.upper(adjustment)};
        std::optional<std::chrono::steady_clock::duration> since_input;
        if (list->last_input_) since_input = std::chrono::steady_clock::now() - *list->last_input_;
        const bool by_user = moved_by_user(calls.during_user_input(), since_input);
        const bool was_following = list->end_in_view_;
        list->end_in_view_ = follows_after_move(list->end_in_view_, list->last_scroll_, now, by_user);
        list->last_scroll_ = now;
        // Back at the end (the user's End key, carried out over a few
        // frames): a row that came while the view was on its way is shown
        // too, as the list follows again.
        if (!was_following && list->end_in_view_) list->CallAfter([list] { list->scroll_to_end(); });
      }),
      this, nullptr, 0);
  last_scroll_ = {calls.value(adjustment_), calls.page_size(adjustment_), calls.upper(adjustment_)};
}

bool ReportList::end_in_view() const { return end_in_view_; }

void ReportList::scroll_to_end() {
  if (item_count() == 0) return;
  EnsureVisible(model_->GetItem(static_cast<unsigned int>(item_count() - 1)));
  end_in_view_ = true;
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
  made_index_.reset();
  model_->Reset(static_cast<unsigned int>(item_count()));
}

void ReportList::append_row(std::vector<wxString> cells, std::optional<wxColour> colour,
                            std::vector<wxString> whole_cells, wxString spoken_state) {
  if (source_) return;
  const bool follow = follows_new_rows();
  rows_.push_back({std::move(cells), colour, std::move(spoken_state), std::move(whole_cells)});
  model_->RowAppended();
  if (follow) scroll_to_end();
}

void ReportList::set_row_colour(std::size_t row, std::optional<wxColour> colour) {
  if (source_ || row >= rows_.size()) return;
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

void ReportList::select_rows(const std::vector<std::size_t>& rows) {
  UnselectAll();
  bool first = true;
  for (std::size_t row : rows) {
    if (row >= item_count()) continue;
    const wxDataViewItem item = model_->GetItem(static_cast<unsigned int>(row));
    Select(item);
    if (!first) continue;
    first = false;
    SetCurrentItem(item);
    EnsureVisible(item);
  }
}

std::optional<std::size_t> ReportList::current_row() const {
  const wxDataViewItem item = GetCurrentItem();
  if (!item.IsOk()) return std::nullopt;
  return model_->GetRow(item);
}

void ReportList::clear_selection() { UnselectAll(); }

wxRect ReportList::row_rect(std::size_t row) const {
  if (row >= item_count()) return {};
  return GetItemRect(model_->GetItem(static_cast<unsigned int>(row)));
}

std::optional<std::size_t> ReportList::top_row() const {
  const wxDataViewItem item = GetTopItem();
  if (!item.IsOk() || item_count() == 0) return std::nullopt;
  return model_->GetRow(item);
}

void ReportList::show_row(std::size_t row) {
  if (row < item_count()) EnsureVisible(model_->GetItem(static_cast<unsigned int>(row)));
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
  // The list control makes this of a right click, the Menu key and Shift+F10.
  Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
    if (!context_menu_) {
      event.Skip();
      return;
    }
    context_menu_();
  });
  // The last column takes the free width, as it does on GTK.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    if (columns_ == 0 || adding_column_) return;
    const int last = static_cast<int>(columns_) - 1;
    int used = 0;
    for (int column = 0; column < last; ++column) used += GetColumnWidth(column);
    const int free = GetClientSize().x - used;
    if (free > last_column_width_) SetColumnWidth(last, free);
    else SetColumnWidth(last, last_column_width_);
  });
}

ReportList::~ReportList() {
  if (key_window_) key_window_->Unbind(wxEVT_CHAR_HOOK, &ReportList::note_navigation_key, this);
}

void ReportList::add_column(const wxString& title, int width) {
  // The list resizes itself while a column goes in (its header appears or
  // grows); until the column is counted, the one before it would pass for
  // the last and take the free width.
  adding_column_ = true;
  AppendColumn(title, wxLIST_FORMAT_LEFT, width);
  adding_column_ = false;
  last_column_width_ = width;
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
  made_index_.reset();
  SetItemCount(static_cast<long>(item_count()));
  Refresh();
}

bool ReportList::end_in_view() const {
  // Rows not yet handed to the list follow as the last one did.
  if (listed_rows() < item_count()) return follow_listed_;
  const long count = static_cast<long>(item_count());
  return count == 0 || GetTopItem() + GetCountPerPage() >= count;
}

void ReportList::scroll_to_end() {
  list_new_rows();
  if (item_count() > 0) EnsureVisible(static_cast<long>(item_count() - 1));
}

std::size_t ReportList::listed_rows() const { return static_cast<std::size_t>(GetItemCount()); }

// The native list learns of new rows once per turn of the event loop: each
// change of its count updates its scroll bars and header through the window
// system, and a burst of rows (thousands of offers declined while a question
// is open) would otherwise pay that once per row.
void ReportList::append_row(std::vector<wxString> cells, std::optional<wxColour> colour,
                            std::vector<wxString> whole_cells, wxString spoken_state) {
  if (source_) return;
  if (listed_rows() == rows_.size()) follow_listed_ = follows_new_rows();
  rows_.push_back({std::move(cells), colour, std::move(spoken_state), std::move(whole_cells)});
  if (!listing_queued_) {
    listing_queued_ = true;
    CallAfter([this] {
      listing_queued_ = false;
      list_new_rows();
    });
  }
}

void ReportList::list_new_rows() const {
  const std::size_t listed = listed_rows();
  if (listed >= rows_.size()) return;
  auto* self = const_cast<ReportList*>(this);
  self->SetItemCount(static_cast<long>(rows_.size()));
  self->RefreshItems(static_cast<long>(listed), static_cast<long>(rows_.size() - 1));
  if (follow_listed_) self->EnsureVisible(static_cast<long>(rows_.size() - 1));
}

void ReportList::set_row_colour(std::size_t row, std::optional<wxColour> colour) {
  if (source_ || row >= rows_.size()) return;
  rows_[row].colour = colour;
  if (row < listed_rows()) RefreshItem(static_cast<long>(row));
}

wxString ReportList::OnGetItemText(long item, long column) const {
  return item < 0 ? wxString() : cell_text(static_cast<std::size_t>(item), static_cast<std::size_t>(column));
}

wxItemAttr* ReportList::OnGetItemAttr(long item) const {
  const ReportRow* shown = item < 0 ? nullptr : row_at(static_cast<std::size_t>(item));
  if (!shown || !shown->colour) return nullptr;
  attr_.SetTextColour(*shown->colour);
  return &attr_;
}

bool ReportList::has_selection() const { return GetSelectedItemCount() > 0; }

std::vector<std::size_t> ReportList::selected_rows() const {
  std::vector<std::size_t> rows;
  for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item))
    rows.push_back(static_cast<std::size_t>(item));
  return rows;
}

void ReportList::select_rows(const std::vector<std::size_t>& rows) {
  list_new_rows();
  clear_selection();
  bool first = true;
  for (std::size_t row : rows) {
    if (row >= item_count()) continue;
    const long flags = first ? wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED : wxLIST_STATE_SELECTED;
    SetItemState(static_cast<long>(row), flags, flags);
    if (first) EnsureVisible(static_cast<long>(row));
    first = false;
  }
}

std::optional<std::size_t> ReportList::current_row() const {
  const long item = GetFocusedItem();
  if (item < 0) return std::nullopt;
  return static_cast<std::size_t>(item);
}

void ReportList::clear_selection() {
  for (long item = GetFirstSelected(); item != -1; item = GetNextSelected(item))
    SetItemState(item, 0, wxLIST_STATE_SELECTED);
}

wxRect ReportList::row_rect(std::size_t row) const {
  list_new_rows();
  wxRect rect;
  if (row < item_count()) GetItemRect(static_cast<long>(row), rect);
  return rect;
}

std::optional<std::size_t> ReportList::top_row() const {
  const long item = GetTopItem();
  if (item < 0 || item_count() == 0) return std::nullopt;
  return static_cast<std::size_t>(item);
}

void ReportList::show_row(std::size_t row) {
  list_new_rows();
  if (row < item_count()) EnsureVisible(static_cast<long>(row));
}

#endif

void ReportList::select_row(std::size_t row) { select_rows({row}); }

void ReportList::select_on_keyboard_entry() {
  if (key_window_) return;
  key_window_ = wxGetTopLevelParent(this);
  if (!key_window_) return;
  // Every key pressed in the window passes its top-level window first, while
  // the focus is still where the key was pressed.
  key_window_->Bind(wxEVT_CHAR_HOOK, &ReportList::note_navigation_key, this);
  Bind(wxEVT_SET_FOCUS, &ReportList::on_focus_entered, this);
}

void ReportList::note_navigation_key(wxKeyEvent& event) {
  event.Skip();
  if (wxWindow::FindFocus() == this) return;
  switch (event.GetKeyCode()) {
    case WXK_TAB:
    case WXK_UP:
    case WXK_DOWN:
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_NUMPAD_UP:
    case WXK_NUMPAD_DOWN:
    case WXK_NUMPAD_LEFT:
    case WXK_NUMPAD_RIGHT:
      break;
    default:
      navigation_key_.reset();
      return;
  }
  // The toolkit moves the focus while it handles the key, right after this
  // (GTK before the event loop turns again; under Wine the loop can turn
  // first): a focus entry soon after is this key's, and any other key, or
  // the entry itself, ends it.
  navigation_key_ = std::chrono::steady_clock::now();
}

void ReportList::on_focus_entered(wxFocusEvent& event) {
  event.Skip();
  const auto key_at = std::exchange(navigation_key_, std::nullopt);
  if (!key_at || std::chrono::steady_clock::now() - *key_at > KEY_ENTRY_WINDOW) return;
  if (item_count() == 0 || has_selection()) return;
  // Before the toolkit puts a cursor of its own on the first row and a
  // screen reader asks what the list shows: it then hears the selected row.
  const auto row = current_row();
  select_row(row && *row < item_count() ? *row : 0);
  if (selection_changed_) selection_changed_();
}

// A list not on screen has no place the user keeps: it shows its newest row
// when its window opens.
bool ReportList::follows_new_rows() const { return !IsShownOnScreen() || end_in_view(); }

void ReportList::handle_key(wxKeyEvent& event) {
#ifdef __WXMSW__
  list_new_rows();  // the key moves among every row there is
#endif
  if (key_ && key_(event)) return;
#ifndef __WXMSW__
  // GTK's tree view has no menu of its own to pop up for these keys.
  const int code = event.GetKeyCode();
  if (context_menu_ && ((code == WXK_WINDOWS_MENU && !event.HasAnyModifiers()) ||
                        (code == WXK_F10 && event.GetModifiers() == wxMOD_SHIFT))) {
    context_menu_();
    return;
  }
#endif
  if (event.GetKeyCode() == 'C' && event.GetModifiers() == wxMOD_CONTROL && has_selection()) {
    copy_selected_rows();
    return;
  }
  event.Skip();
}

wxString ReportList::selected_rows_text() const {
  wxString text;
  for (std::size_t row : selected_rows()) {
    if (!text.empty()) text += "\n";
    text += row_text(row);
  }
  return text;
}

wxString ReportList::row_text(std::size_t row) const {
  wxString text;
  for (std::size_t column = 0; column < columns_; ++column) {
    if (column) text += "\t";
    text += whole_cell_text(row, column);
  }
  return text;
}

void ReportList::copy_selected_rows() {
  wxClipboardLocker locker;
  if (!locker) return;
  wxTheClipboard->SetData(new wxTextDataObject(selected_rows_text()));
}

void ReportList::set_rows(std::vector<ReportRow> rows) {
  source_ = nullptr;
  rows_ = std::move(rows);
  notify_reset();
}

void ReportList::clear() {
  source_ = nullptr;
  rows_.clear();
  notify_reset();
}

void ReportList::set_row_source(std::size_t count, std::function<ReportRow(std::size_t)> source) {
  rows_.clear();
  rows_.shrink_to_fit();
  source_ = std::move(source);
  source_count_ = source_ ? count : 0;
  notify_reset();
}

const ReportRow* ReportList::row_at(std::size_t index) const {
  if (index >= item_count()) return nullptr;
  if (!source_) return &rows_[index];
  if (made_index_ != index) {
    made_ = source_(index);
    made_index_ = index;
  }
  return &made_;
}

const ReportRow& ReportList::row(std::size_t index) const {
  if (const ReportRow* shown = row_at(index)) return *shown;
  throw std::out_of_range("ReportList::row");
}

wxString ReportList::cell_text(std::size_t row, std::size_t column) const {
  const ReportRow* shown = row_at(row);
  if (!shown || column >= shown->cells.size()) return {};
  return shown->cells[column];
}

wxString ReportList::whole_cell_text(std::size_t row, std::size_t column) const {
  const ReportRow* shown = row_at(row);
  if (shown && column < shown->whole_cells.size() && !shown->whole_cells[column].empty())
    return shown->whole_cells[column];
  return cell_text(row, column);
}

std::optional<std::size_t> ReportList::first_selected() const {
  const auto rows = selected_rows();
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

}  // namespace zelvo::ui
