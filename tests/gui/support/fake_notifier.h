#pragma once
// Records notifications; can be told to fail like a missing notification service.
#include <optional>
#include <string>
#include <vector>

#include "app/notifier.h"

namespace zelvo::test {

struct Notification {
  std::string title;    // UTF-8
  std::string message;  // UTF-8
  friend bool operator==(const Notification&, const Notification&) = default;
};

class FakeNotifier : public app::Notifier {
 public:
  std::vector<Notification> shown;
  // When set, show() throws NotificationError with this text.
  std::optional<std::string> fail_with;

  void show(const wxString& title, const wxString& message) override {
    if (fail_with) throw app::NotificationError(*fail_with);
    shown.push_back({title.utf8_string(), message.utf8_string()});
  }
  void reset() {
    shown.clear();
    fail_with.reset();
  }
};

}  // namespace zelvo::test
