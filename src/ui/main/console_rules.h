#pragma once
// The command console's rules: what a typed line becomes, which rows are
// red, and how a reply with line breaks fits in one row. No wx here.
#include <string>
#include <string_view>

namespace zelvo::ui {

inline constexpr std::string_view COMMAND_SLASH_ERROR = "Error: Commands must start with /";

struct CommandCheck {
  enum class Outcome { nothing, slash_error, send };
  Outcome outcome = Outcome::nothing;
  std::string cmd;  // for send: the trimmed line without its slash
  friend bool operator==(const CommandCheck&, const CommandCheck&) = default;
};
CommandCheck check_command(std::string_view input);

// True when the text, in lower case, begins with "error".
bool is_error_row(std::string_view text);

// The text of a reply's row. Each row shows one reply, and a list row holds
// one line, so line breaks (LF, CR LF, CR) become " | "; breaks at the end
// are dropped.
std::string console_row_text(std::string_view response);

}  // namespace zelvo::ui
