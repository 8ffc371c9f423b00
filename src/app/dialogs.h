#pragma once
// The boxes and dialogs every window shows, behind one interface owned by the
// application object: the wx implementation in production (desktop/wx_dialogs.h),
// a recording fake in the GUI tests, so a test never blocks in a modal loop.
#include <optional>

#include <wx/arrstr.h>
#include <wx/defs.h>
#include <wx/dialog.h>
#include <wx/string.h>

class wxWindow;

namespace zelvo::app {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A modal message box exactly as wxMessageBox shows it. `style` takes the
  // wxMessageBox flags (wxOK, wxYES_NO, wxICON_ERROR, wxICON_INFORMATION,
  // wxICON_QUESTION, wxSTAY_ON_TOP...). Returns the button pressed: wxOK,
  // wxYES, wxNO or wxCANCEL.
  virtual int message_box(const wxString& text, const wxString& title, long style = wxOK | wxCENTRE,
                          wxWindow* parent = nullptr) = 0;

  // A file chooser (wxFileDialog). Returns the chosen paths in the order the
  // chooser gives them; empty when the user cancelled.
  virtual wxArrayString choose_files(wxWindow* parent, const wxString& title, const wxString& wildcard,
                                     long style, const wxString& default_dir = wxString()) = 0;

  // A text-entry dialog (wxTextEntryDialog). Returns the text as entered, or
  // nullopt when the user cancelled.
  virtual std::optional<wxString> text_entry(wxWindow* parent, const wxString& message,
                                             const wxString& caption,
                                             const wxString& default_value = wxString()) = 0;

  // Shows one of the program's own dialogs modally and returns its result
  // (the ShowModal value: wxID_OK, wxID_CANCEL, wxID_ABORT...). The caller
  // still owns the dialog and reads its fields afterwards.
  virtual int show_modal(wxDialog& dialog) = 0;
};

// Ends one of the program's own dialogs with `result`: EndModal while it is
// shown modally, otherwise only the return code is set (a dialog driven by a
// test through show_modal). Dialog handlers use this instead of EndModal.
inline void end_dialog(wxDialog& dialog, int result) {
  if (dialog.IsModal()) {
    dialog.EndModal(result);
  } else {
    dialog.SetReturnCode(result);
  }
}

}  // namespace zelvo::app
