#include "ui/main/contact_rules.h"

#include "platform/text_case.h"

namespace zelvo::ui {

namespace {

constexpr std::string_view OFFLINE = "offline";
constexpr std::string_view ONLINE = "online";
constexpr std::string_view ADMIN_WORD = "(Admin)";

// The Unicode White_Space characters in UTF-8. A name pasted from a web page
// or typed with an East Asian input method often carries U+00A0 or U+3000,
// which look like blanks and must be trimmed like them.
constexpr std::string_view WHITE_SPACE[] = {
    " ", "\t", "\n", "\v", "\f", "\r",
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",  // U+0085, U+00A0, U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",  // U+2000, U+2001, U+2002, U+2003, U+2004, U+2005
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",  // U+2006, U+2007, U+2008, U+2009, U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",  // U+2028, U+2029, U+202F, U+205F, U+3000
};

// Byte length of the white space character that text begins (or, with
// at_end, ends) with; 0 when there is none. An encoding ending the text is
// always a whole character: UTF-8 lead bytes never occur as continuation bytes.
std::size_t white_space_at(std::string_view text, bool at_end) {
  for (const std::string_view space : WHITE_SPACE) {
    if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
  }
  return 0;
}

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

std::string presence_line(std::string_view shown_name, bool online) {
  return std::string(shown_name) + (online ? " is online" : " is offline");
}

std::string match_count_line(std::size_t matches) {
  if (matches == 0) return "No contacts";
  if (matches == 1) return "1 contact";
  return std::to_string(matches) + " contacts";
}

std::string contact_added_line(std::string_view shown_name) { return std::string(shown_name) + " added"; }

std::string_view trim(std::string_view text) {
  while (const std::size_t n = white_space_at(text, false)) text.remove_prefix(n);
  while (const std::size_t n = white_space_at(text, true)) text.remove_suffix(n);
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
    encode_utf8(out, platform::lower_case(cp));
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
