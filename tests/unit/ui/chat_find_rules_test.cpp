/*
 * Checks the search inside a chat, where find_row() picks the row to select from the query, the
 * current row and a direction. Rows run from oldest to newest, so "older" means a lower index. The
 * result also tells whether the search passed an end and started over.
 */
#include "ui/chat/chat_find_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvo::ui {
namespace {

const std::optional<std::size_t> no_row = std::nullopt;

// Wrapping is reported only when a search that began at a row runs out of matches: newer from row
// 3 finds none and comes round to row 0. With nothing selected, or a row past the end such as 9 of
// 5, the search starts at one end and is not wrapped.
TEST(ChatFindRules, RowReachedByEachWay) {
  // Rows oldest first; "tea" is in rows 0, 2 and 3.
  const std::vector<std::string> rows = {"bob\ntea at five", "alice\nok", "bob\nno tea", "alice\ntea!", "bob\nbye"};
  struct Case {
    const char* name;
    const char* query;
    std::optional<std::size_t> from;
    FindWay way;
    FindResult found;
  };
  const Case cases[] = {
      {"typing finds the newest match", "tea", no_row, FindWay::newest, {3, false}},
      {"typing ignores the selection", "tea", 0, FindWay::newest, {3, false}},
      {"older from the newest match", "tea", 3, FindWay::older, {2, false}},
      {"older skips rows without the text", "tea", 2, FindWay::older, {0, false}},
      {"older from the oldest match wraps to the newest", "tea", 0, FindWay::older, {3, true}},
      {"older from a row after every match", "tea", 4, FindWay::older, {3, false}},
      {"newer from the oldest match", "tea", 0, FindWay::newer, {2, false}},
      {"newer from the newest match wraps to the oldest", "tea", 3, FindWay::newer, {0, true}},
      {"newer from the last row wraps", "tea", 4, FindWay::newer, {0, true}},
      {"older with nothing selected starts at the newest", "tea", no_row, FindWay::older, {3, false}},
      {"newer with nothing selected starts at the oldest", "tea", no_row, FindWay::newer, {0, false}},
      {"the only match comes back to itself, wrapped", "five", 0, FindWay::older, {0, true}},
      {"the only match, newer, wrapped", "five", 0, FindWay::newer, {0, true}},
      {"the sender is searched too", "alice", 4, FindWay::older, {3, false}},
      {"no row holds the text", "coffee", 2, FindWay::older, {}},
      {"no match while typing", "coffee", no_row, FindWay::newest, {}},
      {"an empty query matches nothing", "", 2, FindWay::older, {}},
      {"a row past the end counts as none", "tea", 9, FindWay::newer, {0, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FindResult found = find_row(rows, c.query, c.from, c.way);
    EXPECT_EQ(found.row, c.found.row);
    EXPECT_EQ(found.wrapped, c.found.wrapped);
  }
}

// An empty list must give the default result, no row and not wrapped, whichever way is asked for.
TEST(ChatFindRules, NoRowsNoMatch) {
  for (FindWay way : {FindWay::newest, FindWay::older, FindWay::newer})
    EXPECT_EQ(find_row({}, "a", std::nullopt, way), FindResult{});
}

}  // namespace
}  // namespace zelvo::ui
