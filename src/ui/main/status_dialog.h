#pragma once
// StatusDialog: "Set Status", a preset or a custom text. Created for one
// use by MainFrame::on_set_status, which reads `choice` and `status_text`
// after it closes.
#include <wx/dialog.h>

class wxBoxSizer;
class wxChoice;
class wxPanel;
class wxStaticBoxSizer;
class wxTextCtrl;

namespace zelvo::ui {

class StatusDialog : public wxDialog {
 public:
  StatusDialog(wxWindow* parent, const wxString& current_status = "online");

  wxChoice* choice = nullptr;         // the presets, then "Custom..."
  wxTextCtrl* status_text = nullptr;  // the custom text
  wxPanel* panel = nullptr;
  wxBoxSizer* sizer = nullptr;
  wxStaticBoxSizer* custom_box = nullptr;  // holds status_text; hidden for a preset

  void _on_choice(wxCommandEvent& event);

 private:
  // Shows or hides the custom box and gives the dialog its height for that.
  void show_custom_box(bool shown);
  void on_button(wxCommandEvent& event);
};

}  // namespace zelvo::ui
