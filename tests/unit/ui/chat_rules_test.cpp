/*
 * Checks the pure text and timing functions behind the chat window: trimming a message before
 * sending, folding it to one row, spoken row lines, repeated key presses and notification bodies.
 * Most tests walk a table of cases and name the current row with SCOPED_TRACE, so a failure points
 * at its row. The functions get all they need as arguments, the time of a press included, so no
 * window or clock is involved and the tests share no state.
 */
#include "ui/chat/chat_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace zelvo::ui {
namespace {

TEST(ChatRules, TrimMessageKeepsInnerLineBreaks) {
  struct Case {
    const char* input;
    const char* sent;
  };
  // A message of nothing but white space comes out as the empty string, the same as no input.
  // Breaks between words survive, even two in a row.
  const Case cases[] = {
      {"  hello\n", "hello"},
      {" \n\t \r\n ", ""},
      {"", ""},
      {"one\ntwo", "one\ntwo"},
      {"\n  one\n\ntwo  \n", "one\n\ntwo"},
      {"\xC2\xA0hi\xE3\x80\x80", "hi"},  // no-break and ideographic spaces
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim_message(c.input), c.sent);
  }
}

TEST(ChatRules, ShownTextPutsEveryLineBreakOnOneLine) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::string mark = " \u00b6 ";
  // CR LF counts as one break and gives one mark, while two line feeds give two. A break at the
  // very end still leaves its mark.
  const Case cases[] = {
      {"plain", "plain"},
      {"one\ntwo\nthree", "one" + mark + "two" + mark + "three"},
      {"one\r\ntwo", "one" + mark + "two"},
      {"one\rtwo", "one" + mark + "two"},
      {"a\n\nb", "a" + mark + mark + "b"},
      {"caf\xC3\xA9\n", "caf\xC3\xA9" + mark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shown_message_text(c.text), c.shown);
  }
}

TEST(ChatRules, RecentRowLinesReadLikeTheRow) {
  EXPECT_EQ(recent_row_line("bob", "text", "10:05 AM"), "bob: text, 10:05 AM");
  EXPECT_EQ(recent_row_line("System", "Sending a.txt \u00b6 b", "Mon 4:05 PM"), "System: Sending a.txt \u00b6 b, Mon 4:05 PM");
  EXPECT_EQ(no_message_line(7), "No message 7");
}

TEST(ChatRules, SecondPressOfTheSameKeyWithinTheWindow) {
  using namespace std::chrono_literals;
  // A fixed point instead of now() keeps the result independent of the machine's clock.
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  struct Case {
    const char* name;
    std::optional<RecentPress> before;
    RecentPress now;
    bool again;
  };
  // The window includes its limit: a press exactly REPEAT_PRESS_WINDOW later still counts, one
  // millisecond more does not. The key must match as well, however quick the second press.
  const Case cases[] = {
      {"first press", std::nullopt, {1, t0}, false},
      {"same key soon after", RecentPress{1, t0}, {1, t0 + 400ms}, true},
      {"same key at the limit", RecentPress{1, t0}, {1, t0 + REPEAT_PRESS_WINDOW}, true},
      {"same key too late", RecentPress{1, t0}, {1, t0 + REPEAT_PRESS_WINDOW + 1ms}, false},
      {"another key", RecentPress{1, t0}, {2, t0 + 100ms}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pressed_again(c.before, c.now), c.again);
  }
}

TEST(ChatRules, NotificationBodyTellsTheCountAndTheNewestTextCut) {
  const std::string long_text = std::string(199, 'a') + "\u00e9\u00e9";  // 201 characters, 203 bytes
  struct Case {
    const char* name;
    std::size_t count;
    std::string text;
    std::string want;
  };
  // The limit counts characters, not bytes. The long text keeps 199 letters and the first two-byte
  // character, 200 in all, and the ellipsis comes on top; a cut at 200 bytes would split that
  // character in half.
  const Case cases[] = {
      {"one message: its text alone", 1, "hi bob", "hi bob"},
      {"more: the count on a line of its own", 3, "newest", "3 new messages\nnewest"},
      {"exactly 200 characters stay whole", 1, std::string(200, 'x'), std::string(200, 'x')},
      {"cut after 200 characters, never inside one", 1, long_text, std::string(199, 'a') + "\u00e9\u2026"},
      {"an empty text", 2, "", "2 new messages\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_notification_body(c.count, c.text), c.want);
  }
}

}  // namespace
}  // namespace zelvo::ui
