#pragma once
// The chat history log: one plain-text file per contact and local day under
// ~/Documents/ZelvoMessenger/chats. The client only ever appends to these
// files and never reads them back. No wx here: the chat window builds the
// entry and hands it over, and everything below is tested without a display.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::ui {

// The start of the one line printed when an entry cannot be written.
inline constexpr std::string_view CHAT_LOG_ERROR_PREFIX = "Error: Could not save chat history to '";
inline constexpr std::string_view CHAT_LOG_ERROR_REASON = "'. Reason: ";

// The platform's text line end, used for the end of every entry and for
// every line break inside a field.
#ifdef _WIN32
inline constexpr std::string_view LOG_LINE_END = "\r\n";
#else
inline constexpr std::string_view LOG_LINE_END = "\n";
#endif

// <home>/Documents/ZelvoMessenger/chats/<contact>/<local_date>.txt; the
// contact's name (UTF-8) is taken as it is, checked or not.
std::filesystem::path chat_log_path(const std::filesystem::path& home, const std::string& contact,
                                    std::string_view local_date);

// Today's date on the local clock as YYYY-MM-DD, read from the same
// replaceable clock as the local timestamp text.
std::string chat_log_date();

// Why the name cannot be exactly one directory level (empty, "." or "..",
// a separator, a character the file system refuses); nullopt when it can.
std::optional<std::string> refused_contact_dir_name(const std::string& contact);

// What begins every later line of a multi-line entry.
inline constexpr std::string_view LOG_CONTINUATION_INDENT = "  ";

// One field of an entry (time, sender or text) as it goes into the file, so
// that nothing a peer sends can start a line of its own or reach a viewer
// raw:
// - CR LF, CR, LF, VT, FF, NEL (U+0085), U+2028 and U+2029 each become one
//   line end followed by the continuation indent, so no later line of a
//   field can pass for an entry ("[<time>] <someone>: ...");
// - every other control character, C0 (U+0000-U+001F, tab excepted), DEL and
//   C1 (U+0080-U+009F), becomes \xHH with the code point in upper-case hex;
//   the tab stays, it only moves the text along;
// - each byte that is not part of valid UTF-8 becomes U+FFFD;
// - everything else is kept byte for byte.
std::string chat_log_text(std::string_view text);

// The same rules for text that must stay on one line (an unreadable time,
// the error line on standard output): the line breaks are escaped as well,
// NEL as \x85 and U+2028, U+2029 as \u2028, \u2029.
std::string chat_log_one_line(std::string_view text);

// The time of an entry: format_timestamp's form ("Monday, March 3rd, 2025 at
// 4:05 PM") when the timestamp parses; otherwise the text as received, on
// one line (chat_log_one_line) and with "[" and "]" written as \x5B and
// \x5D, so the first "] " of an entry always ends its time.
std::string chat_log_time(std::string_view timestamp);

// "[<time>] <sender>: <text>" and a line end, each field written by the
// rules above. `timestamp` is the time text as received or made (ISO 8601).
std::string chat_log_entry(std::string_view timestamp, std::string_view sender, std::string_view text);

// Appends the entry to the contact's file for local_date, creating the
// directories and the file as needed; the file is closed again at once.
// Never throws: any failure prints the one error line to `out` (the full
// path and the reason) and returns false.
bool save_chat_log_entry(const std::filesystem::path& home, const std::string& contact,
                         std::string_view local_date, std::string_view entry, std::ostream& out = std::cout);

}  // namespace zelvo::ui
