/*
 * Gives controls the names, labels, roles and row descriptions that screen readers use, and passes
 * on lines of text to be spoken. On GTK the work goes through GTK, GObject and ATK functions
 * looked up at run time into one shared AtkCalls table; a public function does nothing when the
 * calls it needs are missing. Other platforms get empty versions of these functions. line_shown is
 * separate: on Windows it raises a UI Automation notification, and on all platforms it tells the
 * watcher set by watch_announcements.
 */
#include "ui/accessibility.h"

#include <utility>

#include <wx/toplevel.h>

#ifdef __WXGTK__
#include <wx/dataview.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "ui/loaded_calls.h"
#endif

#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>

#include <ole2.h>

#include <string>
#endif

namespace zelvo::ui {

#ifdef __WXGTK__

namespace {

// The GTK, GObject and ATK calls used here (ui/loaded_calls.h).
struct AtkCalls {
  // ATK objects are passed as plain void pointers, so the compiler cannot catch a wrong one: each
  // signature has to match the C function named in the constructor. A pointer left null means the
  // call is not available, so it must be tested before use.
  void* (*get_accessible)(GtkWidget*) = nullptr;
  void (*set_name)(void*, const char*) = nullptr;
  const char* (*get_name)(void*) = nullptr;
  void (*set_description)(void*, const char*) = nullptr;
  void (*set_role)(void*, int) = nullptr;
  int (*role_for_name)(const char*) = nullptr;
  int (*relation_type_for_name)(const char*) = nullptr;
  int (*add_relationship)(void*, int, void*) = nullptr;
  int (*remove_relationship)(void*, int, void*) = nullptr;
  int (*index_in_parent)(void*) = nullptr;
  int (*table_row_at_index)(void*, int) = nullptr;
  GtkWidget* (*frame_label_widget)(GtkWidget*) = nullptr;
  GtkWidget* (*label_mnemonic_widget)(GtkWidget*) = nullptr;
  void (*set_label_mnemonic_widget)(GtkWidget*, GtkWidget*) = nullptr;
  unsigned long (*signal_connect)(void*, const char*, void (*)(), void*, void (*)(void*, void*), int) = nullptr;
  void (*signal_disconnect)(void*, unsigned long) = nullptr;
  void* (*get_data)(void*, const char*) = nullptr;
  unsigned (*signal_lookup)(const char*, unsigned long) = nullptr;
  unsigned long (*add_emission_hook)(unsigned, unsigned, int (*)(void*, unsigned, const void*, void*), void*,
                                     void (*)(void*)) = nullptr;
  void* (*value_get_object)(const void*) = nullptr;
  int (*instance_is_a)(void*, unsigned long) = nullptr;
  unsigned long (*widget_type)() = nullptr;
  unsigned long (*message_dialog_type)() = nullptr;
  const char* (*window_title)(void*) = nullptr;
  void (*set_data_full)(void*, const char*, void*, void (*)(void*)) = nullptr;
  void (*set_parent)(void*, void*) = nullptr;
  void* (*get_root)() = nullptr;
  GtkWidget* (*widget_parent)(GtkWidget*) = nullptr;

  // Numbers for relation and role names, asked from ATK by name. 0 means not known, and the tests
  // below and in the public functions treat it as missing.
  int label_for = 0;
  int labelled_by = 0;
  int dialog_role = 0;
  int notification_role = 0;

  AtkCalls() {
    find_loaded(get_accessible, "gtk_widget_get_accessible");
    find_loaded(set_name, "atk_object_set_name");
    find_loaded(get_name, "atk_object_get_name");
    find_loaded(set_description, "atk_object_set_description");
    find_loaded(set_role, "atk_object_set_role");
    find_loaded(role_for_name, "atk_role_for_name");
    find_loaded(relation_type_for_name, "atk_relation_type_for_name");
    find_loaded(add_relationship, "atk_object_add_relationship");
    find_loaded(remove_relationship, "atk_object_remove_relationship");
    find_loaded(index_in_parent, "atk_object_get_index_in_parent");
    find_loaded(table_row_at_index, "atk_table_get_row_at_index");
    find_loaded(frame_label_widget, "gtk_frame_get_label_widget");
    find_loaded(label_mnemonic_widget, "gtk_label_get_mnemonic_widget");
    find_loaded(set_label_mnemonic_widget, "gtk_label_set_mnemonic_widget");
    find_loaded(signal_connect, "g_signal_connect_data");
    find_loaded(signal_disconnect, "g_signal_handler_disconnect");
    find_loaded(get_data, "g_object_get_data");
    find_loaded(set_data_full, "g_object_set_data_full");
    find_loaded(signal_lookup, "g_signal_lookup");
    find_loaded(add_emission_hook, "g_signal_add_emission_hook");
    find_loaded(value_get_object, "g_value_get_object");
    find_loaded(instance_is_a, "g_type_check_instance_is_a");
    find_loaded(widget_type, "gtk_widget_get_type");
    find_loaded(message_dialog_type, "gtk_message_dialog_get_type");
    find_loaded(window_title, "gtk_window_get_title");
    find_loaded(set_parent, "atk_object_set_parent");
    find_loaded(get_root, "atk_get_root");
    find_loaded(widget_parent, "gtk_widget_get_parent");
    if (relation_type_for_name) {
      label_for = relation_type_for_name("label-for");
      labelled_by = relation_type_for_name("labelled-by");
    }
    if (role_for_name) {
      dialog_role = role_for_name("dialog");
      notification_role = role_for_name("notification");
    }
  }

  // Also covers frame_label_widget, which label_widget calls without a test of its own, so this
  // check has to come before label_widget.
  bool can_relate() const {
    return get_accessible && add_relationship && remove_relationship && label_mnemonic_widget &&
           set_label_mnemonic_widget && frame_label_widget && label_for && labelled_by;
  }
  // Has to list each call that on_widget_shown makes: the hook tests none of them and is installed
  // only when this holds.
  bool can_name_boxes() const {
    return get_accessible && set_name && signal_lookup && add_emission_hook && value_get_object && instance_is_a &&
           widget_type && message_dialog_type && window_title;
  }
  bool can_describe_rows() const {
    return get_accessible && set_description && index_in_parent && table_row_at_index && signal_connect &&
           signal_disconnect && get_data && set_data_full;
  }
};

const AtkCalls& atk() {
  // Filled on the first call and then fixed, so GTK has to be loaded by then: a function not found
  // at that moment stays unavailable for the whole run.
  static const AtkCalls calls;
  return calls;
}

GtkWidget* focus_widget(wxWindow* control) {
  // The keyboard focus of a wxDataViewCtrl is on the tree view inside it, not on the outer widget
  // that GetHandle() gives. `control` must not be null.
  if (auto* view = dynamic_cast<wxDataViewCtrl*>(control)) return view->GtkGetTreeView();
  return control->GetConnectWidget();
}

// The GtkLabel that shows the text of a label or of a labelled box.
GtkWidget* label_widget(wxWindow* label) {
  if (!label) return nullptr;
  if (dynamic_cast<wxStaticBox*>(label)) return atk().frame_label_widget(label->GetHandle());
  if (dynamic_cast<wxStaticText*>(label)) return label->GetHandle();
  return nullptr;
}

// `data` is the function that on_label_related_by_toolkit put on the heap. If it calls
// set_label_for and that changes the mnemonic widget, this handler runs again inside the first
// run; with the same pair the second round finds the widget already right and sets nothing, which
// ends the chain.
void on_mnemonic_widget_changed(GtkWidget* label, void*, void* data) {
  // Cleared: the control went away, and wx is destroying windows; nothing to
  // set right.
  if (!atk().label_mnemonic_widget(label)) return;
  (*static_cast<std::function<void()>*>(data))();
}

constexpr const char* ROW_DESCRIPTIONS_KEY = "zelvo-row-descriptions";

// Belongs to the table's accessible object, which deletes it through the destroy function given to
// set_data_full. `handler` is kept so that describe_rows can disconnect the signal when it
// replaces the descriptions.
struct RowDescriptions {
  std::function<wxString(std::size_t)> describe;
  unsigned long handler = 0;
};

void on_active_cell(void* table, void* cell, void* data) {
  const auto& calls = atk();
  auto* descriptions = static_cast<RowDescriptions*>(data);
  if (!cell || !descriptions->describe) return;
  const int row = calls.table_row_at_index(table, calls.index_in_parent(cell));
  // A negative row has to stop here: cast to size_t it would become a huge row number.
  if (row < 0) return;
  calls.set_description(cell, descriptions->describe(static_cast<std::size_t>(row)).utf8_str());
}

// Runs as any widget is shown, before its own handlers: a message box gets its
// title as its name before a screen reader hears of it.
int on_widget_shown(void*, unsigned, const void* params, void*) {
  const auto& calls = atk();
  void* widget = calls.value_get_object(params);  // the first value is the widget itself
  // An ordinary widget ends here, still with 1: GLib removes an emission hook that returns 0, and
  // later boxes would go unnamed.
  if (!widget || !calls.instance_is_a(widget, calls.message_dialog_type())) return 1;
  const char* title = calls.window_title(widget);
  if (!title || !*title) return 1;
  if (void* accessible = calls.get_accessible(static_cast<GtkWidget*>(widget))) calls.set_name(accessible, title);
  return 1;  // stays for the next box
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

void set_label_for(wxWindow* label, wxWindow* control) {
  const auto& calls = atk();
  if (!calls.can_relate()) return;
  GtkWidget* text = label_widget(label);
  if (!text) return;
  // Without a control the target is null: the code below then takes the old relation back, clears
  // the mnemonic widget and stops before adding anything.
  GtkWidget* target = control ? focus_widget(control) : nullptr;
  void* label_accessible = calls.get_accessible(text);
  // GTK reads the relations from the label's mnemonic widget once and keeps
  // them, so a relation already handed out is taken back as well. Setting
  // the same widget again would still tell every watcher that it changed.
  if (GtkWidget* previous = calls.label_mnemonic_widget(text); previous != target) {
    if (previous) {
      // A relation is two entries, label-for on the label and labelled-by on the control; leaving
      // one behind would keep the old control tied to this label.
      void* previous_accessible = calls.get_accessible(previous);
      calls.remove_relationship(previous_accessible, calls.labelled_by, label_accessible);
      calls.remove_relationship(label_accessible, calls.label_for, previous_accessible);
    }
    // This fires notify::mnemonic-widget, so a function given to on_label_related_by_toolkit can
    // run before this call returns.
    calls.set_label_mnemonic_widget(text, target);
  }
  if (!target) return;
  void* target_accessible = calls.get_accessible(target);
  // Added also when the target was the mnemonic widget already, as after the toolkit set it
  // itself, since that alone does not show that both entries exist.
  calls.add_relationship(label_accessible, calls.label_for, target_accessible);
  calls.add_relationship(target_accessible, calls.labelled_by, label_accessible);
}

void on_label_related_by_toolkit(wxWindow* label, std::function<void()> again) {
  const auto& calls = atk();
  GtkWidget* text = calls.can_relate() && calls.signal_connect ? label_widget(label) : nullptr;
  // An empty function is refused because calling it later would throw std::bad_function_call
  // inside a GTK signal.
  if (!text || !again) return;
  // The function on the heap outlives this call and is deleted by the lambda when GLib drops the
  // handler, at the latest with the label. A second call for the same label adds another handler
  // and leaves the first in place.
  calls.signal_connect(text, "notify::mnemonic-widget", reinterpret_cast<void (*)()>(&on_mnemonic_widget_changed),
                       new std::function<void()>(std::move(again)),
                       [](void* data, void*) { delete static_cast<std::function<void()>*>(data); }, 0);
}

void announce_as_dialog(wxWindow* dialog) {
  const auto& calls = atk();
  if (!dialog || !calls.get_accessible || !calls.set_role || !calls.dialog_role) return;
  if (void* accessible = calls.get_accessible(dialog->GetHandle())) calls.set_role(accessible, calls.dialog_role);
}

void announce_boxes_by_title() {
  static bool installed = false;
  const auto& calls = atk();
  // The hook serves the whole program, so a second one would only name each box twice. `installed`
  // is set at the very end, so a call that could not install it can be repeated later.
  if (installed || !calls.can_name_boxes()) return;
  const unsigned shown = calls.signal_lookup("show", calls.widget_type());
  if (!shown) return;
  calls.add_emission_hook(shown, 0, &on_widget_shown, nullptr, nullptr);
  installed = true;
}

void make_announcer(wxWindow* label) {
  const auto& calls = atk();
  if (!label || !calls.get_accessible || !calls.set_role || !calls.notification_role) return;
  if (void* accessible = calls.get_accessible(label->GetHandle()))
    calls.set_role(accessible, calls.notification_role);
}

void speak_in_window_context(wxWindow* label, bool with_window_name) {
  const auto& calls = atk();
  if (!label || !calls.get_accessible || !calls.set_parent || !calls.get_root || !calls.widget_parent) return;
  auto* widget = static_cast<GtkWidget*>(label->GetHandle());
  void* accessible = widget ? calls.get_accessible(widget) : nullptr;
  if (!accessible) return;
  // A screen reader says the names of a notification's ancestors first,
  // the dialog it is in among them. Seen as a child of the application, it
  // is said alone.
  GtkWidget* parent = calls.widget_parent(widget);
  void* parent_accessible = with_window_name && parent ? calls.get_accessible(parent) : calls.get_root();
  if (parent_accessible) calls.set_parent(accessible, parent_accessible);
}

void describe_rows(wxDataViewCtrl* list, std::function<wxString(std::size_t row)> describe) {
  const auto& calls = atk();
  if (!list || !calls.can_describe_rows()) return;
  void* table = calls.get_accessible(list->GtkGetTreeView());
  if (!table) return;
  // A table holds one set of descriptions, so the old one goes first. Its handler is disconnected
  // before the data is deleted, because it would otherwise be left with a dangling pointer.
  if (auto* previous = static_cast<RowDescriptions*>(calls.get_data(table, ROW_DESCRIPTIONS_KEY))) {
    calls.signal_disconnect(table, previous->handler);
    calls.set_data_full(table, ROW_DESCRIPTIONS_KEY, nullptr, nullptr);  // deletes it
  }
  if (!describe) return;
  auto* descriptions = new RowDescriptions{std::move(describe)};
  // From here the accessible object owns `descriptions`, so the signal below is connected without
  // a destroy function; with one it would be deleted twice.
  calls.set_data_full(table, ROW_DESCRIPTIONS_KEY, descriptions,
                      [](void* data) { delete static_cast<RowDescriptions*>(data); });
  // The cell becomes current before a screen reader asks for its text, on
  // the same turn of the event loop: the description is in place in time.
  descriptions->handler = calls.signal_connect(table, "active-descendant-changed",
                                               reinterpret_cast<void (*)()>(&on_active_cell), descriptions,
                                               nullptr, 0);
}

#else

// Without GTK these keep the same interface and do nothing, so callers need no platform tests;
// accessible_name then gives an empty text even after a name was set.
void set_accessible_name(wxWindow*, const wxString&) {}
wxString accessible_name(wxWindow*) { return {}; }
void set_label_for(wxWindow*, wxWindow*) {}
void on_label_related_by_toolkit(wxWindow*, std::function<void()>) {}
void announce_as_dialog(wxWindow*) {}
void announce_boxes_by_title() {}
void make_announcer(wxWindow*) {}
void speak_in_window_context(wxWindow*, bool) {}
void describe_rows(wxDataViewCtrl*, std::function<wxString(std::size_t)>) {}

#endif

namespace {

std::function<void(wxWindow*, const wxString&)>& announcement_watcher() {
  static std::function<void(wxWindow*, const wxString&)> watcher;
  return watcher;
}

#ifdef __WXMSW__

// Screen readers on Windows speak a UI Automation notification raised on a
// window, wherever the focus is (Windows 10 version 1709 and later). The two
// calls are looked up at run time: on an older system nothing is said, and
// the program needs no UI Automation import library.
constexpr int NOTIFICATION_KIND_ITEM_ADDED = 0;  // NotificationKind_ItemAdded
constexpr int NOTIFICATION_PROCESSING_ALL = 2;   // NotificationProcessing_All: every line, in order

using HostProviderFromHwndFn = HRESULT(WINAPI*)(HWND, IUnknown**);
using RaiseNotificationEventFn = HRESULT(WINAPI*)(IUnknown*, int, int, BSTR, BSTR);

struct UiaCalls {
  HostProviderFromHwndFn host_provider = nullptr;
  RaiseNotificationEventFn raise_notification = nullptr;
  UiaCalls() {
    // The library is not unloaded, since the two pointers lead into it. If it or one of the
    // functions is missing, a pointer stays null and raise_notification returns early.
    HMODULE core = LoadLibraryW(L"UIAutomationCore.dll");
    if (!core) return;
    host_provider = reinterpret_cast<HostProviderFromHwndFn>(
        reinterpret_cast<void*>(GetProcAddress(core, "UiaHostProviderFromHwnd")));
    raise_notification = reinterpret_cast<RaiseNotificationEventFn>(
        reinterpret_cast<void*>(GetProcAddress(core, "UiaRaiseNotificationEvent")));
  }
};

void raise_notification(wxWindow* window, const wxString& line) {
  static const UiaCalls calls;
  // The notification is raised on the top-level window that holds the label, not on the label
  // itself; with a null label nothing is said.
  wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
  if (!calls.host_provider || !calls.raise_notification || !top || !top->GetHWND()) return;
  IUnknown* provider = nullptr;
  if (FAILED(calls.host_provider(static_cast<HWND>(top->GetHWND()), &provider)) || !provider) return;
  const std::wstring wide = line.ToStdWstring();
  BSTR text = SysAllocString(wide.c_str());
  BSTR activity = SysAllocString(L"ZelvoMessenger.Arrival");
  // SysAllocString gives null when memory runs out. SysFreeString accepts null, so both are freed
  // either way.
  if (text && activity)
    calls.raise_notification(provider, NOTIFICATION_KIND_ITEM_ADDED, NOTIFICATION_PROCESSING_ALL, text, activity);
  SysFreeString(activity);
  SysFreeString(text);
  provider->Release();
}
#endif

}  // namespace

void line_shown(wxWindow* label, const wxString& line) {
#ifdef __WXMSW__
  raise_notification(label, line);
#endif
  // The watcher is called in place, not from a copy, so it must not call watch_announcements while
  // it runs: that would replace the function being executed.
  if (auto& watcher = announcement_watcher()) watcher(label, line);
}

void watch_announcements(std::function<void(wxWindow* label, const wxString& line)> watcher) {
  // Replaces the earlier watcher; an empty function turns watching off.
  announcement_watcher() = std::move(watcher);
}

}  // namespace zelvo::ui
