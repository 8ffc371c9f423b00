#pragma once
// SearchHistoryWindow: "Search History", every contact's saved history
// searched for a text (Ctrl+Shift+F in the main window). The search runs on a
// worker, newest day first, and stops at SEARCH_HISTORY_LIMIT entries; a new
// search ends the one before, and a closed window gets nothing. Enter on a
// result opens that contact's history window on the entry. A modeless child
// of the main window; it goes with the session.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "ui/history/history_rules.h"
#include "ui/shown_as_wanted.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace zelvo::ui {

class Announcer;
class ReportList;

inline constexpr const char* SEARCH_HISTORY_TITLE = "Search History";
inline constexpr std::size_t SEARCH_HISTORY_LIMIT = 1000;
inline constexpr const char* SEARCHING_TEXT = "Searching...";

class SearchHistoryWindow : public ShownAsWanted<wxDialog> {
 public:
  SearchHistoryWindow(wxWindow* parent, const std::filesystem::path& home);
  ~SearchHistoryWindow() override;

  wxTextCtrl* query_ctrl = nullptr;
  wxStaticText* status = nullptr;  // "Searching...", "No match", "3 found", ...
  ReportList* results = nullptr;
  wxButton* btn_close = nullptr;
  std::unique_ptr<Announcer> announcer;

  // Starts a search for the field's text now, ending the one that runs.
  void search();
  bool searching() const { return running_ != nullptr; }
  // Opens the history window of the result's contact on its entry.
  void open_result(std::size_t row);

 private:
  void on_key(wxKeyEvent& event);
  void show_results(HistorySearch found);

  std::filesystem::path home_;
  std::vector<HistoryHit> hits_;
  std::shared_ptr<std::atomic<bool>> running_;  // the cancel flag of the search that runs
  wxTimer typing_pause_;
};

// The window among the children of `owner`, made when there is none;
// shown and raised with the focus in its field.
SearchHistoryWindow* show_search_history(wxWindow* owner, const std::filesystem::path& home);

}  // namespace zelvo::ui
