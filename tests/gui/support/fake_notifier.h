#pragma once
// Records notifications; can be told to fail like a missing notification service.
#include <functional>
#include <map>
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
  // Notifications shown under a key, as they stand now (updated in place),
  // and what activating each one runs.
  struct Kept {
    Notification notification;
    std::function<void()> activated;
    int times_shown = 0;
  };
  std::map<std::string, Kept> kept;
  std::vector<std::string> withdrawn;

  void show_or_update(const std::string& key, const wxString& title, const wxString& message,
                      std::function<void()> activated) override {
    if (fail_with) throw app::NotificationError(*fail_with);
    Kept& entry = kept[key];
    entry.notification = {title.utf8_string(), message.utf8_string()};
    entry.activated = std::move(activated);
    ++entry.times_shown;
  }
  void withdraw(const std::string& key) override {
    if (kept.erase(key)) withdrawn.push_back(key);
  }
  void reset() {
    shown.clear();
    kept.clear();
    withdrawn.clear();
    fail_with.reset();
  }
};

}  // namespace zelvo::test
