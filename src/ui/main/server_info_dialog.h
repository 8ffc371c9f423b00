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

 private:
  // Once on screen: taller by what the list lacks to show every row.
  void grow_to_show_rows(int row_count);
};

}  // namespace zelvo::ui
