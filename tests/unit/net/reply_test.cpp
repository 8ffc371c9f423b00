/*
 * Checks how one reply line becomes a JSON object and how the reason shown to the user is taken
 * from it. `decode_reply` either returns the object or throws `NetError`, whose text `error_of`
 * turns into a value to compare; `reply_reason` then works on the decoded object alone. No socket
 * is involved.
 */
#include "net/reply.h"

#include <gtest/gtest.h>

#include <string>

#include "net/connection.h"

namespace zelvo::net {
namespace {

using json = nlohmann::json;

// A refusal whose reason nests the whole reply `levels` deep (the object
// itself is the first level).
std::string refusal_nested(std::size_t levels) {
  return R"({"status": "no", "reason": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// The marker for a line that decodes matches no expected error, so a line wrongly accepted fails
// its case.
std::string error_of(std::string_view line) {
  try {
    decode_reply(line);
  } catch (const NetError& e) {
    return e.what();
  }
  return "(decoded)";
}

// What nlohmann's own parser says of a line that is not JSON.
std::string parser_text(const std::string& line) {
  try {
    (void)json::parse(line);
  } catch (const json::exception& e) {
    return e.what();
  }
  return "(parsed)";
}

// An empty string is still a string and is kept; it does not bring in the fallback. Each reply is
// tried with two fallbacks, which shows that the caller's text is used and not a fixed one.
TEST(Reply, ReasonThatIsNotAStringCountsAsAbsent) {
  struct Case {
    const char* reply;
    const char* reason;  // nullptr: the fallback
  };
  const Case cases[] = {
      {R"({"reason": "Invalid credentials"})", "Invalid credentials"},
      {R"({"reason": ""})", ""},
      {R"({"reason": "caf\u00e9"})", "caf\xC3\xA9"},
      {R"({})", nullptr},
      {R"({"reason": null})", nullptr},
      {R"({"reason": 42})", nullptr},
      {R"({"reason": true})", nullptr},
      {R"({"reason": ["Invalid credentials"]})", nullptr},
      {R"({"reason": {"text": "Invalid credentials"}})", nullptr},
      {R"({"Reason": "wrong case"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const json reply = decode_reply(c.reply);
    for (const std::string_view fallback : {"Unknown error", "Error"})
      EXPECT_EQ(reply_reason(reply, fallback), c.reason ? c.reason : fallback);
  }
}

TEST(Reply, DecodesThroughTheBoundedDecoder) {
  EXPECT_EQ(decode_reply(refusal_nested(64))["status"], "no");
  struct Case {
    const char* name;
    std::string line;
    std::string error;
  };
  // The unbalanced line must give the depth error although it is also broken JSON, so depth is
  // judged before the parser's complaint. The NUL case passes its length, 16 bytes of object plus
  // the NUL and the x, because a plain C string would end at the NUL and decode.
  const Case cases[] = {
      {"one level too deep", refusal_nested(65), std::string(kReplyTooDeep)},
      {"100,000 levels", refusal_nested(100000), std::string(kReplyTooDeep)},
      {"deep but unbalanced", R"({"reason": )" + std::string(100000, '['), std::string(kReplyTooDeep)},
      {"not an object", R"(["ok"])", std::string(kReplyNotObject)},
      {"a NUL byte", std::string("{\"status\": \"ok\"}\0x", 18), std::string(kReplyNotJson)},
      {"not JSON", "Welcome", parser_text("Welcome")},
      {"cut short", R"({"status": )", parser_text(R"({"status": )")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.line), c.error);
  }
}

}  // namespace
}  // namespace zelvo::net
