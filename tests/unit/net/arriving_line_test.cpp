/*
 * Checks how a long incoming line is matched to a file transfer, and its progress reported, before
 * the line is complete. read_line_head takes the outer members from the start of the text,
 * transfer_of_line picks the waiting transfer from them, and content_in_text turns a number of
 * characters into file bytes. ArrivingLineWatch is then fed one growing line and must report at a
 * limited rate until line_ended resets it, while NewestArrival keeps the latest report until it is
 * taken. Times are passed in by the tests, so none of them sleeps.
 */
#include "net/arriving_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace zelvo::net {
namespace {

using namespace std::chrono_literals;

// The start of a file_data line as the server writes it, cut after `data`'s
// opening quote.
const std::string DEVSERVER_HEAD =
    R"({"action": "file_data", "from": "bob", "transfer_id": "t-1", "files": [{"filename": "a.bin", "data": "QUJD)";

TEST(NetArrivingLine, OuterMembersAreReadFromTheLineStartOnly) {
  struct Case {
    const char* name;
    std::string start;
    bool object;
    std::optional<std::string> action, from, transfer_id;
  };
  // The id lies more than HEAD_SCAN characters in, so it must stay unread although the text is
  // complete; the action in front of the long string is still found.
  const std::string long_files = R"({"action": "file_data", "files": [{"filename": "a", "data": ")" +
                                 std::string(HEAD_SCAN, 'Q') + R"("}], "transfer_id": "t-9"})";
  // A value that is cut off or is no string counts as absent, not as an error. Text with nothing
  // but blanks still counts as an object, since a brace may yet follow. In the second row the
  // closing brace inside a string must not end the nested object that is being skipped.
  const Case cases[] = {
      {"as the server writes it", DEVSERVER_HEAD, true, "file_data", "bob", "t-1"},
      {"no blanks, other members between",
       R"({"n":1,"x":[1,{"a":"}"}],"transfer_id":"t-2","ok":true,"from":"b"})", true, std::nullopt, "b", "t-2"},
      {"escapes decoded", R"({"from": "\u0062\"ob", "transfer_id": "t\/3"})", true, std::nullopt, "b\"ob", "t/3"},
      {"cut inside the id", R"({"action": "file_data", "transfer_id": "t-)", true, "file_data", std::nullopt,
       std::nullopt},
      {"behind a string longer than the scan", long_files, true, "file_data", std::nullopt, std::nullopt},
      // Inside `files`, or inside a string, a name cannot pose as a member.
      {"nested member", R"({"files": [{"transfer_id": "t-evil", "from": "eve"}], "action": "file_data"})", true,
       "file_data", std::nullopt, std::nullopt},
      {"member text inside a string", R"({"x": "\", \"transfer_id\": \"t-evil", "from": "bob"})", true,
       std::nullopt, "bob", std::nullopt},
      {"an id that is no string", R"({"transfer_id": 5, "from": "bob"})", true, std::nullopt, "bob", std::nullopt},
      {"the first of two", R"({"transfer_id": "t-1", "transfer_id": "t-2"})", true, std::nullopt, std::nullopt,
       "t-1"},
      {"nothing held yet", "  ", true, std::nullopt, std::nullopt, std::nullopt},
      {"not an object", R"(["file_data", {"transfer_id": "t-1"}])", false, std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LineHead head = read_line_head(c.start);
    EXPECT_EQ(head.object, c.object);
    EXPECT_EQ(head.action, c.action);
    EXPECT_EQ(head.from, c.from);
    EXPECT_EQ(head.transfer_id, c.transfer_id);
  }
}

TEST(NetArrivingLine, ALineBelongsToTheTransferItNamesOrTheOnlyOneWaiting) {
  // t1 and t2 come from the same sender, so the sender alone cannot tell them apart.
  const WaitingTransfer t1{"t-1", "bob", 1, 300};
  const WaitingTransfer t2{"t-2", "bob", 2, 600};
  const WaitingTransfer eve{"t-3", "eve", 1, 10};
  struct Case {
    const char* name;
    std::string start;
    std::vector<WaitingTransfer> waiting;
    std::optional<WaitingTransfer> transfer;
  };
  // An id that was read has to match a waiting transfer, and the sender has to agree with it.
  // Without an id the line goes to the only transfer waiting, unless its sender or action rules
  // that out. With two waiting it goes to neither, as a guess could credit the wrong one.
  const Case cases[] = {
      {"named among several", DEVSERVER_HEAD, {t2, t1}, t1},
      {"named but not waiting", DEVSERVER_HEAD, {t2}, std::nullopt},
      {"named, offered by someone else", R"({"action": "file_data", "from": "eve", "transfer_id": "t-1")", {t1},
       std::nullopt},
      {"no id yet, one waiting", R"({"action": "file_data", "from": "bob", "transf)", {t1}, t1},
      {"no id, one waiting from someone else", R"({"action": "file_data", "from": "bob", )", {eve}, std::nullopt},
      {"no id yet, several waiting", R"({"action": "file_data", )", {t1, t2}, std::nullopt},
      {"nothing read yet, one waiting", "{", {t1}, t1},
      {"nothing waiting", DEVSERVER_HEAD, {}, std::nullopt},
      {"another message", R"({"action": "msg", "from": "bob", "msg": "long)", {t1}, std::nullopt},
      {"not an object", R"("file_data")", {t1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transfer_of_line(read_line_head(c.start), c.waiting), c.transfer);
  }
}

TEST(NetArrivingLine, ContentIsThreeBytesForFourCharactersAndNeverMoreThanOffered) {
  // Only whole groups of four count: 7 characters hold one group, hence 3 bytes. 1000 characters
  // would make 750 bytes, which the offered size cuts to 100. The last check fixes the order of
  // the arithmetic: multiplying by three before dividing would overflow 64 bits.
  EXPECT_EQ(content_in_text(0, 100), 0u);
  EXPECT_EQ(content_in_text(7, 100), 3u);
  EXPECT_EQ(content_in_text(80, 100), 60u);
  EXPECT_EQ(content_in_text(1000, 100), 100u) << "the line's own members add to its length";
  EXPECT_EQ(content_in_text(~0ull, ~0ull), ~0ull / 4 * 3);
}

// One transfer of 3000 bytes (4000 characters): what the listener hears as
// the line grows, read by read.
TEST(NetArrivingLine, ReportsAWholePercentMoreAtMostTenTimesASecond) {
  const WaitingTransfer t1{"t-1", "bob", 1, 3000};
  const std::string line = DEVSERVER_HEAD + std::string(4000, 'Q');
  struct Read {
    std::chrono::milliseconds at;
    std::size_t held;
    std::optional<std::uint64_t> reported;  // done, when a report is due
  };
  // Each reported value is held / 4 * 3, capped at 3000: 50 characters give 12 groups or 36 bytes,
  // 2080 give 1560, and 4100 give 3075, cut to 3000. At 250 ms the 2030 characters make 1521
  // bytes, only 21 more than the 1500 last reported.
  const Read reads[] = {
      {0ms, 50, 36},       // the first look reports at once
      {50ms, 2000, {}},    // too soon after the last look
      {100ms, 2000, 1500},
      {150ms, 2030, {}},   // too soon
      {250ms, 2030, {}},   // less than a whole percent (30 bytes) more
      {350ms, 2080, 1560}, // 52%: a whole percent more than the last report
      {500ms, 4100, 3000},
      {700ms, 4200, {}},   // the transfer is complete: nothing more to say
  };
  ArrivingLineWatch watch;
  int asked = 0;
  const auto waiting = [&] {
    ++asked;
    return std::vector<WaitingTransfer>{t1};
  };
  // The first read falls on the clock's epoch itself and must still report, so a zero time cannot
  // stand for a recent look.
  const ArrivingLineWatch::Clock::time_point t0{};
  for (const auto& r : reads) {
    SCOPED_TRACE(std::to_string(r.at.count()) + " ms");
    // The first 50 characters stop inside the name transfer_id, so that look finds t1 as the only
    // transfer waiting, from the right sender; the later ones can read the id.
    const auto report = watch.held(std::string_view(line).substr(0, r.held), t0 + r.at, waiting);
    ASSERT_EQ(report.has_value(), r.reported.has_value());
    if (report) {
      EXPECT_EQ(report->transfer, t1);
      EXPECT_EQ(report->done, *r.reported);
    }
  }
  // Eight reads less the two that come too soon, at 50 and 150 ms.
  EXPECT_EQ(asked, 6) << "the waiting transfers are asked only when the line is looked at";

  // The next line starts afresh: its first look reports at once.
  watch.line_ended();
  // This comes 10 ms after the last look and with far fewer bytes than the 3000 last reported, so
  // it is due only because line_ended cleared both.
  const auto next = watch.held(std::string_view(line).substr(0, 100), t0 + 710ms, waiting);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->done, 75u);

  // A line no waiting transfer owns reports nothing, however it grows.
  ArrivingLineWatch other;
  // The calls are 200 ms apart, so the rate limit cannot be what keeps them silent: the line names
  // t-1 and only t-2 waits.
  for (int i = 1; i <= 5; ++i)
    EXPECT_FALSE(other.held(std::string_view(line).substr(0, 800 * i), t0 + i * 200ms,
                            [] { return std::vector<WaitingTransfer>{{"t-2", "bob", 1, 3000}}; }));
}

TEST(NetArrivingLine, AnUntakenReportIsReplacedInsteadOfQueuedAgain) {
  // A true from put tells the caller to queue one call to take. Reports put before that call runs
  // overwrite the one held, so 10 and 20 are dropped and the call gets 30.
  NewestArrival arrivals;
  const WaitingTransfer t1{"t-1", "bob", 1, 300};
  EXPECT_FALSE(arrivals.take()) << "nothing put yet";
  EXPECT_TRUE(arrivals.put({t1, 10})) << "the first report wants a call";
  EXPECT_FALSE(arrivals.put({t1, 20})) << "the call already queued will take it";
  EXPECT_FALSE(arrivals.put({t1, 30}));
  EXPECT_EQ(arrivals.take(), (ArrivingData{t1, 30})) << "the newest";
  EXPECT_FALSE(arrivals.take()) << "taken once";
  EXPECT_TRUE(arrivals.put({t1, 40})) << "once taken, the next report wants a call again";
}

}  // namespace
}  // namespace zelvo::net
