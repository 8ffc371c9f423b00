#pragma once
// Desktop notifications (a toast on Windows, the desktop's notification
// service elsewhere). The application object prints the failure line; see
// ClientApp::show_notification.
#include <stdexcept>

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
};

}  // namespace zelvo::app
