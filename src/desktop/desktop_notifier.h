#pragma once
// The production Notifier: wxNotificationMessage (a toast on Windows, the
// desktop's notification service through libnotify elsewhere).
#include <memory>

#include "app/notifier.h"

namespace zelvo::desktop {

// Seconds a notification stays on screen where the desktop lets us choose.
inline constexpr int NOTIFICATION_TIMEOUT_SECONDS = 5;

std::unique_ptr<app::Notifier> make_desktop_notifier();

// On Windows, makes notifications of an installer build toasts under the
// program's application identity, shown through the installer's Start-menu
// shortcut (toast_rules.h); call once at start-up, after main() has set that
// identity. Elsewhere notifications stay with the desktop's notification
// service.
void use_toast_notifications();

}  // namespace zelvo::desktop
