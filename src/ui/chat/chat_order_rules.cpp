/*
 * Ranks chat windows by message stamps and picks one by index. next_chat sorts afresh on each
 * call, so a new message can change the neighbours between two presses; newest_unread scans
 * without sorting.
 */
#include "ui/chat/chat_order_rules.h"

#include <algorithm>

namespace zelvo::ui {

std::vector<std::size_t> chat_order(const std::vector<MessageStamp>& last_message) {
  std::vector<std::size_t> order(last_message.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const MessageStamp& first = last_message[a];
    const MessageStamp& second = last_message[b];
    if (first && second) return *first > *second;
    // Two windows without a stamp compare equal, and the stable sort keeps their order: stamps 5,
    // none, 9 give 2, 0, 1.
    return first.has_value() && !second.has_value();
  });
  return order;
}

std::optional<std::size_t> next_chat(const std::vector<MessageStamp>& last_message, std::size_t current,
                                     bool forward) {
  if (last_message.size() < 2) return std::nullopt;
  const auto order = chat_order(last_message);
  const auto at = std::find(order.begin(), order.end(), current);
  if (at == order.end()) return std::nullopt;
  const std::size_t place = static_cast<std::size_t>(at - order.begin());
  const std::size_t count = order.size();
  // Adding count - 1 steps back without going below zero: from place 0 of 3, (0 + 3 - 1) % 3 is 2.
  return order[forward ? (place + 1) % count : (place + count - 1) % count];
}

std::optional<std::size_t> newest_unread(const std::vector<MessageStamp>& unread) {
  std::optional<std::size_t> newest;
  // On equal stamps the first window stays.
  for (std::size_t i = 0; i < unread.size(); ++i)
    if (unread[i] && (!newest || *unread[i] > *unread[*newest])) newest = i;
  return newest;
}

}  // namespace zelvo::ui
