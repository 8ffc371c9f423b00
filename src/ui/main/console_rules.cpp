/*
 * Checks typed console commands and shapes replies for the list, using plain string functions that
 * keep no state.
 */
#include "ui/main/console_rules.h"

#include "ui/main/contact_rules.h"

namespace zelvo::ui {

CommandCheck check_command(std::string_view input) {
  const std::string_view line = trim(input);
  if (line.empty()) return {};
  if (line.front() != '/') return {CommandCheck::Outcome::slash_error, ""};
  // "/create bob pw" gives "create bob pw"; a lone "/" is still sent, with an empty cmd.
  return {CommandCheck::Outcome::send, std::string(line.substr(1))};
}

bool is_error_row(std::string_view text) {
  constexpr std::string_view error = "error";
  if (text.size() < error.size()) return false;
  for (std::size_t i = 0; i < error.size(); ++i) {
    char c = text[i];
    // Folds ASCII letters only, so "ERROR: x" and "Errors" both match.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != error[i]) return false;
  }
  return true;
}

std::string console_row_text(std::string_view response) {
  while (!response.empty() && (response.back() == '\n' || response.back() == '\r')) response.remove_suffix(1);
  std::string row;
  row.reserve(response.size());
  for (std::size_t i = 0; i < response.size(); ++i) {
    const char c = response[i];
    if (c == '\r' || c == '\n') {
      // Skips the LF of a CR LF pair, so "a\r\nb" becomes "a | b" with one separator.
      if (c == '\r' && i + 1 < response.size() && response[i + 1] == '\n') ++i;
      row += " | ";
    } else {
      row += c;
    }
  }
  return row;
}

}  // namespace zelvo::ui
