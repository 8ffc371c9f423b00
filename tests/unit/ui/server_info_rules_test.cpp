/*
 * Checks how a server's JSON reply becomes the rows of property and value shown to the user. The
 * host, port and encryption of the connection are passed beside the reply, and the reply is
 * treated as unreliable: a missing or oddly typed field falls back to a default or to its plain
 * text. One test fixes the property names and their order, which lets the others compare only the
 * values.
 */
#include "ui/main/server_info_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::ui {
namespace {

using nlohmann::json;

// The values of the eight rows, in their order.
std::vector<std::string> values(const json& reply, bool encrypted = true) {
  std::vector<std::string> out;
  // Host and port are the same for all callers, so a different port in the result can only have
  // come from the reply.
  for (const auto& row : server_info_rows(reply, "chat.example", 2005, encrypted)) out.push_back(row.value);
  return out;
}

TEST(UiServerInfoRules, PropertiesAreTheEightInOrder) {
  std::vector<std::string> properties;
  // An empty object is enough here, because the rows are present whatever the reply holds.
  for (const auto& row : server_info_rows(json::object(), "h", 1, true)) properties.push_back(row.property);
  EXPECT_EQ(properties, (std::vector<std::string>{"Hostname", "Port", "Encrypted", "Registered Users",
                                                  "Users Online", "File Size Limit", "Blacklisted Extensions",
                                                  "Max Status Length"}));
}

TEST(UiServerInfoRules, RowsFromReplies) {
  struct Case {
    const char* name;
    const char* reply;
    bool encrypted;
    // N/A stands for a missing count, while a count of 0 is shown as 0.
    std::vector<std::string> expected;
  };
  // A size limit has to be a number above zero, or the row says No limit; a numeric string does
  // not count. Fractions are cut off: 1536.9 becomes 1536, shown as 1.5 KB, and 0.5 is above zero,
  // so it gives 0 bytes. A limit beyond 64 bits is held at the top of that range, so 1e300 shows
  // 2^64 / 2^30 = 17179869184 GB.
  const Case cases[] = {
      {"Full", R"({"action": "server_info_response", "port": 2005, "total_users": 4, "online_users": 1,
                   "size_limit": 1048576, "blackfiles": ["exe", "bat"], "max_status_length": 42})",
       true, {"chat.example", "2005", "Yes", "4", "1", "1.0 MB", ".exe, .bat", "42"}},
      {"EmptyReplyOverPlainTcp", R"({})", false,
       {"chat.example", "2005", "No", "N/A", "N/A", "No limit", "None", "N/A"}},
      {"OtherPortOneExtension", R"({"port": 7000, "size_limit": 500, "blackfiles": ["exe"]})", true,
       {"chat.example", "7000", "Yes", "N/A", "N/A", "500 bytes", ".exe", "N/A"}},
      {"ZeroLimitEmptyList", R"({"size_limit": 0, "blackfiles": [], "total_users": 0})", true,
       {"chat.example", "2005", "Yes", "0", "N/A", "No limit", "None", "N/A"}},
      {"NegativeLimit", R"({"size_limit": -5})", true,
       {"chat.example", "2005", "Yes", "N/A", "N/A", "No limit", "None", "N/A"}},
      {"HostNeverFromTheReply", R"({"host": "elsewhere", "hostname": "elsewhere"})", true,
       {"chat.example", "2005", "Yes", "N/A", "N/A", "No limit", "None", "N/A"}},
      // Other JSON types: shown as text, never a failure.
      {"NullsCountAsMissing", R"({"port": null, "total_users": null, "size_limit": null, "blackfiles": null})",
       true, {"chat.example", "2005", "Yes", "N/A", "N/A", "No limit", "None", "N/A"}},
      {"TextValues", R"({"port": "2005a", "total_users": "many", "size_limit": "1000", "blackfiles": "exe",
                         "max_status_length": "\u00e9"})",
       true, {"chat.example", "2005a", "Yes", "many", "N/A", "No limit", ".exe", "\xC3\xA9"}},
      {"OddTypes", R"({"online_users": true, "total_users": 2.5, "size_limit": 1536.9,
                       "blackfiles": [1, "zip", {"a": 1}], "max_status_length": [1]})",
       true, {"chat.example", "2005", "Yes", "2.5", "true", "1.5 KB", ".1, .zip, .{\"a\":1}", "[1]"}},
      {"HugeAndFractionalLimits", R"({"size_limit": 1e300, "total_users": 18446744073709551615})", true,
       {"chat.example", "2005", "Yes", "18446744073709551615", "N/A", "17179869184.0 GB", "None", "N/A"}},
      {"LimitBelowOneByte", R"({"size_limit": 0.5})", true,
       {"chat.example", "2005", "Yes", "N/A", "N/A", "0 bytes", "None", "N/A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(values(json::parse(c.reply), c.encrypted), c.expected);
  }
}

TEST(UiServerInfoRules, AReplyThatIsNoObjectShowsTheDefaults) {
  // Each of these is valid JSON, so parsing succeeds and the array, number, string or null reaches
  // server_info_rows itself.
  for (const char* reply : {"[]", "3", "\"text\"", "null"}) {
    SCOPED_TRACE(reply);
    EXPECT_EQ(values(json::parse(reply)),
              (std::vector<std::string>{"chat.example", "2005", "Yes", "N/A", "N/A", "No limit", "None", "N/A"}));
  }
}

}  // namespace
}  // namespace zelvo::ui
