#pragma once
// Desktop notifications (a toast on Windows, the desktop's notification
// service elsewhere). The application object prints the failure line; see
// ClientApp::show_notification.
#include <functional>
#include <stdexcept>
#include <string>

#include <wx/string.h>

namespace zelvo::app {

struct NotificationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification. Throws (NotificationError or another
  // std::exception) when the desktop refuses it.
  virtual void show(const wxString& title, const wxString& message) = 0;
  // Shows the notification named `key`, or gives the one still shown its
  // new text in place, so a conversation never piles up notifications.
  // `activated` runs on the GUI thread when the user activates it (clicks
  // it, or its "Open" action where the desktop shows actions instead).
  // Throws as show() does.
  virtual void show_or_update(const std::string& key, const wxString& title, const wxString& message,
                              std::function<void()> activated) = 0;
  // Takes the notification `key` away if it is shown; never throws.
  virtual void withdraw(const std::string& key) = 0;
};

}  // namespace zelvo::app
