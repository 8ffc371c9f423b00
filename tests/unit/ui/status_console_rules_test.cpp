/*
 * Checks the text rules behind the status choice and the command console. For the status,
 * status_choice_for turns the current text into a selection, and status_to_apply turns a selection
 * and typed text back into the status to set, or into nothing. For the console, check_command
 * judges what was typed, while is_error_row and console_row_text decide the colour and the text of
 * a row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/main/console_rules.h"
#include "ui/main/status_rules.h"

namespace zelvo::ui {
namespace {

TEST(UiStatusRules, PresetsAreTheElevenInTheirOrder) {
  const std::vector<std::string> expected = {"online",        "offline",       "busy",
                                             "away",          "on the phone",  "doing homework",
                                             "in the shower", "watching TV",   "hiding from the parents",
                                             "fixing my PC",  "battery about to die"};
  EXPECT_EQ(std::vector<std::string>(STATUS_PRESETS.begin(), STATUS_PRESETS.end()), expected);
  // The custom entry comes right after the last preset, which has index 10, so inserting a preset
  // has to move this index too.
  EXPECT_EQ(CUSTOM_STATUS_INDEX, 11u);
}

TEST(UiStatusRules, DialogOpensForTheCurrentStatus) {
  struct Case {
    const char* current;
    StatusChoice expected;
  };
  // A text that is no preset is carried over unchanged, including its trailing blank, so the
  // dialog can show what is really set.
  const Case cases[] = {
      {"online", {0, "", false}},
      {"busy", {2, "", false}},
      {"battery about to die", {10, "", false}},
      {"at the dentist", {CUSTOM_STATUS_INDEX, "at the dentist", true}},
      // Only an exact match is a preset.
      {"Busy", {CUSTOM_STATUS_INDEX, "Busy", true}},
      {"busy ", {CUSTOM_STATUS_INDEX, "busy ", true}},
      {"Custom...", {CUSTOM_STATUS_INDEX, "Custom...", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(status_choice_for(c.current), c.expected);
    // The two functions have to agree: a status is a preset exactly when the dialog does not open
    // on the custom entry.
    EXPECT_EQ(is_status_preset(c.current), !c.expected.custom);
  }
}

TEST(UiStatusRules, ApplyTakesThePresetOrTheTrimmedCustomText) {
  struct Case {
    std::size_t selection;
    const char* text;
    // No value means there is nothing to apply, as with a blank text or a selection past the
    // custom entry.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {1, "", "offline"},
      {3, "ignored for a preset", "away"},
      {CUSTOM_STATUS_INDEX, "  at the dentist \t", "at the dentist"},
      {CUSTOM_STATUS_INDEX, "   ", std::nullopt},
      {CUSTOM_STATUS_INDEX, "\xC2\xA0\xE3\x80\x80", std::nullopt},
      {CUSTOM_STATUS_INDEX, "", std::nullopt},
      {CUSTOM_STATUS_INDEX, "online", "online"},
      {CUSTOM_STATUS_INDEX + 1, "text", std::nullopt},
  };
  for (const auto& c : cases) {
    // The quotes keep blanks visible in a failure message.
    SCOPED_TRACE(std::to_string(c.selection) + " \"" + c.text + "\"");
    EXPECT_EQ(status_to_apply(c.selection, c.text), c.expected);
  }
}

TEST(UiConsoleRules, CommandCheck) {
  using O = CommandCheck::Outcome;
  struct Case {
    const char* input;
    CommandCheck expected;
  };
  // The input is trimmed first, then exactly one leading slash is removed: \"//x\" sends \"/x\",
  // and a lone slash sends an empty command. Blanks inside the command are kept, and a slash
  // further in does not count.
  const Case cases[] = {
      {"", {O::nothing, ""}},
      {"   ", {O::nothing, ""}},
      {"  /help  ", {O::send, "help"}},
      {"/", {O::send, ""}},
      {"//x", {O::send, "/x"}},
      {"/create user  pass", {O::send, "create user  pass"}},
      {"help", {O::slash_error, ""}},
      {" help /x", {O::slash_error, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.input + "\"");
    EXPECT_EQ(check_command(c.input), c.expected);
  }
}

TEST(UiConsoleRules, RedRowsBeginWithErrorInAnyCase) {
  struct Case {
    const char* text;
    bool red;
  };
  // The first five letters decide, with no word boundary, so \"errors: 2\" is red. Nothing is
  // trimmed, so a leading blank prevents it.
  const Case cases[] = {
      {"Error: Commands must start with /", true},
      {"Error", true},
      {"ERROR unknown command", true},
      {"errors: 2", true},
      {"eRrOr", true},
      {" error", false},
      {"no error", false},
      {"erro", false},
      {"", false},
      {"User created", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_error_row(c.text), c.red);
  }
}

TEST(UiConsoleRules, LineBreaksOfAReplyStayInOneRow) {
  struct Case {
    const char* response;
    const char* row;
  };
  // CR LF counts as one break, and so does a CR or LF alone. A break at the very end adds no
  // separator, but an empty line in the middle keeps its place, hence the two blanks in \"a |  |
  // b\".
  const Case cases[] = {
      {"one line", "one line"},
      {"/ban user\n/kick user", "/ban user | /kick user"},
      {"a\r\nb\rc\n", "a | b | c"},
      {"a\n\nb", "a |  | b"},
      {"\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    EXPECT_EQ(console_row_text(c.response), c.row);
  }
}

}  // namespace
}  // namespace zelvo::ui
