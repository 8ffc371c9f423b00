#include "ui/mnemonics.h"

#include <vector>

#include <wx/control.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "ui/accessibility.h"

namespace zelvo::ui {

wxChar mnemonic_of(const wxString& label) {
  for (size_t i = 0; i + 1 < label.length(); ++i) {
    if (label[i] != '&') continue;
    if (label[i + 1] == '&') {  // a literal ampersand
      ++i;
      continue;
    }
    return wxToupper(label[i + 1]);
  }
  return 0;
}

#ifdef __WXGTK__

namespace {

// Looking up targets works in two situations: when a key is pressed (only
// controls the user can reach count) and when the window is being built (it
// is not on screen yet; every control that will be shown counts).
enum class When { key_press, construction };

bool is_visible(wxWindow* window, When when) {
  // A window under construction is not shown yet, but its children are.
  return when == When::key_press ? window->IsShownOnScreen() : window->IsTopLevel() || window->IsShown();
}

bool can_take_focus(wxWindow* window, When when) {
  return is_visible(window, when) && (when == When::construction || window->IsEnabled()) &&
         window->AcceptsFocus() && !dynamic_cast<wxStaticBox*>(window) && !dynamic_cast<wxStaticText*>(window);
}

wxWindow* first_focusable_in_window(wxWindow* window, When when) {
  if (can_take_focus(window, when)) return window;
  if (!is_visible(window, when)) return nullptr;
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    if (wxWindow* found = first_focusable_in_window(child, when)) return found;
  }
  return nullptr;
}

wxWindow* first_focusable_in_sizer(wxSizer* sizer, When when) {
  for (wxSizerItem* item : sizer->GetChildren()) {
    if (!item->IsShown()) continue;
    if (wxWindow* window = item->GetWindow()) {
      if (wxWindow* found = first_focusable_in_window(window, when)) return found;
    } else if (wxSizer* inner = item->GetSizer()) {
      if (wxWindow* found = first_focusable_in_sizer(inner, when)) return found;
    }
  }
  return nullptr;
}

// The first control in creation order after `label` among its siblings that
// can take the focus: where Windows moves the focus for a label's mnemonic.
wxWindow* focusable_after_label(wxStaticText* label, When when) {
  wxWindow* parent = label->GetParent();
  if (!parent) return nullptr;
  bool after = false;
  for (wxWindow* sibling : parent->GetChildren()) {
    if (sibling == label) {
      after = true;
      continue;
    }
    if (!after || sibling->IsTopLevel()) continue;
    if (wxWindow* found = first_focusable_in_window(sibling, when)) return found;
  }
  return nullptr;
}

// A labelled box or a label, and the control it leads to.
struct LabelTarget {
  wxString label;  // with its mnemonic marker
  wxWindow* target;
  bool from_box;
};

void collect_in_sizer(wxSizer* sizer, When when, std::vector<LabelTarget>& out);

// Every labelled box and label in the sizer trees of `window` and its
// descendants (not other top-level windows), in creation order.
void collect_in_window(wxWindow* window, When when, std::vector<LabelTarget>& out) {
  if (!is_visible(window, when)) return;
  if (auto* label = dynamic_cast<wxStaticText*>(window)) {
    if (when == When::construction || label->IsEnabled()) {
      if (wxWindow* target = focusable_after_label(label, when)) out.push_back({label->GetLabel(), target, false});
    }
  }
  if (wxSizer* sizer = window->GetSizer()) collect_in_sizer(sizer, when, out);
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsTopLevel()) collect_in_window(child, when, out);
  }
}

void collect_in_sizer(wxSizer* sizer, When when, std::vector<LabelTarget>& out) {
  if (auto* box_sizer = dynamic_cast<wxStaticBoxSizer*>(sizer)) {
    wxStaticBox* box = box_sizer->GetStaticBox();
    if (box && is_visible(box, when) && (when == When::construction || box->IsEnabled())) {
      if (wxWindow* target = first_focusable_in_sizer(sizer, when)) out.push_back({box->GetLabel(), target, true});
    }
  }
  for (wxSizerItem* item : sizer->GetChildren()) {
    if (wxSizer* inner = item->GetSizer()) collect_in_sizer(inner, when, out);
  }
}

wxWindow* target_for_letter(wxWindow* top_level, wxChar letter) {
  std::vector<LabelTarget> found;
  collect_in_window(top_level, When::key_press, found);
  for (const auto& item : found)
    if (mnemonic_of(item.label) == letter) return item.target;
  return nullptr;
}

// What a screen reader says for a control led to by a label: the label's
// text without its mnemonic marker and final colon.
wxString spoken_label(const wxString& label) {
  wxString text = wxControl::RemoveMnemonics(label);
  text.Trim();
  if (text.EndsWith(":")) text.RemoveLast();
  return text.Trim();
}

}  // namespace

void enable_box_mnemonics(wxWindow* top_level) {
  std::vector<LabelTarget> labelled;
  collect_in_window(top_level, When::construction, labelled);
  // A plain label next to a control says more about it than the box around
  // both, so labels name their controls first.
  for (bool boxes : {false, true}) {
    for (const auto& item : labelled) {
      if (item.from_box == boxes && accessible_name(item.target).empty())
        set_accessible_name(item.target, spoken_label(item.label));
    }
  }

  top_level->Bind(wxEVT_CHAR_HOOK, [top_level](wxKeyEvent& event) {
    event.Skip();
    if (event.GetModifiers() != wxMOD_ALT) return;
    const int key = event.GetKeyCode();
    if (key >= WXK_START || key <= 0 || !wxIsalnum(key)) return;
    wxWindow* target = target_for_letter(top_level, wxToupper(static_cast<wxChar>(key)));
    if (!target) return;
    target->SetFocus();
    event.Skip(false);
  });
}

#else

void enable_box_mnemonics(wxWindow*) {}

#endif

}  // namespace zelvo::ui
