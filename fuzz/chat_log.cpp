// A history entry built from a time, a sender and a text a peer chose: the
// input is cut into the three at points drawn from itself. Whatever they
// hold, the entry is valid UTF-8, starts with "[", ends with the line end,
// every later line starts with the continuation indent, and no control
// character but the tab and the line end reaches it; the one-line form has
// no line end at all.
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "fuzz_support.h"
#include "ui/chat/chat_log_rules.h"

namespace {

using namespace zelvo;

// Stops the run at a broken UTF-8 sequence or a control character in `text`
// (line ends excepted where they are allowed).
void check_characters(std::string_view text, bool line_ends_allowed) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    if (line_ends_allowed && text.substr(i).starts_with(ui::LOG_LINE_END)) {
      i += ui::LOG_LINE_END.size();
      continue;
    }
    std::size_t len = 1;
    const char32_t cp = common::decode_utf8(p + i, text.size() - i, len);
    fuzz::check(!(cp == 0xFFFD && len == 1), "valid UTF-8");
    fuzz::check(cp == '\t' || (cp >= 0x20 && cp < 0x7F) || cp > 0x9F, "no control character");
    fuzz::check(cp != 0x2028 && cp != 0x2029, "no Unicode line or paragraph separator");
    i += len;
  }
}

bool plain(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    const char32_t cp = common::decode_utf8(p + i, text.size() - i, len);
    if ((cp == 0xFFFD && len == 1) || (cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 ||
        cp == 0x2029)
      return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::Choices choices(input);
  const std::size_t a = choices.between(0, size);
  const std::size_t b = choices.between(a, size);
  const std::string_view time = input.substr(0, a);
  const std::string_view sender = input.substr(a, b - a);
  const std::string_view text = input.substr(b);

  const std::string entry = ui::chat_log_entry(time, sender, text);
  fuzz::check(entry.starts_with("["), "an entry starts with [");
  fuzz::check(entry.ends_with(ui::LOG_LINE_END), "an entry ends with the line end");
  check_characters(entry, true);
  for (std::size_t at = entry.find(ui::LOG_LINE_END); at + ui::LOG_LINE_END.size() < entry.size();
       at = entry.find(ui::LOG_LINE_END, at + 1)) {
    fuzz::check(entry.substr(at + ui::LOG_LINE_END.size()).starts_with(ui::LOG_CONTINUATION_INDENT),
                "every later line is indented");
  }
  // The time stays on the first line and holds no bracket of its own.
  const std::string shown_time = ui::chat_log_time(time);
  fuzz::check(shown_time.find_first_of("[]") == std::string::npos, "no bracket in the time");
  check_characters(shown_time, false);
  fuzz::check(entry.starts_with("[" + shown_time + "] "), "the time is the first field");

  const std::string one_line = ui::chat_log_one_line(input);
  check_characters(one_line, false);
  // Text with nothing to escape goes in byte for byte.
  if (plain(input)) {
    fuzz::check(ui::chat_log_text(input) == input, "plain text unchanged");
    fuzz::check(one_line == input, "plain text unchanged on one line");
  }
  return 0;
}
