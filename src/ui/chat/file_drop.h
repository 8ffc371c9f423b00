#pragma once
// Files handed to a chat window other than through the chooser: dropped on
// it, or pasted into its input after copying them in a file manager.
#include <functional>

#include <wx/arrstr.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>

namespace zelvo::ui {

// The files on the clipboard (a file manager's copy: text/uri-list on Linux,
// CF_HDROP on Windows); empty when it holds none, or only text.
wxArrayString files_on_clipboard();

// A drop on one part of a chat window: files go to `take_files`, text to
// `take_text`. A drop is always a copy, so a file manager never moves (and
// removes) the files it hands over.
class ChatDrop : public wxDropTarget {
 public:
  ChatDrop(std::function<void(const wxArrayString&)> take_files, std::function<void(const wxString&)> take_text);

  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

  // What a drop brought: the files if there are any, else the text.
  void take(const wxArrayString& files, const wxString& text) const;

 private:
  std::function<void(const wxArrayString&)> take_files_;
  std::function<void(const wxString&)> take_text_;
  wxFileDataObject* files_;  // owned by the composite
  wxTextDataObject* text_;
};

}  // namespace zelvo::ui
