/*
 * Holds at most one draft per pair of user and contact; keep replaces it and take removes it.
 */
#include "ui/chat/draft_rules.h"

#include "ui/chat/chat_rules.h"

namespace zelvo::ui {

void Drafts::keep(const std::string& user, const std::string& contact, std::string text) {
  auto key = std::make_pair(user, contact);
  if (trim_message(text).empty()) {
    kept_.erase(key);
    return;
  }
  // Stored untrimmed; only the blank test trims.
  kept_[std::move(key)] = std::move(text);
}

std::optional<std::string> Drafts::take(const std::string& user, const std::string& contact) {
  const auto found = kept_.find({user, contact});
  if (found == kept_.end()) return std::nullopt;
  // Moved out first, as erase destroys the stored string.
  std::string text = std::move(found->second);
  kept_.erase(found);
  return text;
}

}  // namespace zelvo::ui
