#include "ui/announcer.h"

#include <string>

#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "ui/accessibility.h"
#include "ui/loaded_calls.h"

#ifdef __WXMSW__
#include <wx/msw/wrapwin.h>

#include <ole2.h>
#endif

namespace zelvo::ui {

#ifdef __WXMSW__
namespace {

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
  wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
  if (!calls.host_provider || !calls.raise_notification || !top || !top->GetHWND()) return;
  IUnknown* provider = nullptr;
  if (FAILED(calls.host_provider(static_cast<HWND>(top->GetHWND()), &provider)) || !provider) return;
  const std::wstring wide = line.ToStdWstring();
  BSTR text = SysAllocString(wide.c_str());
  BSTR activity = SysAllocString(L"ZelvoMessenger.Arrival");
  if (text && activity)
    calls.raise_notification(provider, NOTIFICATION_KIND_ITEM_ADDED, NOTIFICATION_PROCESSING_ALL, text, activity);
  SysFreeString(activity);
  SysFreeString(text);
  provider->Release();
}

}  // namespace
#endif

Announcer::Announcer(wxWindow* parent)
    : label_(new wxStaticText(parent, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(1, 1),
                              wxST_NO_AUTORESIZE, ANNOUNCER_NAME)) {
  label_->Hide();
  make_announcer(label_);
}

void Announcer::say(const wxString& line) {
  // Every line is a notification that becomes showing, the same line twice
  // included.
#ifdef __WXGTK__
  // Once shown, the label is unmapped and mapped again rather than hidden
  // and shown: the same to a screen reader, while hiding and showing a
  // widget cost more the more rows the window's chat list held.
  using SetChildVisible = void (*)(void*, int);
  static const SetChildVisible set_child_visible = [] {
    SetChildVisible call = nullptr;
    find_loaded(call, "gtk_widget_set_child_visible");
    return call;
  }();
  if (set_child_visible && label_->IsShown() && label_->GetHandle()) {
    set_child_visible(label_->GetHandle(), 0);
    label_->SetLabelText(line);
    set_accessible_name(label_, line);
    set_child_visible(label_->GetHandle(), 1);
    return;
  }
#endif
  label_->Hide();
  label_->SetLabelText(line);
  set_accessible_name(label_, line);
  label_->Show();
#ifdef __WXMSW__
  raise_notification(label_, line);
#endif
}

wxString Announcer::last_line() const { return label_->GetLabelText(); }

}  // namespace zelvo::ui
