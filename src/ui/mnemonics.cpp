#include "ui/mnemonics.h"

#include <functional>
#include <set>
#include <vector>

#include <wx/anybutton.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "ui/accessibility.h"
#include "ui/dialog_keys.h"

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

namespace {

// Looking up targets works in two situations: when a key is pressed (only
// controls the user can reach count) and when labels are related to their
// controls (every control counts: a label belongs to its control whether
// both show now or only later, as a step of a dialog or a box shown on demand).
enum class When { key_press, relating };

bool is_visible(wxWindow* window, When when) {
  return when == When::relating || window->IsShownOnScreen();
}

bool can_take_focus(wxWindow* window, When when) {
  return is_visible(window, when) && (when == When::relating || window->IsEnabled()) &&
         window->AcceptsFocus() && !dynamic_cast<wxStaticBox*>(window) && !dynamic_cast<wxStaticText*>(window);
}

// Which controls a search accepts; every one that can take the focus when empty.
using Accept = std::function<bool(wxWindow*)>;

wxWindow* first_focusable_in_window(wxWindow* window, When when, const Accept& accept = {}) {
  if (can_take_focus(window, when)) return !accept || accept(window) ? window : nullptr;
  if (!is_visible(window, when)) return nullptr;
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    if (wxWindow* found = first_focusable_in_window(child, when, accept)) return found;
  }
  return nullptr;
}

wxWindow* first_focusable_in_sizer(wxSizer* sizer, When when, const Accept& accept = {}) {
  for (wxSizerItem* item : sizer->GetChildren()) {
    if (when == When::key_press && !item->IsShown()) continue;
    if (wxWindow* window = item->GetWindow()) {
      if (wxWindow* found = first_focusable_in_window(window, when, accept)) return found;
    } else if (wxSizer* inner = item->GetSizer()) {
      if (wxWindow* found = first_focusable_in_sizer(inner, when, accept)) return found;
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

// A labelled box or a label, and the control its mnemonic leads to.
struct LabelTarget {
  wxString label;       // with its mnemonic marker
  wxWindow* target;     // nullptr: none
  wxWindow* shown_by;   // the wxStaticText, or the box's wxStaticBox
  wxSizer* box;         // the labelled box's sizer; nullptr for a plain label
};

void collect_in_sizer(wxSizer* sizer, When when, std::vector<LabelTarget>& out);

// Every labelled box and label in the sizer trees of `window` and its
// descendants (not other top-level windows), in creation order.
void collect_in_window(wxWindow* window, When when, std::vector<LabelTarget>& out) {
  if (!is_visible(window, when)) return;
  if (auto* label = dynamic_cast<wxStaticText*>(window)) {
    if (when == When::relating || label->IsEnabled())
      out.push_back({label->GetLabel(), focusable_after_label(label, when), label, nullptr});
  }
  if (wxSizer* sizer = window->GetSizer()) collect_in_sizer(sizer, when, out);
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsTopLevel()) collect_in_window(child, when, out);
  }
}

void collect_in_sizer(wxSizer* sizer, When when, std::vector<LabelTarget>& out) {
  if (auto* box_sizer = dynamic_cast<wxStaticBoxSizer*>(sizer)) {
    wxStaticBox* box = box_sizer->GetStaticBox();
    if (box && is_visible(box, when) && (when == When::relating || box->IsEnabled()))
      out.push_back({box->GetLabel(), first_focusable_in_sizer(sizer, when), box, sizer});
  }
  for (wxSizerItem* item : sizer->GetChildren()) {
    if (wxSizer* inner = item->GetSizer()) collect_in_sizer(inner, when, out);
  }
}

wxWindow* target_for_letter(wxWindow* top_level, wxChar letter) {
  std::vector<LabelTarget> found;
  collect_in_window(top_level, When::key_press, found);
  for (const auto& item : found)
    if (item.target && mnemonic_of(item.label) == letter) return item.target;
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

// Buttons and check boxes are spoken by their own words; a label before
// one of them is text of its own, not its name.
bool has_own_words(wxWindow* control) {
  return dynamic_cast<wxAnyButton*>(control) || dynamic_cast<wxCheckBox*>(control) ||
         dynamic_cast<wxRadioButton*>(control);
}

// Screen readers speak a control by its label, so each label is made the
// label of one control and of no other. A plain label belongs to the control
// its mnemonic leads to. A box's label belongs to the first control inside
// the box that has no label of its own ("Contacts" names the contact list,
// under the search field's own label). Neither labels a button or check box.
void relate_labels(wxWindow* top_level) {
  // Setting a relation tells the watchers below, which would start over.
  static bool busy = false;
  if (busy) return;
  busy = true;
  std::vector<LabelTarget> labels;
  collect_in_window(top_level, When::relating, labels);
  std::set<wxWindow*> labelled;
  auto relate = [&labelled](const LabelTarget& item, wxWindow* control) {
    set_label_for(item.shown_by, control);
    if (!control) return;
    labelled.insert(control);
    if (accessible_name(control).empty()) set_accessible_name(control, spoken_label(item.label));
  };
  for (const auto& item : labels) {
    if (!item.box) relate(item, item.target && !has_own_words(item.target) ? item.target : nullptr);
  }
  for (const auto& item : labels) {
    if (!item.box) continue;
    relate(item, first_focusable_in_sizer(item.box, When::relating, [&labelled](wxWindow* control) {
             return !has_own_words(control) && !labelled.count(control);
           }));
  }
  busy = false;
}

#ifdef __WXMSW__
// The shown, enabled button or check box whose label has `letter` as its
// mnemonic, pressed as a click would press it: a check box takes the focus
// and turns over. False when there is none.
bool press_for_letter(wxWindow* parent, wxChar letter) {
  for (wxWindow* child : parent->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShownOnScreen()) continue;
    if (child->IsEnabled() && mnemonic_of(child->GetLabel()) == letter) {
      if (auto* button = dynamic_cast<wxButton*>(child)) {
        press_button(button);
        return true;
      }
      if (auto* box = dynamic_cast<wxCheckBox*>(child); box && !box->Is3State()) {
        box->SetFocus();
        box->SetValue(!box->GetValue());
        wxCommandEvent toggled(wxEVT_CHECKBOX, box->GetId());
        toggled.SetEventObject(box);
        toggled.SetInt(box->GetValue() ? 1 : 0);
        box->ProcessWindowEvent(toggled);
        return true;
      }
    }
    if (press_for_letter(child, letter)) return true;
  }
  return false;
}
#endif

}  // namespace

void enable_box_mnemonics(wxWindow* top_level) {
  relate_labels(top_level);
  // wx relates each label to the control after it again on the next idle
  // time, and whenever controls are added.
  std::vector<LabelTarget> labels;
  collect_in_window(top_level, When::relating, labels);
  for (const auto& item : labels)
    on_label_related_by_toolkit(item.shown_by, [top_level] { relate_labels(top_level); });
  if (dynamic_cast<wxDialog*>(top_level)) announce_as_dialog(top_level);

  top_level->Bind(wxEVT_CHAR_HOOK, [top_level](wxKeyEvent& event) {
    event.Skip();
    if (event.GetModifiers() != wxMOD_ALT) return;
    const int key = event.GetKeyCode();
    if (key >= WXK_START || key <= 0 || !wxIsalnum(key)) return;
    const wxChar letter = wxToupper(static_cast<wxChar>(key));
    if (wxWindow* target = target_for_letter(top_level, letter)) {
      target->SetFocus();
      event.Skip(false);
      return;
    }
#ifdef __WXMSW__
    // The dialog manager of Windows is not asked: under Wine it presses no
    // button or check box of these dialogs, and one lookup answers alike
    // everywhere. The main window keeps its own key table.
    if (dynamic_cast<wxDialog*>(top_level) && press_for_letter(top_level, letter)) event.Skip(false);
#endif
  });
}

}  // namespace zelvo::ui
