#pragma once
// ReportList: the one report list of the program (columns of text, one row
// per item, whole-row selection). Every window that shows rows uses it and
// never the toolkit's list widgets directly, because the readable widget
// differs by platform:
//   - GTK: a wxDataViewCtrl (a native GtkTreeView) over a virtual list
//     model, so screen readers read the rows as table cells;
//   - Windows: a wxListView (wxListCtrl) in virtual report mode, the native
//     list there.
// Rows are held here and handed to the widget on demand (virtual rows), so
// tens of thousands of rows are replaced at once without delay.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <wx/colour.h>
#include <wx/event.h>
#include <wx/string.h>

#include "ui/list_follow_rules.h"

#ifdef __WXMSW__
#include <wx/listctrl.h>
#else
#include <wx/dataview.h>
#endif

namespace zelvo::ui {

struct ReportRow {
  std::vector<wxString> cells;         // one text per column; missing cells are empty
  std::optional<wxColour> colour;      // text colour of the whole row; default when empty
  // What a screen reader says after the cells when the user moves to the
  // row, for what the cells do not tell by their text: a state the row
  // shows only by its colour ("blocked"), what Enter on it does ("link").
  // Empty: nothing.
  wxString spoken_state = {};
  // The whole text of cells the list shows in a shorter form (a date-time
  // shown as its time of day), by column; missing or empty where the cell
  // is whole. The screen reader hears it after the cells, and the selected
  // row's field and the copied rows give it in place of the cell.
  std::vector<wxString> whole_cells = {};
};

#ifdef __WXMSW__
using ReportListBase = wxListView;  // wxListCtrl with the selection helpers
#else
using ReportListBase = wxDataViewCtrl;
class ReportListModel;
#endif

class ReportList : public ReportListBase {
 public:
  ReportList(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& name = "report_list");
  ~ReportList() override;

  // Columns, left to right. Add them before the first row.
  void add_column(const wxString& title, int width);
  std::size_t column_count() const { return columns_; }
  wxString column_title(std::size_t column) const;
  int column_width(std::size_t column) const;

  // Rows. Every change that removes or reorders rows clears the selection.
  void set_rows(std::vector<ReportRow> rows);  // replaces all rows at once
  // When the last row was in view (or the list is not on screen), the new
  // row is scrolled into view; a user who scrolled up keeps their place.
  void append_row(std::vector<wxString> cells, std::optional<wxColour> colour = std::nullopt,
                  std::vector<wxString> whole_cells = {}, wxString spoken_state = {});
  // Scrolls the last row into view.
  void scroll_to_end();
  // Whether the last row is in view (or would be, once the toolkit has laid
  // out the rows already given to it), unless the user scrolled away from it.
  bool end_in_view() const;
  void set_row_colour(std::size_t row, std::optional<wxColour> colour);
  void clear();
  // Replaces all rows with `count` rows made when they are asked for, so a
  // list of years of rows holds none of them: only the rows on screen (and
  // those the program reads) are made. Such a list takes no appended rows
  // and no row colours; set_rows and clear end it.
  void set_row_source(std::size_t count, std::function<ReportRow(std::size_t)> source);
  std::size_t item_count() const { return source_ ? source_count_ : rows_.size(); }
  // Valid until the next call of row() on a list with a row source.
  const ReportRow& row(std::size_t index) const;
  wxString cell_text(std::size_t row, std::size_t column) const;
  // The cell's whole text: as shown, unless the row gives it whole apart.
  wxString whole_cell_text(std::size_t row, std::size_t column) const;

  // Selection (single or multiple as the platform widget allows; the first
  // selected row is the one in list order).
  bool has_selection() const;
  std::optional<std::size_t> first_selected() const;
  std::vector<std::size_t> selected_rows() const;
  void select_row(std::size_t row);       // selects it alone, makes it current and visible
  // Selects these rows alone; the first becomes current and visible. Empty:
  // nothing selected.
  void select_rows(const std::vector<std::size_t>& rows);
  void clear_selection();
  // From now on, focus that the user moves into the list from another
  // control of its window with the keyboard (Tab, Shift+Tab, an arrow key)
  // selects the row under the cursor, the first row when none, unless a row
  // is selected already: what a screen reader just spoke is what Enter acts
  // on. Focus the list keeps while its rows are replaced (a deleted contact)
  // selects nothing, so a second Delete deletes nothing.
  void select_on_keyboard_entry();

  // Handlers. Each may be left unset.
  // After the user selected or deselected rows (not after set_rows/clear).
  void on_selection_changed(std::function<void()> handler) { selection_changed_ = std::move(handler); }
  // A row was activated (double click, or the widget's own activation key).
  void on_activated(std::function<void(std::size_t row)> handler) { activated_ = std::move(handler); }
  // A key press while the list has the focus, before the widget handles it.
  // Return true to consume it; false lets the widget handle it as usual.
  void on_key(std::function<bool(const wxKeyEvent&)> handler) { key_ = std::move(handler); }
  // The user asked for the list's context menu: a right click, the Menu
  // key or Shift+F10. The handler pops the menu up.
  void on_context_menu(std::function<void()> handler) { context_menu_ = std::move(handler); }

  // The selected rows as text: cells separated by tabs, one line per row.
  // Ctrl+C in the list puts it on the clipboard.
  wxString selected_rows_text() const;
  // One row as that text (without a line end).
  wxString row_text(std::size_t row) const;
  void copy_selected_rows();

  // The first row in view (nullopt without rows), and a scroll that brings
  // a row into view, moving the list as little as it can.
  std::optional<std::size_t> top_row() const;
  void show_row(std::size_t row);

  // The row height the widget uses, for tests that click on a row.
  wxRect row_rect(std::size_t row) const;

 private:
  void notify_reset();
  void handle_key(wxKeyEvent& event);
  bool follows_new_rows() const;
  std::optional<std::size_t> current_row() const;
  void note_navigation_key(wxKeyEvent& event);
  void on_focus_entered(wxFocusEvent& event);

  const ReportRow* row_at(std::size_t index) const;  // nullptr past the last row

  std::size_t columns_ = 0;
  std::vector<ReportRow> rows_;
  std::function<ReportRow(std::size_t)> source_;
  std::size_t source_count_ = 0;
  mutable std::optional<std::size_t> made_index_;  // the row made last, with a source
  mutable ReportRow made_;
  std::function<void()> selection_changed_;
  std::function<void(std::size_t)> activated_;
  std::function<bool(const wxKeyEvent&)> key_;
  std::function<void()> context_menu_;
  wxWindow* key_window_ = nullptr;   // the top-level window watched for navigation keys
  // When a key that may move the focus in was pressed elsewhere in the window.
  std::optional<std::chrono::steady_clock::time_point> navigation_key_;
  static constexpr std::chrono::milliseconds KEY_ENTRY_WINDOW{1000};
#ifndef __WXMSW__
  friend class ReportListModel;
  ReportListModel* model_ = nullptr;  // reference held by the control as well
  void watch_scrolling();
  void* adjustment_ = nullptr;         // the GtkAdjustment of the vertical scroll bar
  unsigned long scrolled_handler_ = 0;
  // Follows new rows: the end is in view, or was, and the user has not
  // scrolled up since.
  bool end_in_view_ = true;
  ScrollState last_scroll_;
  std::optional<std::chrono::steady_clock::time_point> last_input_;  // the user's last key or wheel in the list
#else
  wxString OnGetItemText(long item, long column) const override;
  wxItemAttr* OnGetItemAttr(long item) const override;
  mutable wxItemAttr attr_;
  int last_column_width_ = 0;  // as added; the least the last column gets
  bool adding_column_ = false;
  // Rows appended since the native list last took its count (see append_row).
  std::size_t listed_rows() const;
  void list_new_rows() const;  // hands them over now
  bool follow_listed_ = true;  // whether the end was in view when they began
  bool listing_queued_ = false;
#endif
};

}  // namespace zelvo::ui
