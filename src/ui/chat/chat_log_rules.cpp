/*
 * Turns a chat message into a log entry and appends it to the contact's file for the day. Sender
 * and text go through sanitised, so chat_log_entry yields a finished string that
 * save_chat_log_entry writes unchanged. Saving builds the path, checks the contact's name, creates
 * the directories and appends, in that order; the first failure stops the rest and becomes one
 * printed line. No state is kept between calls.
 */
#include "ui/chat/chat_log_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/format.h"
#include "common/utf8.h"
#include "settings/diagnostic.h"

namespace zelvo::ui {

namespace fs = std::filesystem;

namespace {

// char8_t makes the path take the bytes as UTF-8; plain char would be read in the narrow code page
// on Windows.
fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

#ifdef _WIN32
// Needs a non-empty name, since back() is undefined on an empty string; refused_contact_dir_name
// has returned before this for one.
bool refused_on_windows(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 32 || std::strchr("<>:\"|?*", c)) return true;
  }
  if (name.back() == '.' || name.back() == ' ') return true;
  // Device names are refused in any case and with any extension: "com1.log" gives the stem "COM1"
  // and is refused, while "COM0" and "console" pass.
  std::string stem = name.substr(0, name.find('.'));
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* reserved : {"CON", "PRN", "AUX", "NUL"})
    if (stem == reserved) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}
#endif

// Writes the whole entry to the file and closes it; the errno text of the
// first failure otherwise.
std::optional<std::string> append_to_file(const fs::path& file, std::string_view entry) {
#ifdef _WIN32
  // Binary mode, because the entry already carries its line ends; text mode would turn \r\n into
  // \r\r\n.
  std::FILE* out = _wfopen(file.c_str(), L"ab");
#else
  std::FILE* out = std::fopen(file.c_str(), "ab");
#endif
  if (!out) return errno_text(errno);
  std::optional<std::string> failure;
  if (std::fwrite(entry.data(), 1, entry.size(), out) != entry.size()) failure = errno_text(errno);
  // Buffered bytes may leave the process only at fclose, so a full disk can show up here; an
  // earlier write failure keeps its own reason.
  if (std::fclose(out) != 0 && !failure) failure = errno_text(errno);
  return failure;
}

enum class Breaks { new_line, escaped };

void append_hex_escape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (cp <= 0xFF) {
    out.append("\\x").push_back(kHex[cp >> 4]);
    out.push_back(kHex[cp & 0xF]);
    return;
  }
  // Four digits are enough: the only code points above 0xFF sent here are U+2028 and U+2029.
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 0xF]);
}

bool is_line_break(char32_t cp) {
  return cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool is_control(char32_t cp) { return (cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F); }

// The one walk behind chat_log_text, chat_log_one_line and chat_log_time;
// `escaped_too` names ASCII characters written as \xHH as well.
std::string sanitised(std::string_view text, Breaks breaks, std::string_view escaped_too = {}) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    std::size_t len = 1;
    const char32_t cp = common::decode_utf8(p + i, n - i, len);
    // A length of 1 marks a bad byte; a U+FFFD really present in the text takes three bytes and is
    // copied below.
    if (cp == 0xFFFD && len == 1) {
      out.append(kReplacement);
    } else if (is_line_break(cp)) {
      // Line breaks are tested before is_control, which also matches LF, CR, VT, FF and NEL and
      // would escape them in either mode.
      if (breaks == Breaks::new_line) {
        out.append(LOG_LINE_END).append(LOG_CONTINUATION_INDENT);
      } else {
        append_hex_escape(out, cp);
      }
      // CR LF is one break.
      if (cp == '\r' && i + 1 < n && p[i + 1] == '\n') {
        // Taking the LF together with its CR gives "a\r\nb" a single line end; in escaped mode the
        // pair reads \x0D\x0A.
        if (breaks == Breaks::escaped) append_hex_escape(out, '\n');
        ++len;
      }
    } else if (is_control(cp) || (cp < 0x80 && escaped_too.find(static_cast<char>(cp)) != std::string_view::npos)) {
      append_hex_escape(out, cp);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace

fs::path chat_log_path(const fs::path& home, const std::string& contact, std::string_view local_date) {
  return home / "Documents" / "ZelvoMessenger" / "chats" / utf8_path(contact) /
         utf8_path(std::string(local_date) + ".txt");
}

std::string chat_log_date() { return common::local_timestamp_text().substr(0, 10); }

std::optional<std::string> refused_contact_dir_name(const std::string& contact) {
  if (contact.empty()) return "the contact name is empty";
  if (contact == "." || contact == "..") return "the contact name '" + contact + "' is not a directory name";
  if (contact.find_first_of("/\\") != std::string::npos) return "the contact name contains a path separator";
  if (contact.find('\0') != std::string::npos) return "the contact name contains a NUL character";
#ifdef _WIN32
  if (refused_on_windows(contact)) return "the contact name is not allowed as a folder name on Windows";
#endif
  return std::nullopt;
}

std::string chat_log_text(std::string_view text) { return sanitised(text, Breaks::new_line); }

std::string chat_log_one_line(std::string_view text) { return sanitised(text, Breaks::escaped); }

std::string chat_log_time(std::string_view timestamp) {
  if (auto formatted = common::try_format_timestamp(timestamp)) return *formatted;
  // An unparsed "[x] y" becomes "\x5Bx\x5D y", so it cannot close the bracket early.
  return sanitised(timestamp, Breaks::escaped, "[]");
}

std::string chat_log_entry(std::string_view timestamp, std::string_view sender, std::string_view text) {
  std::string entry;
  entry.reserve(48 + sender.size() + text.size() + 8);
  entry.append("[").append(chat_log_time(timestamp)).append("] ");
  entry.append(chat_log_text(sender)).append(": ").append(chat_log_text(text));
  entry.append(LOG_LINE_END);
  return entry;
}

bool save_chat_log_entry(const fs::path& home, const std::string& contact, std::string_view local_date,
                         std::string_view entry, std::ostream& out) {
  // Known before anything can fail, so every error line names it.
  const fs::path file = chat_log_path(home, contact, local_date);
  // Checked before any directory is made: ".." would lead out of the chats folder and a separator
  // would add a level.
  std::optional<std::string> failure = refused_contact_dir_name(contact);
  if (!failure) {
    std::error_code ec;
    // A directory that exists already is no error, and the error_code form reports a failure of
    // the system call without throwing.
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
      failure = ec.message();
    } else {
      failure = append_to_file(file, entry);
    }
  }
  if (!failure) return true;
  // The contact's name comes from the server: one line, no control raw.
  out << CHAT_LOG_ERROR_PREFIX << chat_log_one_line(settings::path_text(file)) << CHAT_LOG_ERROR_REASON
      << chat_log_one_line(*failure) << std::endl;
  return false;
}

}  // namespace zelvo::ui
