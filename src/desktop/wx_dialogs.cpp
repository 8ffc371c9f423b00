#include "desktop/wx_dialogs.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/choicdlg.h>
#include <wx/progdlg.h>
#include <wx/textdlg.h>
#include <wx/weakref.h>

#include "desktop/chooser_rules.h"
#include "ui/accessibility.h"
#include "ui/mnemonics.h"

#ifdef __WXGTK__
#include <dlfcn.h>
#elif defined(__WXMSW__)
#include <cwchar>
#include <vector>

#include <wx/msw/wrapwin.h>
#include <wx/msw/private.h>  // wxFindWinFromHandle
#endif

namespace zelvo::desktop {

namespace {

void cancel_dialog(wxDialog& dialog) {
  if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
}

#ifdef __WXMSW__
// Ends the system's own dialogs that this thread shows (a message box, the
// file chooser): its shown windows of the dialog class that the toolkit did
// not make. One with a Cancel button is cancelled as its button would; a
// box without one (OK, Yes/No) ends with the cancel result as well.
void end_native_dialogs() {
  std::vector<HWND> dialogs;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND hwnd, LPARAM found) -> BOOL {
        wchar_t name[16] = {};
        if (::IsWindowVisible(hwnd) && ::GetClassNameW(hwnd, name, 16) > 0 && std::wcscmp(name, L"#32770") == 0 &&
            !wxFindWinFromHandle(hwnd))
          reinterpret_cast<std::vector<HWND>*>(found)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&dialogs));
  for (HWND hwnd : dialogs) {
    if (HWND cancel = ::GetDlgItem(hwnd, IDCANCEL); cancel && ::IsWindowEnabled(cancel))
      ::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
    else
      ::EndDialog(hwnd, IDCANCEL);
  }
}
#endif

// Ends a native message box from outside (a session ending). The box runs
// its own toolkit loop, which EndModal cannot reach.
void cancel_native_box(wxMessageDialog& box) {
#ifdef __WXGTK__
  // GTK is already loaded with the toolkit; its two functions are looked up
  // at run time, so no GTK development files are needed.
  using response_fn = void (*)(void*, int);
  using hide_fn = void (*)(void*);
  static const auto response = reinterpret_cast<response_fn>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
  static const auto hide = reinterpret_cast<hide_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_hide"));
  constexpr int GTK_RESPONSE_DELETE_EVENT = -4;  // what closing the box by its frame gives
  void* widget = box.GetHandle();
  if (!widget) return;
  // Off the screen at once, not only when its loop has unwound.
  if (hide) hide(widget);
  if (response) response(widget, GTK_RESPONSE_DELETE_EVENT);
#elif defined(__WXMSW__)
  // The toolkit keeps the box's handle only while it sets the box up.
  (void)box;
  end_native_dialogs();
#else
  (void)box;
#endif
}

// Ends the file chooser from outside: on Windows it is the system's own
// dialog, with a loop of its own as a message box has.
void cancel_chooser(wxFileDialog& chooser) {
#ifdef __WXMSW__
  (void)chooser;
  end_native_dialogs();
#else
  cancel_dialog(chooser);
#endif
}

// wxProgressDialog reports its Cancel button only through the value of its
// next Update; the button and the close box are watched here as well, so a
// cancel is noticed at once, also when no update comes.
class WxProgressDialog : public app::ProgressDialog {
 public:
  WxProgressDialog(const wxString& title, const wxString& message, int maximum, wxWindow* parent, int style,
                   std::function<void()> on_cancel)
      : on_cancel_(std::move(on_cancel)) {
    auto* dialog = new wxProgressDialog(title, message, maximum, parent, style);
    dialog_ = dialog;
    dialog->Bind(wxEVT_BUTTON, [cancel = on_cancel_](wxCommandEvent& event) {
      event.Skip();
      if (event.GetId() == wxID_CANCEL) cancel();
    });
    dialog->Bind(wxEVT_CLOSE_WINDOW, [cancel = on_cancel_](wxCloseEvent& event) {
      event.Skip();
      cancel();
    });
  }
  ~WxProgressDialog() override {
    if (dialog_) dialog_->Destroy();
  }

  void update(int value, const wxString& message) override {
    if (dialog_ && !dialog_->Update(value, message)) on_cancel_();
  }

 private:
  std::function<void()> on_cancel_;
  wxWeakRef<wxProgressDialog> dialog_;
};

class WxDialogs : public app::Dialogs {
 protected:
  // As wxMessageBox, with the box kept at hand so a session ending can close it.
  int do_message_box(const wxString& text, const wxString& title, long style, wxWindow* parent) override {
    if (!(style & wxICON_NONE) && !(style & wxICON_MASK)) style |= (style & wxYES) ? wxICON_QUESTION : wxICON_INFORMATION;
    ui::announce_boxes_by_title();
    wxMessageDialog box(parent, text, title, style);
    set_closer([&box] { cancel_native_box(box); });
    switch (box.ShowModal()) {
      case wxID_OK:
        return wxOK;
      case wxID_YES:
        return wxYES;
      case wxID_NO:
        return wxNO;
      case wxID_HELP:
        return wxHELP;
      default:
        return wxCANCEL;
    }
  }

  wxArrayString do_choose_files(wxWindow* parent, const wxString& title, const wxString& wildcard, long style,
                                const wxString& default_dir) override {
#ifdef _WIN32
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    const wxString native = wxString::FromUTF8(native_wildcard(wildcard.utf8_string(), windows));
    wxFileDialog chooser(parent, title, default_dir, wxEmptyString, native, style);
    set_closer([&chooser] { cancel_chooser(chooser); });
    wxArrayString paths;
    if (chooser.ShowModal() != wxID_OK) return paths;
    if (style & wxFD_MULTIPLE) {
      chooser.GetPaths(paths);
    } else {
      paths.Add(chooser.GetPath());
    }
    return paths;
  }

  std::optional<wxString> do_text_entry(wxWindow* parent, const wxString& message, const wxString& caption,
                                        const wxString& default_value) override {
    wxTextEntryDialog entry(parent, message, caption, default_value);
    // Read like the program's own dialogs: a dialog whose prompt labels the field.
    ui::enable_box_mnemonics(&entry);
    set_closer([&entry] { cancel_dialog(entry); });
    if (entry.ShowModal() != wxID_OK) return std::nullopt;
    return entry.GetValue();
  }

  std::optional<std::size_t> do_single_choice(wxWindow* parent, const wxString& message, const wxString& caption,
                                              const wxArrayString& choices) override {
    wxSingleChoiceDialog question(parent, message, caption, choices);
    set_closer([&question] { cancel_dialog(question); });
    if (question.ShowModal() != wxID_OK) return std::nullopt;
    const int chosen = question.GetSelection();
    if (chosen < 0) return std::nullopt;
    return static_cast<std::size_t>(chosen);
  }

  int do_show_modal(wxDialog& dialog) override {
    set_closer([&dialog] { cancel_dialog(dialog); });
    return dialog.ShowModal();
  }

  std::unique_ptr<app::ProgressDialog> do_open_progress(const wxString& title, const wxString& message,
                                                        int maximum, wxWindow* parent, int style,
                                                        std::function<void()> on_cancel) override {
    return std::make_unique<WxProgressDialog>(title, message, maximum, parent, style, std::move(on_cancel));
  }
};

}  // namespace

std::unique_ptr<app::Dialogs> make_wx_dialogs() { return std::make_unique<WxDialogs>(); }

}  // namespace zelvo::desktop
