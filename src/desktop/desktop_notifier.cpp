#include "desktop/desktop_notifier.h"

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

class WxNotifier : public app::Notifier {
 public:
  void show(const wxString& title, const wxString& message) override {
    CaptureLog log;
    wxNotificationMessage notification(title, message);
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
