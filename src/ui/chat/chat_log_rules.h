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
// every line feed inside a message.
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

// "[<formatted time>] <sender>: <text>" and a line end, with every line
// break inside the text written as a line end followed by two spaces, so
// the later lines of a message follow indented and never begin with "[".
// A text without line feeds is written byte for byte.
std::string chat_log_entry(std::string_view formatted_time, std::string_view sender, std::string_view text);

// Appends the entry to the contact's file for local_date, creating the
// directories and the file as needed; the file is closed again at once.
// Never throws: any failure prints the one error line to `out` (the full
// path and the reason) and returns false.
bool save_chat_log_entry(const std::filesystem::path& home, const std::string& contact,
                         std::string_view local_date, std::string_view entry, std::ostream& out = std::cout);

}  // namespace zelvo::ui
