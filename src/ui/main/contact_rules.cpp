#include "ui/main/contact_rules.h"

#include <cwchar>
#include <cwctype>

#if defined(__GLIBC__)
#include <locale.h>
#include <wctype.h>
#endif

namespace zelvo::ui {

namespace {

constexpr std::string_view OFFLINE = "offline";
constexpr std::string_view ONLINE = "online";
constexpr std::string_view ADMIN_WORD = "(Admin)";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is
// not a valid sequence (the byte is then kept as it is).
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

void encode_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Lower-case of one character. The case tables of the C library's own
// "C.UTF-8" locale are used where it has them, so the search does not depend
// on the user's locale settings (the plain "C" locale knows only ASCII).
char32_t lower_char(char32_t cp) {
#if defined(__GLIBC__)
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
#endif
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp)));
}

}  // namespace

std::string display_status(const net::Contact& contact) {
  std::string status = contact.online && !contact.blocked ? contact.status_text : std::string(OFFLINE);
  if (contact.is_admin) status += ADMIN_MARKER;
  return status;
}

bool shows_offline(std::string_view display_status) { return display_status.starts_with(OFFLINE); }

std::string status_after_presence(std::string_view current, bool online,
                                  const std::optional<std::string>& status_text) {
  std::string status;
  if (!online)
    status = OFFLINE;
  else if (status_text && !status_text->empty())
    status = *status_text;
  else
    status = ONLINE;
  if (current.find(ADMIN_WORD) != std::string_view::npos) status += ADMIN_MARKER;
  return status;
}

std::string status_after_admin_change(std::string_view status, bool is_admin) {
  std::string out;
  out.reserve(status.size() + ADMIN_MARKER.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = status.find(ADMIN_MARKER, pos)) != std::string_view::npos;
       pos = hit + ADMIN_MARKER.size())
    out.append(status.substr(pos, hit - pos));
  out.append(status.substr(pos));
  if (is_admin) out += ADMIN_MARKER;
  return out;
}

PresenceCue presence_cue(bool was_online, bool online) {
  if (online && !was_online) return PresenceCue::came_online;
  if (!online && was_online) return PresenceCue::went_offline;
  return PresenceCue::none;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {  // the common case, without the C library
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    encode_utf8(out, lower_char(cp));
    i += len;
  }
  return out;
}

std::string search_query(std::string_view text) { return lower_text(trim(text)); }

std::vector<std::size_t> filter_contacts(const std::vector<ContactEntry>& entries, std::string_view query) {
  std::vector<std::size_t> shown;
  shown.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (query.empty() || lower_text(entries[i].user).find(query) != std::string::npos) shown.push_back(i);
  }
  return shown;
}

ContactEntry* find_contact(std::vector<ContactEntry>& entries, std::string_view user) {
  for (auto& entry : entries)
    if (entry.user == user) return &entry;
  return nullptr;
}

AddContactInput check_add_contact_input(std::string_view typed, std::string_view own_name) {
  const std::string_view name = trim(typed);
  if (name.empty()) return {{}, "Username cannot be blank."};
  if (name == own_name) return {{}, "You cannot add yourself as a contact."};
  return {std::string(name), {}};
}

}  // namespace zelvo::ui
