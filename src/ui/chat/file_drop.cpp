/*
 * Reads files from the clipboard, and files or text from a drop. ChatDrop offers one composite
 * holding both formats; OnData fills it, sees which one arrived and passes that to take, which
 * calls the matching callback.
 */
#include "ui/chat/file_drop.h"

#include <utility>

#include <wx/clipbrd.h>

namespace zelvo::ui {

wxArrayString files_on_clipboard() {
  // Closes the clipboard again on every return.
  wxClipboardLocker locked;
  if (!locked || !wxTheClipboard->IsSupported(wxDF_FILENAME)) return {};
  wxFileDataObject data;
  if (!wxTheClipboard->GetData(data)) return {};
  return data.GetFilenames();
}

ChatDrop::ChatDrop(std::function<void(const wxArrayString&)> take_files, std::function<void(const wxString&)> take_text)
    : take_files_(std::move(take_files)),
      take_text_(std::move(take_text)),
      files_(new wxFileDataObject),
      text_(new wxTextDataObject) {
  auto* both = new wxDataObjectComposite;
  both->Add(files_, true);
  both->Add(text_);
  // The target owns the composite and the composite owns its parts, so files_ and text_ stay valid
  // with the target and must not be deleted.
  SetDataObject(both);
}

// Answering copy even for a move keeps the source from removing its files.
wxDragResult ChatDrop::OnEnter(wxCoord, wxCoord, wxDragResult def) { return def == wxDragNone ? def : wxDragCopy; }

wxDragResult ChatDrop::OnDragOver(wxCoord, wxCoord, wxDragResult def) { return def == wxDragNone ? def : wxDragCopy; }

wxDragResult ChatDrop::OnData(wxCoord, wxCoord, wxDragResult def) {
  if (def == wxDragNone || def == wxDragError || def == wxDragCancel) return def;
  if (!GetData()) return wxDragNone;
  const auto* both = static_cast<wxDataObjectComposite*>(GetDataObject());
  // Both objects outlive a drop, so the received format decides, not which one has content.
  const bool got_files = both->GetReceivedFormat() == wxDataFormat(wxDF_FILENAME);
  take(got_files ? files_->GetFilenames() : wxArrayString(), got_files ? wxString() : text_->GetText());
  return wxDragCopy;
}

void ChatDrop::take(const wxArrayString& files, const wxString& text) const {
  if (!files.empty()) {
    take_files_(files);
  } else if (!text.empty()) {
    take_text_(text);
  }
}

}  // namespace zelvo::ui
