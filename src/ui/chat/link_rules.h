#pragma once
// The web links in a chat message, which Enter on its row opens in the
// browser, and how a row with links is said. No wx here.
//
// The text comes from the other user and is hostile: only http and https
// links are ever found, none that could read differently from what it opens
// (control and direction characters), and a huge message costs no more than
// its first links.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::ui {

// At most this many links of one message are found; later ones are not.
inline constexpr std::size_t MAX_LINKS_PER_MESSAGE = 20;
// A longer link (in UTF-8 bytes) is not a link.
inline constexpr std::size_t MAX_LINK_BYTES = 2000;

// The links of `text` (UTF-8), in order of first appearance, each once.
//
// A link starts with "http://" or "https://", the scheme in any case, at the
// start of the text or after a character that is not an ASCII letter or
// digit, and runs to the next white space. Punctuation that usually closes a
// sentence rather than a link is left off its end (. , ; : ! ? ' "), and so
// is a closing ) ] } > that has no opening partner inside the link.
//
// Not a link: one with an empty host, one holding a control character, a
// direction or format control (U+200E, U+200F, U+061C, U+202A..U+202E,
// U+2066..U+2069), a line or paragraph separator (U+2028, U+2029) or a byte
// that is not UTF-8, and one longer than MAX_LINK_BYTES.
std::vector<std::string> find_links(std::string_view text);

// A link as the question listing several shows it: whole up to
// LINK_CHOICE_CHARS characters, else its first ones and "…", so a long
// link cannot stretch the question off the screen.
inline constexpr std::size_t LINK_CHOICE_CHARS = 120;
std::string link_choice_text(std::string_view link);

// What a screen reader hears after a row with `count` links: "link",
// "2 links"; empty for none.
std::string links_spoken(std::size_t count);

// `line` followed by ", link" or ", 2 links"; `line` alone for none.
std::string with_links_spoken(std::string line, std::size_t count);

}  // namespace zelvo::ui
