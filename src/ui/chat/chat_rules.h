#pragma once
// Texts of the chat window that do not need a window: what is sent, and how
// a message reads in the conversation list. No wx here.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::ui {

// The sender of system lines and error rows.
inline constexpr std::string_view SYSTEM_SENDER = "System";

// Shown in place of each line break of a message in the conversation list.
inline constexpr std::string_view SHOWN_LINE_BREAK = " \u00b6 ";

// What Send sends: the input with white space removed at both ends, by the
// same rule as every other trimmed entry (contact_rules.h trim); line
// breaks inside stay. Empty means there is nothing to send.
std::string trim_message(std::string_view text);

// A message as one line of the conversation list: each line break (LF,
// CR LF or CR) becomes SHOWN_LINE_BREAK. The list has rows of one line
// height (that keeps long conversations fast), so a break left in the cell
// would hide the lines after it; the pilcrow shows a sighted user where a
// line ended and a screen reader speaks it as a word.
std::string shown_message_text(std::string_view text);

// What Alt+1 ... Alt+9 say of a row: "bob: text, 10:05 AM", from the
// sender, text and time cells as the list shows them.
std::string recent_row_line(std::string_view sender, std::string_view text, std::string_view time);

// What Alt+<number> says when the conversation has fewer rows: "No message 7".
std::string no_message_line(int number);

// A press of one of those keys, to tell a second press of the same key
// (which also copies the row) from a new one.
struct RecentPress {
  int number = 0;
  std::chrono::steady_clock::time_point at;
};
inline constexpr std::chrono::milliseconds REPEAT_PRESS_WINDOW{1000};

// True when `now` presses the same key as `before`, within the window.
bool pressed_again(const std::optional<RecentPress>& before, const RecentPress& now);
// A desktop notification tells of messages that came while their chat
// window was not the active one: one per conversation, updated as more come.
inline constexpr std::size_t NOTIFIED_TEXT_CHARS = 200;

// Its body for `count` such messages, the newest `shown_text` (as the row
// shows it): the first NOTIFIED_TEXT_CHARS characters of it, "…" where it
// was cut; after "3 new messages" on a line of its own when there are more
// than one.
std::string message_notification_body(std::size_t count, std::string_view shown_text);

}  // namespace zelvo::ui
