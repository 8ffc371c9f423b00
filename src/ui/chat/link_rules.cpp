#include "ui/chat/link_rules.h"

#include <algorithm>

namespace zelvo::ui {

namespace {

bool ascii_letter_or_digit(unsigned char c) {
  const unsigned char lower = c | 0x20;
  return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'z');
}

// The length of the scheme and its "//" at `at` ("http://" or "https://",
// in any case), or 0.
std::size_t scheme_length(std::string_view text, std::size_t at) {
  for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
    if (text.size() - at < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < scheme.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[at + i]);
      same = (c >= 'A' && c <= 'Z' ? c | 0x20 : c) == static_cast<unsigned char>(scheme[i]);
    }
    if (same) return scheme.size();
  }
  return 0;
}

struct Character {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

// The UTF-8 character at `at`; an invalid sequence counts as one byte.
Character decode(std::string_view text, std::size_t at) {
  const unsigned char first = static_cast<unsigned char>(text[at]);
  if (first < 0x80) return {first, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if ((first & 0xE0) == 0xC0) {
    length = 2, code = first & 0x1F, least = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, code = first & 0x0F, least = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, code = first & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (text.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length, true};
}

// Where a link ends. Line and paragraph separators are not among them: a
// link holding one is refused whole (below).
bool white_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Characters that would make a link read differently from what it opens.
bool refused(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

char opening_partner(char closing) {
  switch (closing) {
    case ')': return '(';
    case ']': return '[';
    case '}': return '{';
    case '>': return '<';
    default: return 0;
  }
}

// Leaves off the end what more likely ends the sentence than the link.
std::string_view without_trailing_punctuation(std::string_view link) {
  while (!link.empty()) {
    const char last = link.back();
    if (std::string_view(".,;:!?'\"").find(last) != std::string_view::npos) {
      link.remove_suffix(1);
      continue;
    }
    const char opening = opening_partner(last);
    if (!opening) break;
    const auto opened = std::count(link.begin(), link.end(), opening);
    const auto closed = std::count(link.begin(), link.end(), last);
    if (closed <= opened) break;
    link.remove_suffix(1);
  }
  return link;
}

// The host of the authority after the scheme: without user information
// and port.
bool has_host(std::string_view after_scheme) {
  std::string_view authority = after_scheme.substr(0, after_scheme.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const auto closing = authority.find(']');
    return closing != std::string_view::npos && closing > 1;
  }
  return !authority.substr(0, authority.find(':')).empty();
}

}  // namespace

std::vector<std::string> find_links(std::string_view text) {
  std::vector<std::string> links;
  std::size_t at = 0;
  while (at < text.size() && links.size() < MAX_LINKS_PER_MESSAGE) {
    const std::size_t start = text.find_first_of("hH", at);
    if (start == std::string_view::npos) break;
    const std::size_t scheme = scheme_length(text, start);
    if (scheme == 0 || (start > 0 && ascii_letter_or_digit(static_cast<unsigned char>(text[start - 1])))) {
      at = start + 1;
      continue;
    }
    // To the next white space; whatever is refused refuses the whole run,
    // so no part of it is taken for a link of its own.
    bool clean = true;
    std::size_t end = start + scheme;
    while (end < text.size()) {
      const Character c = decode(text, end);
      if (c.valid && white_space(c.code)) break;
      if (!c.valid || refused(c.code)) clean = false;
      end += c.length;
    }
    at = end;
    if (!clean) continue;
    const std::string_view link = without_trailing_punctuation(text.substr(start, end - start));
    if (link.size() > MAX_LINK_BYTES || link.size() <= scheme || !has_host(link.substr(scheme))) continue;
    if (std::find(links.begin(), links.end(), link) == links.end()) links.emplace_back(link);
  }
  return links;
}

std::string link_choice_text(std::string_view link) {
  // A found link is whole UTF-8: its characters start at every byte that
  // is not a continuation byte.
  std::size_t characters = 0;
  for (std::size_t at = 0; at < link.size(); ++at) {
    if ((static_cast<unsigned char>(link[at]) & 0xC0) == 0x80) continue;
    if (++characters == LINK_CHOICE_CHARS) {
      std::size_t end = at + 1;
      while (end < link.size() && (static_cast<unsigned char>(link[end]) & 0xC0) == 0x80) ++end;
      if (end == link.size()) break;
      // The ellipsis takes the place of this character.
      return std::string(link.substr(0, at)) + "\u2026";
    }
  }
  return std::string(link);
}

std::string links_spoken(std::size_t count) {
  if (count == 0) return {};
  if (count == 1) return "link";
  return std::to_string(count) + " links";
}

std::string with_links_spoken(std::string line, std::size_t count) {
  if (count == 0) return line;
  return line + ", " + links_spoken(count);
}

}  // namespace zelvo::ui
