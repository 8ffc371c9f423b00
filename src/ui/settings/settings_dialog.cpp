/*
 * Lets the user pick a sound pack in a modal dialog and stores the pick in the application's user
 * config. The constructor fills the choice from a folder scan and the config, the button handler
 * ends the dialog with the pressed button's id, and apply_settings then reads the choice from the
 * closed dialog, which still exists as its local variable.
 */
#include "ui/settings/settings_dialog.h"

#include <filesystem>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "app/client_app.h"
#include "app/dialogs.h"
#include "settings/diagnostic.h"
#include "ui/accessibility.h"
#include "ui/dark_appearance.h"
#include "ui/dialog_keys.h"
#include "ui/mnemonics.h"
#include "ui/settings/settings_rules.h"
#include "ui/window_size.h"

namespace zelvo::ui {

namespace {

constexpr const char* SETTINGS_SAVED_TEXT = "Settings have been applied.";
constexpr const char* SETTINGS_SAVED_TITLE = "Settings Saved";

std::filesystem::path sounds_dir() {
  // When the working directory cannot be read, current_path returns an empty path and the result
  // is the relative path "sounds".
  std::error_code ignored;
  return std::filesystem::current_path(ignored) / "sounds";
}

}  // namespace

SettingsDialog::SettingsDialog(wxWindow* parent, const nlohmann::json& config_)
    : wxDialog(parent, wxID_ANY, "Settings", wxDefaultPosition, wxSize(300, 150)), config(config_) {
  std::string scan_error;
  const std::vector<std::string> packs = sound_pack_list(sounds_dir(), scan_error);
  if (!scan_error.empty()) settings::print_diagnostic(scan_error);

  auto* panel = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);

  auto* pack_box = new wxStaticBoxSizer(wxVERTICAL, panel, "&Sound Pack");
  wxArrayString entries;
  for (const auto& pack : packs) entries.Add(wxString::FromUTF8(pack));
  choice = new wxChoice(pack_box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize, entries);
  // The index counts in packs; it fits the choice because the entries were added in the same
  // order.
  choice->SetSelection(static_cast<int>(preselected_sound_pack(packs, config)));
  pack_box->Add(choice, 0, wxEXPAND | wxALL, 5);
  sizer->Add(pack_box, 0, wxEXPAND | wxALL, 5);

  auto* buttons = new wxStdDialogButtonSizer();
  auto* apply = new wxButton(panel, wxID_OK, "&Apply");
  apply->SetDefault();
  buttons->AddButton(apply);
  buttons->AddButton(new wxButton(panel, wxID_CANCEL));
  buttons->Realize();
  sizer->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);

  panel->SetSizer(sizer);
  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);
  // Comes after the sizers are set, because the panel's best size is worked out from them. The
  // size given to the constructor is a minimum that grows to fit.
  open_showing_all(*this, *panel, GetSize());
  Layout();

  Bind(wxEVT_BUTTON, &SettingsDialog::on_button, this, wxID_OK);
  Bind(wxEVT_BUTTON, &SettingsDialog::on_button, this, wxID_CANCEL);

  enter_in_choice_applies(*this);
  set_accessible_name(choice, "Sound Pack");
  enable_box_mnemonics(this);
  apply_dark_appearance(*this, "SettingsDialog");
}

void SettingsDialog::on_button(wxCommandEvent& event) { app::end_dialog(*this, event.GetId()); }

void apply_settings(wxWindow* parent) {
  auto& app = wxGetApp();
  SettingsDialog dialog(parent, app.user_config);
  const app::ModalGuard guard(app.dialogs(), parent);
  const int result = app.dialogs().show_modal(dialog);
  // Cancel, or a guard no longer alive, leaves here before the config is touched.
  if (!guard.alive() || result != wxID_OK) return;
  // Stored by name rather than index, so added folders do not shift it: with "Zed" and "default"
  // listed, the second entry stores "default".
  app.user_config["soundpack"] = dialog.choice->GetStringSelection().utf8_string();
  app.save_user_config();
  app.dialogs().message_box(SETTINGS_SAVED_TEXT, SETTINGS_SAVED_TITLE, wxOK | wxICON_INFORMATION);
}

}  // namespace zelvo::ui
