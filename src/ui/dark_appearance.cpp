/*
 * Paints a window and its controls dark when the desktop theme is dark, and otherwise leaves it
 * alone. apply_dark_appearance() does the title bar and the window's own background, then
 * recolour() walks the child tree, sorts each control into a kind and applies what
 * dark_treatment() returns. The theme comes from desktop_theme(), which prefers a replacement over
 * the system's.
 */
#include "ui/dark_appearance.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/colour.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "platform/dark_mode.h"
#include "ui/dark_appearance_rules.h"
#include "ui/report_list.h"

namespace zelvo::ui {

namespace {

class SystemDesktopTheme : public DesktopTheme {
 public:
  bool is_dark() override { return platform::is_windows_dark_mode(); }
  void enable_dark_title_bar(wxTopLevelWindow& window) override {
    platform::WxMswDarkMode::instance().enable(window.GetHandle());
  }
};

// Not owned: a replacement has to outlive its use here, or be taken out with nullptr before it is
// destroyed.
DesktopTheme* replaced_theme = nullptr;

DesktopTheme& desktop_theme() {
  static SystemDesktopTheme system;
  return replaced_theme ? *replaced_theme : system;
}

const wxColour& dark_background() {
  static const wxColour colour(DARK_BACKGROUND_GREY, DARK_BACKGROUND_GREY, DARK_BACKGROUND_GREY);
  return colour;
}

ControlKind kind_of(wxWindow* control) {
  // ReportList first: on Windows it is a list control, which has no label.
  if (dynamic_cast<ReportList*>(control)) return ControlKind::list;
  if (dynamic_cast<wxStaticBox*>(control)) return ControlKind::static_box;
  if (dynamic_cast<wxTextCtrl*>(control)) return ControlKind::field;
  if (dynamic_cast<wxChoice*>(control)) return ControlKind::choice;
  if (dynamic_cast<wxButton*>(control)) return ControlKind::button;
  if (dynamic_cast<wxCheckBox*>(control)) return ControlKind::check_box;
  if (dynamic_cast<wxStaticText*>(control)) return ControlKind::label;
  if (dynamic_cast<wxPanel*>(control)) return ControlKind::panel;
  return ControlKind::other;
}

void recolour(wxWindow* parent, std::string_view window_class) {
  for (wxWindow* control : parent->GetChildren()) {
    // A top-level child, such as a dialog owned by this window, is skipped with all its controls,
    // since window_class names the outer window and its exceptions would be looked up wrongly.
    if (control->IsTopLevel()) continue;
    const ControlKind kind = kind_of(control);
    const bool labelled = kind == ControlKind::static_box || kind == ControlKind::button ||
                          kind == ControlKind::check_box || kind == ControlKind::label;
    // The label keeps its mnemonic "&", which the exceptions in the rules are matched with. The
    // other kinds pass an empty label.
    const std::string label = labelled ? control->GetLabel().utf8_string() : std::string();
    switch (dark_treatment(window_class, kind, label)) {
      case DarkTreatment::none:
        break;
      case DarkTreatment::background:
        control->SetBackgroundColour(dark_background());
        break;
      case DarkTreatment::text:
        control->SetForegroundColour(*wxWHITE);
        break;
      case DarkTreatment::background_and_text:
        control->SetBackgroundColour(dark_background());
        control->SetForegroundColour(*wxWHITE);
        break;
    }
    // Runs after every treatment, none included, so controls inside an uncoloured container are
    // still reached.
    recolour(control, window_class);
  }
}

}  // namespace

void set_desktop_theme(DesktopTheme* theme) { replaced_theme = theme; }

void apply_dark_appearance(wxTopLevelWindow& window, std::string_view window_class) {
  DesktopTheme& theme = desktop_theme();
  if (!theme.is_dark()) return;
  theme.enable_dark_title_bar(window);
  window.SetBackgroundColour(dark_background());
  recolour(&window, window_class);
}

}  // namespace zelvo::ui
