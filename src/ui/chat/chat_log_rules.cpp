#include "ui/chat/chat_log_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/format.h"
#include "settings/diagnostic.h"

namespace zelvo::ui {

namespace fs = std::filesystem;

namespace {

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

#ifdef _WIN32
bool refused_on_windows(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 32 || std::strchr("<>:\"|?*", c)) return true;
  }
  if (name.back() == '.' || name.back() == ' ') return true;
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
  std::FILE* out = _wfopen(file.c_str(), L"ab");
#else
  std::FILE* out = std::fopen(file.c_str(), "ab");
#endif
  if (!out) return errno_text(errno);
  std::optional<std::string> failure;
  if (std::fwrite(entry.data(), 1, entry.size(), out) != entry.size()) failure = errno_text(errno);
  if (std::fclose(out) != 0 && !failure) failure = errno_text(errno);
  return failure;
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

std::string chat_log_entry(std::string_view formatted_time, std::string_view sender, std::string_view text) {
  std::string entry;
  entry.reserve(formatted_time.size() + sender.size() + text.size() + 8);
  entry.append("[").append(formatted_time).append("] ").append(sender).append(": ");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // one break, not two
    if (text[i] == '\n') {
      // The later lines are indented, so none of them can pass for an
      // entry of its own ("[<time>] <someone>: ...").
      entry.append(LOG_LINE_END).append(LOG_CONTINUATION_INDENT);
    } else {
      entry.push_back(text[i]);
    }
  }
  entry.append(LOG_LINE_END);
  return entry;
}

bool save_chat_log_entry(const fs::path& home, const std::string& contact, std::string_view local_date,
                         std::string_view entry, std::ostream& out) {
  // Known before anything can fail, so every error line names it.
  const fs::path file = chat_log_path(home, contact, local_date);
  std::optional<std::string> failure = refused_contact_dir_name(contact);
  if (!failure) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
      failure = ec.message();
    } else {
      failure = append_to_file(file, entry);
    }
  }
  if (!failure) return true;
  out << CHAT_LOG_ERROR_PREFIX << settings::path_text(file) << CHAT_LOG_ERROR_REASON << *failure << std::endl;
  return false;
}

}  // namespace zelvo::ui
