#include "net/received_file_data.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::net {
namespace {

using json = nlohmann::json;

TEST(ParseKeepingLongStrings, ReadsWhatTheJsonParserReads) {
  const char* valid[] = {
      R"({"a": 1, "b": [true, false, null], "c": {"d": -1.5e3}, "e": "x\"y\\z\u00e9\ud83d\ude00"})",
      R"(  [ ]  )",
      R"({"dup": 1, "dup": 2})",
      "\"caf\xC3\xA9\"",
      R"({"files": [{"filename": "a", "data": "Zm9v"}]})",
  };
  for (const char* text : valid) {
    SCOPED_TRACE(text);
    const auto got = parse_keeping_long_strings(text, 1000);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, json::parse(text));
  }
  const char* invalid[] = {
      "",        "{",        R"({"a" 1})", R"({"a": 1,})", "[1 2]",       R"("\x")",
      "\"\x01\"", "\"\xC3\"", "\"\xED\xA0\x80\"", R"("\udc00")", R"("\ud800x")", "tru",
      "01",      "1 }",      "\"open",
  };
  for (const char* text : invalid) EXPECT_FALSE(parse_keeping_long_strings(text, 1000)) << text;
  // The same checks hold for a string left in the line.
  for (const char* text : {"\"\x01 long enough\"", "\"\xC3 long enough\"", R"("\udc00 long enough")"})
    EXPECT_FALSE(parse_keeping_long_strings(text, 4)) << text;
}

// The scan over plain text takes many bytes per step: a character that ends
// it (quote, escape, control character, non-ASCII) is found at every position
// of a block and of the tail after the last whole block.
TEST(ParseKeepingLongStrings, FindsWhatEndsThePlainTextAtEveryPosition) {
  struct Stop {
    const char* name;
    std::string text;  // put into the string at the position
    bool valid;
  };
  const Stop stops[] = {
      {"escaped quote", "\\\"", true}, {"escape", "\\n", true},       {"two-byte UTF-8", "\xC3\xA9", true},
      {"control", "\x01", false},      {"tab", "\t", false},           {"broken UTF-8", "\xC3(", false},
      {"byte 0x80", "\x80", false},    {"byte 0xFF", "\xFF", false},
  };
  for (const std::size_t length : {15u, 16u, 17u, 31u, 32u, 33u, 50u}) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (const Stop& stop : stops) {
        const std::string inner = std::string(at, 'A') + stop.text + std::string(length - at, 'b');
        const std::string text = "[\"" + inner + "\", 1]";
        SCOPED_TRACE(std::string(stop.name) + " at " + std::to_string(at) + " of " + std::to_string(length));
        const auto kept = parse_keeping_long_strings(text, 1000);
        ASSERT_EQ(kept.has_value(), stop.valid);
        if (stop.valid) {
          EXPECT_EQ(*kept, json::parse(text));
        }
        // Left in the line, the same text is checked the same way.
        EXPECT_EQ(parse_keeping_long_strings(text, 4).has_value(), stop.valid);
      }
    }
  }
  // A string that ends where the text ends, with no closing quote.
  for (std::size_t length = 0; length < 40; ++length)
    EXPECT_FALSE(parse_keeping_long_strings("\"" + std::string(length, 'A'), 1000)) << length;
}

}  // namespace
}  // namespace zelvo::net
