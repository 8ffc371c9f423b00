/*
 * Runs a text search over the saved history off the GUI thread and lists the hits. Typing restarts
 * a timer, and the timer or Enter calls search(), which cancels the running search and starts a
 * worker with a cancel flag of its own. The worker posts its result back to the GUI thread, where
 * show_results() fills hits_ and the list together, so that a row's index is also its hit's index.
 * open_result() relies on that match to open the contact's history on the right entry.
 */
#include "ui/history/search_history_window.h"

#include <utility>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "common/worker_threads.h"
#include "transfer/transfer_texts.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/chat/chat_find_rules.h"
#include "ui/chat/chat_rules.h"
#include "ui/dark_appearance.h"
#include "ui/history/history_window.h"
#include "ui/main/contact_rules.h"
#include "ui/mnemonics.h"
#include "ui/report_list.h"
#include "ui/selected_row_text.h"
#include "ui/window_size.h"

namespace zelvo::ui {

namespace {

wxString from_utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// A search starts once the user stops typing this long.
constexpr int TYPING_PAUSE_MS = 300;

}  // namespace

SearchHistoryWindow::SearchHistoryWindow(wxWindow* parent, const std::filesystem::path& home)
    : ShownAsWanted(parent, wxID_ANY, SEARCH_HISTORY_TITLE, wxDefaultPosition, wxSize(450, 450),
                    READABLE_WINDOW_STYLE),
      home_(home),
      typing_pause_(this) {
  auto* panel = new wxPanel(this);
  auto* layout = new wxBoxSizer(wxVERTICAL);

  auto* query_row = new wxBoxSizer(wxHORIZONTAL);
  query_row->Add(new wxStaticText(panel, wxID_ANY, "Search &for:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  query_ctrl = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                              wxDefaultValidator, "query");
  query_row->Add(query_ctrl, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  status = new wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, "search_status");
  query_row->Add(status, 0, wxALIGN_CENTER_VERTICAL);
  layout->Add(query_row, 0, wxEXPAND | wxALL, 5);

  results = new ReportList(panel, wxID_ANY, "results");
  results->add_column("Contact", 80);
  results->add_column("Time", 180);
  results->add_column("Message", 160);
  set_accessible_name(results, "Results");
  layout->Add(results, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  layout->Add(new wxStaticText(panel, wxID_ANY, "Se&lected row:"), 0, wxLEFT | wxRIGHT, 5);
  layout->Add(make_selected_row_text(panel, results), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  btn_close = new wxButton(panel, wxID_CLOSE, "&Close");
  layout->Add(btn_close, 0, wxALIGN_RIGHT | wxALL, 5);
  announcer = std::make_unique<Announcer>(panel);  // the label of no control

  panel->SetSizer(layout);
  auto* window_sizer = new wxBoxSizer(wxVERTICAL);
  window_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(window_sizer);
  open_showing_all(*this, *panel, GetSize());
  Layout();

  Bind(wxEVT_CHAR_HOOK, &SearchHistoryWindow::on_key, this);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
  btn_close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  // StartOnce restarts a timer that is already running, so each change puts the search off again:
  // changes at 0 and 200 ms give one search, at about 500 ms.
  query_ctrl->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { typing_pause_.StartOnce(TYPING_PAUSE_MS); });
  // Enter does not wait for the pause; search() stops the timer, so the same text is not searched
  // a second time when it would have run out.
  query_ctrl->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { search(); });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { search(); });
  results->on_key([this](const wxKeyEvent& key) {
    const int code = key.GetKeyCode();
    // Enter with a modifier is left unhandled, while plain Enter counts as handled even when no
    // row is selected.
    if ((code != WXK_RETURN && code != WXK_NUMPAD_ENTER) || key.HasAnyModifiers()) return false;
    if (const auto row = results->first_selected()) open_result(*row);
    return true;
  });
  results->on_activated([this](std::size_t row) { open_result(row); });
  results->select_on_keyboard_entry();
  enable_box_mnemonics(this);
  apply_dark_appearance(*this, "SearchHistoryWindow");
}

SearchHistoryWindow::~SearchHistoryWindow() {
  typing_pause_.Stop();
  // The worker may outlive the window and holds a plain pointer to it; the set flag keeps a result
  // already queued from using that pointer.
  if (running_) *running_ = true;
}

void SearchHistoryWindow::search() {
  typing_pause_.Stop();
  if (running_) *running_ = true;  // its result is not wanted any more
  // Only the window's share of the flag goes here. The worker keeps its own, so it can still read
  // the cancellation.
  running_.reset();
  const std::string query = search_query(query_ctrl->GetValue().utf8_string());
  // A blank query starts no worker: the old search is already cancelled, and the list and the
  // status are emptied.
  if (query.empty()) {
    hits_.clear();
    results->clear();
    status->SetLabel(wxString());
    return;
  }
  status->SetLabel(SEARCHING_TEXT);
  status->GetParent()->Layout();
  // Each search needs a new flag. Clearing the old one for reuse would bring the cancelled search
  // back to life.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  running_ = cancel;
  // The flag is the guard: it is set, on the GUI thread, by a newer search
  // and by the window's end, so a result that finds it clear finds the
  // window too. (No weak reference is made or copied off the GUI thread.)
  common::start_worker(
      [window = this, home = home_, query, cancel] {
        // The worker uses its own copies of the folder and the query, so it reads no member of the
        // window.
        HistorySearch found = search_history(home, query, SEARCH_HISTORY_LIMIT, *cancel);
        if (found.cancelled || !wxTheApp) return;
        wxTheApp->CallAfter([window, cancel, found = std::move(found)]() mutable {
          // Checked again on the GUI thread, because a newer search may have begun after this
          // result was queued.
          if (!*cancel) window->show_results(std::move(found));
        });
      },
      [cancel] { *cancel = true; });
}

void SearchHistoryWindow::show_results(HistorySearch found) {
  // From here searching() is false. The flag dropped is this result's own, as a newer search would
  // have set it and kept the result out.
  running_.reset();
  hits_ = std::move(found.hits);
  std::vector<ReportRow> rows;
  rows.reserve(hits_.size() + 1);
  for (const auto& hit : hits_) {
    const std::string time = hit.shown.time.empty() ? history_day_heading(hit.date) : hit.shown.time;
    rows.push_back({{from_utf8(transfer::shown_name(hit.contact)), from_utf8(time),
                     from_utf8(transfer::shown_name(hit.shown.sender) + ": " + shown_message_text(hit.shown.text))},
                    std::nullopt});
  }
  // This row must stay last: its index equals hits_.size(), which open_result() ignores, and the
  // hits before it keep their indexes.
  if (found.more) rows.push_back({{wxString(), wxString(), from_utf8(more_history_found_text(SEARCH_HISTORY_LIMIT))}, std::nullopt});
  results->set_rows(std::move(rows));
  const wxString said = hits_.empty() ? wxString(FIND_NO_MATCH_TEXT) : from_utf8(history_found_text(hits_.size(), found.more));
  status->SetLabel(said);
  status->GetParent()->Layout();
  announcer->say(said);
}

void SearchHistoryWindow::open_result(std::size_t row) {
  if (row >= hits_.size()) return;
  // A copy, so the hit stays valid even if hits_ is replaced while the other window opens.
  const HistoryHit hit = hits_[row];
  // The history window gets this window's parent as its owner, so closing the search does not take
  // it along.
  HistoryWindow* history = show_history(GetParent(), home_, hit.contact);
  history->select_entry(hit.date, hit.entry);
}

void SearchHistoryWindow::on_key(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) {
    Close();
    return;
  }
  // Without Skip() the other keys would not reach the focused control, and nothing could be typed
  // in the field.
  event.Skip();
}

SearchHistoryWindow* show_search_history(wxWindow* owner, const std::filesystem::path& home) {
  SearchHistoryWindow* window = nullptr;
  // A closed window can remain among the children until it is really deleted, so one being deleted
  // is passed over. With no owner a new window is made each time.
  if (owner)
    for (wxWindow* child : owner->GetChildren())
      if (auto* search = dynamic_cast<SearchHistoryWindow*>(child); search && !search->IsBeingDeleted()) window = search;
  if (!window) window = new SearchHistoryWindow(owner, home);
  window->Show();
  window->Raise();
  window->query_ctrl->SetFocus();
  window->query_ctrl->SelectAll();
  return window;
}

}  // namespace zelvo::ui
