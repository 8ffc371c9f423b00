#pragma once
// ServerInfoDialog: "Server Information", one row per property and value in
// the given order. Created for one use by MainFrame::on_server_info_response.
#include <utility>
#include <vector>

#include <wx/dialog.h>

namespace zelvo::ui {

class ReportList;

class ServerInfoDialog : public wxDialog {
 public:
  ServerInfoDialog(wxWindow* parent, const std::vector<std::pair<wxString, wxString>>& info);

  ReportList* lv = nullptr;

  void on_key(wxKeyEvent& event);
};

}  // namespace zelvo::ui
