#pragma once
// HistoryWindow: "History with bob", the saved days of one contact read back
// from the chat history log. Rows run as in the chat window, oldest at the
// top: each day begins with a row naming the day, then its entries. The
// window opens on the newest entry and reads older days as the user moves up
// towards them. A modeless child of the main window, one per contact; it
// outlives the chat window that opened it and goes with the session.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "ui/chat/chat_find_rules.h"
#include "ui/find_row.h"
#include "ui/history/history_rules.h"
#include "ui/report_list.h"
#include "ui/shown_as_wanted.h"

class wxButton;
class wxSizer;
class wxStaticText;
class wxTextCtrl;

namespace zelvo::ui {

class Announcer;

// The text of the chat window's context-menu item that opens the history.
inline constexpr const char* HISTORY_MENU_LABEL = "&History\tCtrl+H";

class HistoryWindow : public ShownAsWanted<wxDialog> {
 public:
  // `home` is the folder whose Documents holds the log; `contact` the name
  // exactly as the server spells it.
  HistoryWindow(wxWindow* parent, const std::filesystem::path& home, const std::string& contact);
  ~HistoryWindow() override;

  const std::string contact;

  ReportList* list = nullptr;
  std::unique_ptr<Announcer> announcer;
  wxTextCtrl* selected_field = nullptr;
  wxButton* btn_close = nullptr;
  // Find, as in the chat window: hidden until Ctrl+F.
  wxTextCtrl* find_ctrl = nullptr;
  wxStaticText* find_status = nullptr;

  // Selects the entry (its day and its index in the day file), reading the
  // days down to it; false when the day has no file or no such entry.
  bool select_entry(const std::string& date, std::size_t entry);
  // Reads the next older days into the list, above the rows already there;
  // the selection stays on its row. False when every day is read.
  bool read_older();
  // Reads older days when the first row in view is near the top.
  void read_older_in_view();
  bool all_read() const { return reader_.all_read(); }
  std::size_t days_read() const { return reader_.days_read(); }

  void open_find();
  void close_find();
  bool find_shown() const;
  void find(FindWay way);

 private:
  void build_controls();
  void on_key(wxKeyEvent& event);
  bool on_list_key(const wxKeyEvent& event);
  // Where a row is: the index of its day (newest first) and the row within
  // the day (0 its heading, then the entries, or the row saying the day
  // could not be read).
  struct RowPlace {
    std::size_t day;
    std::size_t offset;
  };
  RowPlace place_of(std::size_t row) const;
  ReportRow make_row(std::size_t row) const;
  // What find looks in: the sender and the text as shown, lower-cased.
  std::string lowered_row(std::size_t row) const;
  void show_rows(std::size_t shift);
  void selection_changed();
  void select(std::size_t row);
  wxString row_line(std::size_t row) const;

  HistoryReader reader_;
  // The rows are made when the list shows them, from the days read: only
  // the count and the first row of each day are kept here.
  std::vector<std::size_t> day_rows_;  // rows of each day read, newest day first
  std::vector<std::size_t> day_top_;   // the first row of each day read
  FindRow find_row_;
};

// The contact's history window among the children of `owner` (the main
// window), made when there is none; shown, raised and with the focus in its
// list.
HistoryWindow* show_history(wxWindow* owner, const std::filesystem::path& home, const std::string& contact);

}  // namespace zelvo::ui
