#include "ui/accessibility.h"

#ifdef __WXGTK__
#include <dlfcn.h>

#include <wx/dataview.h>
#endif

namespace zelvo::ui {

#ifdef __WXGTK__

namespace {

// GTK and ATK are already loaded with the toolkit; their few functions used
// here are looked up at run time, so no GTK development files are needed.
struct AtkCalls {
  using get_accessible_fn = void* (*)(GtkWidget*);
  using set_name_fn = void (*)(void*, const char*);
  using get_name_fn = const char* (*)(void*);
  get_accessible_fn get_accessible = nullptr;
  set_name_fn set_name = nullptr;
  get_name_fn get_name = nullptr;

  AtkCalls() {
    get_accessible = reinterpret_cast<get_accessible_fn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
    set_name = reinterpret_cast<set_name_fn>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
    get_name = reinterpret_cast<get_name_fn>(dlsym(RTLD_DEFAULT, "atk_object_get_name"));
  }
};

const AtkCalls& atk() {
  static const AtkCalls calls;
  return calls;
}

GtkWidget* focus_widget(wxWindow* control) {
  if (auto* view = dynamic_cast<wxDataViewCtrl*>(control)) return view->GtkGetTreeView();
  return control->GetConnectWidget();
}

}  // namespace

void set_accessible_name(wxWindow* control, const wxString& name) {
  const auto& calls = atk();
  if (!control || !calls.get_accessible || !calls.set_name) return;
  // A list sits in a scrolled window that is announced as well: both get
  // the name.
  for (GtkWidget* widget : {focus_widget(control), control->GetHandle()}) {
    if (!widget) continue;
    if (void* accessible = calls.get_accessible(widget)) calls.set_name(accessible, name.utf8_str());
  }
}

wxString accessible_name(wxWindow* control) {
  const auto& calls = atk();
  if (!control || !calls.get_accessible || !calls.get_name) return {};
  GtkWidget* widget = focus_widget(control);
  void* accessible = widget ? calls.get_accessible(widget) : nullptr;
  const char* name = accessible ? calls.get_name(accessible) : nullptr;
  return name ? wxString::FromUTF8(name) : wxString();
}

#else

void set_accessible_name(wxWindow*, const wxString&) {}
wxString accessible_name(wxWindow*) { return {}; }

#endif

}  // namespace zelvo::ui
