#pragma once
// Text typed in a chat window that a session ending closed (a lost
// connection, a ban, a logout): kept in memory for the rest of the run, per
// user and contact, and given back once, when a chat with that contact next
// opens in a session of the same user. Never written anywhere. No wx here.
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace zelvo::ui {

class Drafts {
 public:
  // A blank text forgets what was kept.
  void keep(const std::string& user, const std::string& contact, std::string text);
  // What was kept, once.
  std::optional<std::string> take(const std::string& user, const std::string& contact);
  void clear() { kept_.clear(); }

 private:
  std::map<std::pair<std::string, std::string>, std::string> kept_;
};

}  // namespace zelvo::ui
