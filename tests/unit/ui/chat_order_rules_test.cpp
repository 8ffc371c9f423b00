/*
 * Checks how chat windows are ordered and how the user moves between them. A window is known by
 * its index in a list of optional stamps, where a higher stamp means a newer message. chat_order()
 * sorts those indexes, next_chat() steps through that order, and newest_unread() picks the highest
 * stamp in a list of unread ones.
 */
#include "ui/chat/chat_order_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zelvo::ui {
namespace {

using testing::ElementsAreArray;

const MessageStamp none = std::nullopt;

// Stamps of none, 2, none and 7 give the order 3, 1, 0, 2: newest first, then the windows without
// a message in their given order.
TEST(ChatOrderRules, NewestMessageFirstWindowsWithoutOneLastInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<MessageStamp> stamps;
    std::vector<std::size_t> order;
  };
  const Case cases[] = {
      {"no window", {}, {}},
      {"one window", {none}, {0}},
      {"by newest message", {3, 9, 5}, {1, 2, 0}},
      {"without a message after those with one", {none, 2, none, 7}, {3, 1, 0, 2}},
      {"none has a message: as given", {none, none, none}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(chat_order(c.stamps), ElementsAreArray(c.order));
  }
}

TEST(ChatOrderRules, NextAndPreviousWrapRoundTheOrder) {
  // Order: 1 (stamp 9), 2 (stamp 5), 0 (stamp 3), 3 (no message).
  const std::vector<MessageStamp> stamps = {3, 9, 5, none};
  struct Case {
    std::size_t current;
    bool forward;
    std::optional<std::size_t> reached;
  };
  // Steps follow the sorted order, not the index: forward from 1 comes 2, then 0. Index 7 is
  // outside the four windows and gives nothing.
  const Case cases[] = {
      {1, true, 2},  {2, true, 0},  {0, true, 3},  {3, true, 1},   // the last wraps to the first
      {1, false, 3}, {3, false, 0}, {0, false, 2}, {2, false, 1},  // the first wraps to the last
      {7, true, std::nullopt},                                      // not one of them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << (c.forward ? " forward" : " back"));
    EXPECT_EQ(next_chat(stamps, c.current, c.forward), c.reached);
  }
}

// Wrapping would lead a single window back to itself; the answer is no window instead.
TEST(ChatOrderRules, ALoneWindowReachesNothing) {
  EXPECT_EQ(next_chat({4}, 0, true), std::nullopt);
  EXPECT_EQ(next_chat({}, 0, false), std::nullopt);
}

// The result is a position in the list, not a stamp: 11 is the highest, so index 2 is returned.
TEST(ChatOrderRules, NewestUnreadIsTheWindowWithTheNewestUnreadMessage) {
  struct Case {
    const char* name;
    std::vector<MessageStamp> unread;
    std::optional<std::size_t> reached;
  };
  const Case cases[] = {
      {"no window", {}, std::nullopt},
      {"nothing unread", {none, none}, std::nullopt},
      {"one unread", {none, 4}, 1},
      {"the newest of several", {6, none, 11, 2}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newest_unread(c.unread), c.reached);
  }
}

}  // namespace
}  // namespace zelvo::ui
