#pragma once
// Which chat window Ctrl+Tab brings forward. The windows are known here only
// by the stamp of their newest message (a number that grows with every
// message of the session); no wx, so the order is tested without a display.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo::ui {

// Stamp of a window's newest message; empty before its first one.
using MessageStamp = std::optional<std::uint64_t>;

// Indexes of the windows, newest message first; the windows without a
// message come after those with one, in the order given.
std::vector<std::size_t> chat_order(const std::vector<MessageStamp>& last_message);

// The window Ctrl+Tab (forward) or Ctrl+Shift+Tab reaches from `current` in
// chat_order, wrapping at either end. Empty when there is no other window
// (or `current` is not one of them).
std::optional<std::size_t> next_chat(const std::vector<MessageStamp>& last_message, std::size_t current,
                                     bool forward);

// The window holding the newest unread message (by the stamp of its newest
// unread one; empty where none is unread), or empty when nothing is unread.
std::optional<std::size_t> newest_unread(const std::vector<MessageStamp>& unread);

}  // namespace zelvo::ui
