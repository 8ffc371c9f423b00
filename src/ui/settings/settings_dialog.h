#pragma once
// SettingsDialog: "Settings", the choice of the sound pack the cues play
// from. Created for one use by MainFrame::on_settings (apply_settings), which
// reads `choice` after it closes.
#include <nlohmann/json.hpp>
#include <wx/dialog.h>

class wxChoice;

namespace zelvo::ui {

class SettingsDialog : public wxDialog {
 public:
  // Lists the packs under "sounds" in the working directory and selects the
  // one `config` names.
  SettingsDialog(wxWindow* parent, const nlohmann::json& config);

  const nlohmann::json& config;  // the application's user_config, read only
  wxChoice* choice = nullptr;    // the packs; some entry is always selected

 private:
  void on_button(wxCommandEvent& event);
};

// The Settings button of `parent` (the main window): the dialog, then on
// Apply the chosen pack stored and saved and the confirmation box.
void apply_settings(wxWindow* parent);

}  // namespace zelvo::ui
