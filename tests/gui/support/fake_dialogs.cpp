#include "gui/support/fake_dialogs.h"

#include <wx/msgdlg.h>

namespace zelvo::test {

void FakeDialogs::reset() {
  boxes.clear();
  box_answers.clear();
  on_box = nullptr;
  file_choosers.clear();
  file_answers.clear();
  text_entries.clear();
  text_answers.clear();
  modals.clear();
  modal_script.clear();
}

int FakeDialogs::message_box(const wxString& text, const wxString& title, long style, wxWindow* parent) {
  MessageBoxCall call{text.utf8_string(), title.utf8_string(), style, parent};
  boxes.push_back(call);
  if (on_box) on_box(call);
  if (!box_answers.empty()) {
    int answer = box_answers.front();
    box_answers.pop_front();
    return answer;
  }
  return (style & wxYES_NO) ? wxYES : wxOK;
}

wxArrayString FakeDialogs::choose_files(wxWindow* parent, const wxString& title, const wxString& wildcard,
                                        long style, const wxString& default_dir) {
  file_choosers.push_back(
      {parent, title.utf8_string(), wildcard.utf8_string(), style, default_dir.utf8_string()});
  if (file_answers.empty()) return {};
  wxArrayString answer = file_answers.front();
  file_answers.pop_front();
  return answer;
}

std::optional<wxString> FakeDialogs::text_entry(wxWindow* parent, const wxString& message,
                                                const wxString& caption, const wxString& default_value) {
  text_entries.push_back({parent, message.utf8_string(), caption.utf8_string(), default_value.utf8_string()});
  if (text_answers.empty()) return std::nullopt;
  auto answer = text_answers.front();
  text_answers.pop_front();
  return answer;
}

int FakeDialogs::show_modal(wxDialog& dialog) {
  const wxClassInfo* info = dialog.GetClassInfo();
  modals.push_back({dialog.GetTitle().utf8_string(), info ? wxString(info->GetClassName()).utf8_string() : ""});
  if (modal_script.empty()) return wxID_CANCEL;
  auto step = std::move(modal_script.front());
  modal_script.pop_front();
  return step(dialog);
}

}  // namespace zelvo::test
