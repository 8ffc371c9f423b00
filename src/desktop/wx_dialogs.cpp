#include "desktop/wx_dialogs.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

namespace zelvo::desktop {

namespace {

class WxDialogs : public app::Dialogs {
 public:
  int message_box(const wxString& text, const wxString& title, long style, wxWindow* parent) override {
    return wxMessageBox(text, title, style, parent);
  }

  wxArrayString choose_files(wxWindow* parent, const wxString& title, const wxString& wildcard, long style,
                             const wxString& default_dir) override {
    wxFileDialog chooser(parent, title, default_dir, wxEmptyString, wildcard, style);
    wxArrayString paths;
    if (chooser.ShowModal() != wxID_OK) return paths;
    if (style & wxFD_MULTIPLE) {
      chooser.GetPaths(paths);
    } else {
      paths.Add(chooser.GetPath());
    }
    return paths;
  }

  std::optional<wxString> text_entry(wxWindow* parent, const wxString& message, const wxString& caption,
                                     const wxString& default_value) override {
    wxTextEntryDialog entry(parent, message, caption, default_value);
    if (entry.ShowModal() != wxID_OK) return std::nullopt;
    return entry.GetValue();
  }

  int show_modal(wxDialog& dialog) override { return dialog.ShowModal(); }
};

}  // namespace

std::unique_ptr<app::Dialogs> make_wx_dialogs() { return std::make_unique<WxDialogs>(); }

}  // namespace zelvo::desktop
