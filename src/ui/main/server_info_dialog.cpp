#include "ui/main/server_info_dialog.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "app/dialogs.h"
#include "ui/accessibility.h"
#include "ui/dark_appearance.h"
#include "ui/report_list.h"
#include "ui/selected_row_text.h"
#include "ui/window_size.h"

namespace zelvo::ui {

ServerInfoDialog::ServerInfoDialog(wxWindow* parent, const std::vector<std::pair<wxString, wxString>>& info)
    : wxDialog(parent, wxID_ANY, "Server Information", wxDefaultPosition, wxSize(400, 300),
               READABLE_WINDOW_STYLE) {
  // On a panel, as every window here: the panel gives the dialog's
  // background and keyboard traversal.
  auto* panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  lv = new ReportList(panel, wxID_ANY, "server_info");
  lv->add_column("Property", 180);
  lv->add_column("Value", 200);
  set_accessible_name(lv, "Server Information");
  std::vector<ReportRow> rows;
  rows.reserve(info.size());
  for (const auto& [property, value] : info) rows.push_back({{property, value}, std::nullopt});
  const int row_count = static_cast<int>(rows.size());
  lv->set_rows(std::move(rows));
  // Every row in view when the window opens (the server sends a handful):
  // the header and each row take a line of text and a little padding; the
  // rows as drawn are checked once the window is on screen.
  lv->SetMinSize(wxSize(-1, (row_count + 1) * (lv->GetCharHeight() + 6) + 4));
  sizer->Add(lv, 1, wxEXPAND | wxALL, 5);
  sizer->Add(make_selected_row_text(panel, lv), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

  auto* close = new wxButton(panel, wxID_OK, "&Close");
  sizer->Add(close, 0, wxALIGN_CENTER | wxALL, 5);
  panel->SetSizer(sizer);
  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);

  open_showing_all(*this, *panel, GetSize());

  Bind(wxEVT_SHOW, [this, row_count](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown() && row_count > 0) CallAfter([this, row_count] { grow_to_show_rows(row_count); });
  });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { app::end_dialog(*this, wxID_OK); });
  Bind(wxEVT_CHAR_HOOK, &ServerInfoDialog::on_key, this);
  // The focus goes straight into the list; the window is still announced
  // as a dialog with its title.
  announce_as_dialog(this);
  apply_dark_appearance(*this, "ServerInfoDialog");
}

void ServerInfoDialog::grow_to_show_rows(int row_count) {
  const wxRect last = lv->row_rect(static_cast<std::size_t>(row_count - 1));
  const int first_top = lv->row_rect(0).GetTop();
  const int row_height = lv->row_rect(0).GetHeight();
  if (row_height <= 0) return;
  // The last row's bottom, where the rows start and how tall each is.
  const int needed = first_top + row_count * row_height + 2;
  const int shown = lv->GetClientSize().y;
  if (last.GetHeight() > 0 && last.GetBottom() < shown && needed <= shown) return;
  const wxSize client = GetClientSize();
  SetClientSize(client.x, client.y + needed - shown);
  centre_on_parent(*this);
}

void ServerInfoDialog::on_key(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
    app::end_dialog(*this, wxID_CANCEL);
    return;
  }
  event.Skip();
}

}  // namespace zelvo::ui
