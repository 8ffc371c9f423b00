#include "ui/history/history_window.h"

#include <algorithm>
#include <utility>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "transfer/transfer_texts.h"
#include "ui/accessibility.h"
#include "ui/announcer.h"
#include "ui/chat/chat_dialog.h"
#include "ui/chat/chat_rules.h"
#include "ui/dark_appearance.h"
#include "ui/main/contact_rules.h"
#include "ui/mnemonics.h"
#include "ui/selected_row_text.h"
#include "ui/window_size.h"

namespace zelvo::ui {

namespace {

wxString from_utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// Rows read when the window opens, and each time the user comes near the
// oldest row read: enough to fill the list and move on a page or two.
constexpr std::size_t PAGE_ROWS = 200;
// How near the top a selected row must be for the next days to be read.
constexpr std::size_t NEAR_TOP_ROWS = 10;

}  // namespace

HistoryWindow::HistoryWindow(wxWindow* parent, const std::filesystem::path& home, const std::string& contact_)
    : ShownAsWanted(parent, wxID_ANY, "History with " + from_utf8(transfer::shown_name(contact_)), wxDefaultPosition,
                    wxSize(450, 450), READABLE_WINDOW_STYLE),
      contact(contact_),
      reader_(home, contact_) {
  build_controls();
  Bind(wxEVT_CHAR_HOOK, &HistoryWindow::on_key, this);
  // Nothing to keep: a closed history is read again when next opened.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
  btn_close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  find_ctrl->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { find(FindWay::newest); });
  list->on_key([this](const wxKeyEvent& key) { return on_list_key(key); });
  list->on_selection_changed([this] { selection_changed(); });
  // The wheel near the top reads older days too, once the list has moved.
  list->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& event) {
    event.Skip();
    if (event.GetWheelRotation() <= 0 || reader_.all_read()) return;
    CallAfter([self = wxWeakRef<HistoryWindow>(this)] {
      if (self && !self->IsBeingDeleted()) self->read_older_in_view();
    });
  });

  if (reader_.dates().empty()) {
    list->set_rows({ReportRow{{wxString(), from_utf8(no_history_text(transfer::shown_name(contact))), wxString()},
                              std::nullopt}});
  } else {
    read_older();
  }
  if (list->item_count() > 0) select(list->item_count() - 1);
  enable_box_mnemonics(this);
  apply_dark_appearance(*this, "HistoryWindow");
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::build_controls() {
  auto* panel = new wxPanel(this);
  auto* layout = new wxBoxSizer(wxVERTICAL);

  list = new ReportList(panel, wxID_ANY, "history");
  list->add_column("Sender", 80);
  list->add_column("Message", 160);
  list->add_column("Time", 180);
  set_accessible_name(list, "History");
  layout->Add(list, 1, wxEXPAND | wxALL, 5);
  layout->Add(new wxStaticText(panel, wxID_ANY, "Se&lected row:"), 0, wxLEFT | wxRIGHT, 5);
  // The field follows the selection through selection_changed().
  selected_field = make_selected_row_text(panel, list);
  layout->Add(selected_field, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

  btn_close = new wxButton(panel, wxID_CLOSE, "&Close");
  layout->Add(btn_close, 0, wxALIGN_RIGHT | wxALL, 5);

  // Above the list, hidden until Ctrl+F, reached by Tab last; as in the
  // chat window.
  find_row_ = FindRow::add(panel, layout, 0);
  find_ctrl = find_row_.field;
  find_status = find_row_.status;

  announcer = std::make_unique<Announcer>(panel);  // the label of no control
  panel->SetSizer(layout);
  auto* window_sizer = new wxBoxSizer(wxVERTICAL);
  window_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(window_sizer);
  open_showing_all(*this, *panel, GetSize(), Placement::as_placed);
  Layout();
  place_beside_parent(*this);
}

HistoryWindow::RowPlace HistoryWindow::place_of(std::size_t row) const {
  // day_top_ falls from the newest day (at the bottom) to the oldest.
  std::size_t low = 0, high = day_top_.size();
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (day_top_[mid] > row) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return {low, row - day_top_.at(low)};
}

ReportRow HistoryWindow::make_row(std::size_t row) const {
  const auto [index, offset] = place_of(row);
  const HistoryDay& day = reader_.day(index);
  if (offset == 0) return {{wxString(), from_utf8(history_day_heading(day.date)), wxString()}, std::nullopt};
  if (day.error)
    return {{from_utf8(std::string(SYSTEM_SENDER)), from_utf8(history_unreadable_text(day.date, *day.error)),
             wxString()},
            *wxRED};
  const HistoryEntry entry = day.entry(offset - 1);
  // The cell gives the time of day under its day's row; the whole time is
  // said after the cells and shown in the selected row's field.
  return {{from_utf8(transfer::shown_name(entry.sender)), from_utf8(shown_message_text(entry.text)),
           from_utf8(history_time_cell(entry.time, history_day_heading(day.date)))},
          std::nullopt,
          wxString(),
          {{}, {}, from_utf8(entry.time)}};
}

std::string HistoryWindow::lowered_row(std::size_t row) const {
  if (day_rows_.empty()) return lower_text(no_history_text(transfer::shown_name(contact)));
  const auto [index, offset] = place_of(row);
  const HistoryDay& day = reader_.day(index);
  if (offset == 0) return lower_text(history_day_heading(day.date));
  if (day.error) return lower_text(std::string(SYSTEM_SENDER) + "\n" + history_unreadable_text(day.date, *day.error));
  const HistoryEntry entry = day.entry(offset - 1);
  return lower_text(transfer::shown_name(entry.sender) + "\n" + shown_message_text(entry.text));
}

bool HistoryWindow::read_older() {
  if (reader_.all_read()) return false;
  std::size_t rows = 0;
  while (rows < PAGE_ROWS) {
    const HistoryDay* day = reader_.read_older_day();
    if (!day) break;
    day_rows_.push_back(1 + (day->error ? 1 : day->entry_count()));
    rows += day_rows_.back();
  }
  // The oldest day read goes on top.
  day_top_.assign(day_rows_.size(), 0);
  std::size_t top = 0;
  for (std::size_t day = day_rows_.size(); day-- > 0;) {
    day_top_[day] = top;
    top += day_rows_[day];
  }
  show_rows(rows);
  return true;
}

void HistoryWindow::read_older_in_view() {
  const auto top = list->top_row();
  if (!top || *top >= NEAR_TOP_ROWS) return;
  const std::size_t before = list->item_count();
  if (!read_older()) return;
  // The rows the user was looking at stay in view, the older ones above.
  list->show_row(*top + list->item_count() - before);
}

void HistoryWindow::show_rows(std::size_t shift) {
  const auto selected = list->first_selected();
  const std::size_t count = day_top_.empty() ? 0 : day_top_.front() + day_rows_.front();
  list->set_row_source(count, [this](std::size_t row) { return make_row(row); });
  if (selected) select(*selected + shift);
}

void HistoryWindow::select(std::size_t row) {
  list->select_row(row);
  selected_field->ChangeValue(selected_row_text(*list));
}

void HistoryWindow::selection_changed() {
  selected_field->ChangeValue(selected_row_text(*list));
  const auto selected = list->first_selected();
  if (!selected || *selected >= NEAR_TOP_ROWS || reader_.all_read()) return;
  // Not inside the list's own selection handling.
  CallAfter([self = wxWeakRef<HistoryWindow>(this)] {
    if (self && !self->IsBeingDeleted()) self->read_older();
  });
}

bool HistoryWindow::on_list_key(const wxKeyEvent& key) {
  const int code = key.GetKeyCode();
  const auto selected = list->first_selected();
  const bool near_top = !selected || *selected < NEAR_TOP_ROWS;
  if (code == WXK_HOME || code == WXK_NUMPAD_HOME) {
    // The oldest row: every day is read first.
    while (read_older()) {
    }
  } else if ((code == WXK_UP || code == WXK_NUMPAD_UP || code == WXK_PAGEUP || code == WXK_NUMPAD_PAGEUP) &&
             near_top) {
    read_older();
  }
  return false;  // the list moves as ever
}

bool HistoryWindow::select_entry(const std::string& date, std::size_t entry) {
  const auto& dates = reader_.dates();
  const auto found = std::find(dates.begin(), dates.end(), date);
  if (found == dates.end()) return false;
  const auto index = static_cast<std::size_t>(found - dates.begin());
  while (reader_.days_read() <= index && read_older()) {
  }
  const HistoryDay& day = reader_.day(index);
  if (day.error || entry >= day.entry_count()) return false;
  select(day_top_[index] + 1 + entry);
  return true;
}

wxString HistoryWindow::row_line(std::size_t row) const {
  return from_utf8(recent_row_line(list->cell_text(row, 0).utf8_string(), list->cell_text(row, 1).utf8_string(),
                                   list->cell_text(row, 2).utf8_string()));
}

void HistoryWindow::on_key(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const int modifiers = event.GetModifiers();
  if (key == WXK_ESCAPE) {
    if (find_shown() && wxWindow::FindFocus() == find_ctrl) {
      close_find();
      return;
    }
    Close();
    return;
  }
  if (modifiers == wxMOD_CONTROL && key == 'F') {
    open_find();
    return;
  }
  if (key == WXK_F3 && find_shown() && (modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT)) {
    find(modifiers == wxMOD_SHIFT ? FindWay::newer : FindWay::older);
    return;
  }
  event.Skip();
}

bool HistoryWindow::find_shown() const { return find_row_.shown(); }

void HistoryWindow::open_find() { find_row_.open(); }

void HistoryWindow::close_find() { find_row_.close(list); }

void HistoryWindow::find(FindWay way) {
  const auto show_status = [this](const wxString& text) { return find_row_.set_status(text); };
  const std::string query = lower_text(find_ctrl->GetValue().utf8_string());
  if (query.empty()) {
    show_status(wxString());
    return;
  }
  std::optional<std::size_t> selected = list->first_selected();
  FindResult found;
  for (;;) {
    found = find_row(
        list->item_count(), [&](std::size_t row) { return lowered_row(row).find(query) != std::string::npos; },
        way == FindWay::newest ? std::nullopt : selected, way);
    // A search that would go round, or finds nothing, first reads the
    // older days: the rows read so far are the newest.
    if ((found.row && !found.wrapped) || reader_.all_read()) break;
    const std::size_t before = list->item_count();
    read_older();
    if (selected) *selected += list->item_count() - before;
  }
  if (!found.row) {
    if (show_status(FIND_NO_MATCH_TEXT) || way != FindWay::newest) announcer->say(FIND_NO_MATCH_TEXT);
    return;
  }
  show_status(wxString());
  select(*found.row);
  if (found.wrapped) {
    announcer->say(FIND_WRAPPED_LINE);
  } else if (way != FindWay::newest || selected != found.row) {
    announcer->say(row_line(*found.row));
  }
}

HistoryWindow* show_history(wxWindow* owner, const std::filesystem::path& home, const std::string& contact) {
  HistoryWindow* window = nullptr;
  if (owner)
    for (wxWindow* child : owner->GetChildren())
      if (auto* history = dynamic_cast<HistoryWindow*>(child);
          history && history->contact == contact && !history->IsBeingDeleted())
        window = history;
  if (!window) window = new HistoryWindow(owner, home, contact);
  window->Show();
  window->Raise();
  window->list->SetFocus();
  return window;
}

}  // namespace zelvo::ui
