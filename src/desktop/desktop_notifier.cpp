#include "desktop/desktop_notifier.h"

#include <map>
#include <memory>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/notifmsg.h>

#ifdef _WIN32
#include "desktop/toast_rules.h"
#include "platform/app_identity.h"
#include "platform/update_launch.h"
#endif

namespace zelvo::desktop {

namespace {

// wx reports a refused notification through wxLogError, which would show a
// box of its own later; keep the text for our own one-line report instead.
class CaptureLog : public wxLog {
 public:
  CaptureLog() : previous_(wxLog::SetActiveTarget(this)) {}
  ~CaptureLog() override { wxLog::SetActiveTarget(previous_); }
  wxString text;

 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& message) override {
    if (!text.empty()) text += "; ";
    text += message;
  }

 private:
  wxLog* previous_;
};

void show_or_throw(wxNotificationMessage& notification, const CaptureLog& log) {
#ifdef _WIN32
  // Toasts choose their own duration; the short one is the default.
  const bool shown = notification.Show(wxNotificationMessage::Timeout_Auto);
#else
  const bool shown = notification.Show(NOTIFICATION_TIMEOUT_SECONDS);
#endif
  if (!shown) {
    throw app::NotificationError(log.text.empty() ? wxString("the notification service did not show it").utf8_string()
                                                  : log.text.utf8_string());
  }
}

#ifndef _WIN32
// The desktop's notification service reads markup in the body: a peer's
// "<b>" or "<a href=…>" is shown as text.
wxString as_body_text(const wxString& message) {
  wxString text;
  for (const wxUniChar c : message) {
    if (c == '&')
      text += "&amp;";
    else if (c == '<')
      text += "&lt;";
    else if (c == '>')
      text += "&gt;";
    else
      text += c;
  }
  return text;
}
#else
wxString as_body_text(const wxString& message) { return message; }
#endif

class WxNotifier : public app::Notifier {
 public:
  void show(const wxString& title, const wxString& message) override {
    CaptureLog log;
    wxNotificationMessage notification(title, message);
    show_or_throw(notification, log);
  }

  void show_or_update(const std::string& key, const wxString& title, const wxString& message,
                      std::function<void()> activated) override {
    CaptureLog log;
    auto& entry = kept_[key];
    if (!entry.notification) {
      entry.notification = std::make_unique<wxNotificationMessage>();
      // A toast reports a click on itself; the desktop services elsewhere
      // report only actions.
      entry.notification->AddAction(wxID_OPEN, "Open");
      // Run after the notification's own event: what it runs may withdraw
      // (and so destroy) this notification.
      auto run = [this, key](wxCommandEvent&) {
        const auto it = kept_.find(key);
        if (it == kept_.end() || !it->second.activated) return;
        wxTheApp->CallAfter(it->second.activated);
      };
      entry.notification->Bind(wxEVT_NOTIFICATION_MESSAGE_CLICK, run);
      entry.notification->Bind(wxEVT_NOTIFICATION_MESSAGE_ACTION, run);
    }
    entry.activated = std::move(activated);
    entry.notification->SetTitle(title);
    entry.notification->SetMessage(as_body_text(message));
    show_or_throw(*entry.notification, log);
  }

  void withdraw(const std::string& key) override {
    const auto it = kept_.find(key);
    if (it == kept_.end()) return;
    CaptureLog log;  // a notification already gone is no error
    it->second.notification->Close();
    kept_.erase(it);
  }

 private:
  struct Kept {
    std::unique_ptr<wxNotificationMessage> notification;
    std::function<void()> activated;
  };
  std::map<std::string, Kept> kept_;
};

}  // namespace

std::unique_ptr<app::Notifier> make_desktop_notifier() { return std::make_unique<WxNotifier>(); }

void use_toast_notifications() {
#ifdef _WIN32
  // Given a shortcut, wx checks that it carries the identity (and makes or
  // marks it when it does not); so a portable copy is never given one.
  const auto toast = toast_shortcut(platform::get_program_dir(), platform::start_menu_programs_folder());
  if (toast) wxNotificationMessage::MSWUseToasts(toast->shortcut.wstring(), toast->app_id);
#endif
}

}  // namespace zelvo::desktop
