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
  lv->set_rows(std::move(rows));
  sizer->Add(lv, 1, wxEXPAND | wxALL, 5);
  sizer->Add(make_selected_row_text(panel, lv), 0, wxEXPAND | wxLEFT | wxRIGHT, 5);

  auto* close = new wxButton(panel, wxID_OK, "&Close");
  sizer->Add(close, 0, wxALIGN_CENTER | wxALL, 5);
  panel->SetSizer(sizer);
  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);

  open_showing_all(*this, *panel, GetSize());

  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { app::end_dialog(*this, wxID_OK); });
  Bind(wxEVT_CHAR_HOOK, &ServerInfoDialog::on_key, this);
  // The focus goes straight into the list; the window is still announced
  // as a dialog with its title.
  announce_as_dialog(this);
  apply_dark_appearance(*this, "ServerInfoDialog");
}

void ServerInfoDialog::on_key(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
    app::end_dialog(*this, wxID_CANCEL);
    return;
  }
  event.Skip();
}

}  // namespace zelvo::ui
