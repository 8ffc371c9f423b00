/*
 * Prepares the chat window's strings (text to send, rows, spoken lines, notification bodies) and
 * tells a repeated key press from a new one. Each function works on its arguments alone.
 */
#include "ui/chat/chat_rules.h"

#include "common/utf8.h"
#include "ui/main/contact_rules.h"

namespace zelvo::ui {

std::string trim_message(std::string_view text) { return std::string(trim(text)); }

std::string shown_message_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // Skips the LF of a CR LF, so "a\r\nb" gets one mark, while LF CR gets two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      shown.append(SHOWN_LINE_BREAK);
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

std::string recent_row_line(std::string_view sender, std::string_view text, std::string_view time) {
  std::string line(sender);
  line += ": ";
  line += text;
  line += ", ";
  line += time;
  return line;
}

std::string no_message_line(int number) { return "No message " + std::to_string(number); }

bool pressed_again(const std::optional<RecentPress>& before, const RecentPress& now) {
  if (!before || before->number != now.number) return false;
  const auto gap = now.at - before->at;
  // Both ends count: a gap of 0 or of exactly 1000 ms is a repeat; a press stamped earlier than
  // the one before is not.
  return gap >= std::chrono::steady_clock::duration::zero() && gap <= REPEAT_PRESS_WINDOW;
}

std::string message_notification_body(std::size_t count, std::string_view shown_text) {
  std::string body = count > 1 ? std::to_string(count) + " new messages\n" : std::string();
  const auto* bytes = reinterpret_cast<const unsigned char*>(shown_text.data());
  std::size_t at = 0;
  for (std::size_t chars = 0; at < shown_text.size() && chars < NOTIFIED_TEXT_CHARS; ++chars) {
    std::size_t len = 0;
    // Moves on by whole decoded characters, so the cut does not split a UTF-8 sequence: 250 ASCII
    // letters stop at 200 and get the ellipsis, exactly 200 do not.
    common::decode_utf8(bytes + at, shown_text.size() - at, len);
    at += len;
  }
  body += shown_text.substr(0, at);
  if (at < shown_text.size()) body += "\u2026";
  return body;
}

}  // namespace zelvo::ui
