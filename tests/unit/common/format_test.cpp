/*
 * Checks how timestamps, day ordinals and byte counts are turned into text. Most tests are tables
 * of input and expected output for functions that depend on their arguments alone. The
 * LocalTimestamp tests differ: their results depend on the process's time zone and on a
 * replaceable clock, so their fixture sets a known zone before each test and puts both back
 * afterwards.
 */
#include "common/format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include "portable.h"

using namespace zelvo::common;

namespace {

struct TimestampCase {
  const char* input;
  const char* expected;
};

class FormatTimestamp : public ::testing::TestWithParam<TimestampCase> {};

TEST_P(FormatTimestamp, Renders) {
  EXPECT_EQ(format_timestamp(GetParam().input), GetParam().expected);
}

// The days include 11 to 13, which take "th" although 1 to 3 and 21 to 23 do not. Hours 0 and 12
// both show as 12, with AM and PM telling them apart. Seconds are dropped, not rounded: 23:59:59
// gives 11:59 PM. The rejected rows include values of the right shape but out of range, such as
// February 30th and hour 24.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatTimestamp,
    ::testing::Values(
        TimestampCase{"2025-03-03T16:05:09", "Monday, March 3rd, 2025 at 4:05 PM"},
        TimestampCase{"2025-03-01T09:00:00", "Saturday, March 1st, 2025 at 9:00 AM"},
        TimestampCase{"2025-03-02T09:00:00", "Sunday, March 2nd, 2025 at 9:00 AM"},
        TimestampCase{"2025-03-04T09:00:00", "Tuesday, March 4th, 2025 at 9:00 AM"},
        TimestampCase{"2025-03-11T09:00:00", "Tuesday, March 11th, 2025 at 9:00 AM"},
        TimestampCase{"2025-03-12T09:00:00", "Wednesday, March 12th, 2025 at 9:00 AM"},
        TimestampCase{"2025-03-13T09:00:00", "Thursday, March 13th, 2025 at 9:00 AM"},
        TimestampCase{"2025-03-21T09:00:00", "Friday, March 21st, 2025 at 9:00 AM"},
        TimestampCase{"2025-03-22T09:00:00", "Saturday, March 22nd, 2025 at 9:00 AM"},
        TimestampCase{"2025-03-23T09:00:00", "Sunday, March 23rd, 2025 at 9:00 AM"},
        TimestampCase{"2025-03-31T09:00:00", "Monday, March 31st, 2025 at 9:00 AM"},
        TimestampCase{"2025-03-03T00:07:00", "Monday, March 3rd, 2025 at 12:07 AM"},
        TimestampCase{"2025-03-03T12:30:00", "Monday, March 3rd, 2025 at 12:30 PM"},
        TimestampCase{"2025-03-03T23:59:59", "Monday, March 3rd, 2025 at 11:59 PM"},
        TimestampCase{"2025-03-03T16:05:09.123456", "Monday, March 3rd, 2025 at 4:05 PM"},
        TimestampCase{"2025-03-03T16:05:09.5", "Monday, March 3rd, 2025 at 4:05 PM"},
        // The wall-clock fields are shown as written, whatever the offset.
        TimestampCase{"2025-03-03T16:05:09+05:30", "Monday, March 3rd, 2025 at 4:05 PM"},
        TimestampCase{"2025-03-03T23:05:09-08:00", "Monday, March 3rd, 2025 at 11:05 PM"},
        TimestampCase{"2025-03-03T16:05:09Z", "Monday, March 3rd, 2025 at 4:05 PM"},
        TimestampCase{"2024-02-29T08:00:00", "Thursday, February 29th, 2024 at 8:00 AM"},
        TimestampCase{"2000-01-01T00:00:00", "Saturday, January 1st, 2000 at 12:00 AM"},
        // Not a date-time: returned as it came.
        TimestampCase{"hello", "hello"},
        TimestampCase{"", ""},
        TimestampCase{"2025-02-30T10:00:00", "2025-02-30T10:00:00"},
        TimestampCase{"2025-03-03T24:00:00", "2025-03-03T24:00:00"},
        TimestampCase{"2025-03-03T16:05:09junk", "2025-03-03T16:05:09junk"},
        TimestampCase{"2025-13-03T16:05:09", "2025-13-03T16:05:09"}));

TEST(FormatShortTimestamp, TimeOfDayTodayElseAShortDateFirst) {
  struct Case {
    const char* iso;
    const char* today;
    const char* want;
  };
  // The form follows the calendar date, not the time elapsed: 23:59 seen at 00:01 the next day is
  // two minutes old, yet gets its date. The year appears only when it differs from today's, so
  // December 17th, 2025 seen on December 17th, 2026 is still given whole. An offset in the input
  // does not shift the fields.
  const Case cases[] = {
      {"2026-12-17T16:05:09", "2026-12-17T23:59:00", "4:05 PM"},
      {"2026-12-17T00:00:00.123456+01:00", "2026-12-17T08:00:00", "12:00 AM"},
      {"2026-12-17T12:30:00Z", "2026-12-17T08:00:00", "12:30 PM"},
      {"2026-12-16T23:59:00", "2026-12-17T00:01:00", "Dec 16, 11:59 PM"},
      {"2026-05-03T09:07:00", "2026-12-17T08:00:00", "May 3, 9:07 AM"},
      {"2025-12-17T16:05:00", "2026-12-17T08:00:00", "Dec 17, 2025, 4:05 PM"},
      // Without a readable today, the date is given whole.
      {"2026-12-17T16:05:00", "", "Dec 17, 2026, 4:05 PM"},
      {"yesterday noon", "2026-12-17T08:00:00", "yesterday noon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iso);
    EXPECT_EQ(format_short_timestamp(c.iso, c.today), c.want);
  }
}

TEST(DayWithSuffix, OrdinalEndings) {
  const std::pair<int, const char*> cases[] = {{1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},
                                               {10, "10th"}, {11, "11th"}, {12, "12th"}, {13, "13th"},
                                               {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {24, "24th"},
                                               {30, "30th"}, {31, "31st"}};
  for (const auto& [day, text] : cases) EXPECT_EQ(get_day_with_suffix(day), text) << day;
}

TEST(FormatSize, UnitBoundaries) {
  // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
  // megabyte, so it stays in KB, and 1023.999 rounds to "1024.0 KB". GB is the largest unit here:
  // 1024 of them are still shown as GB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"},
      {5368709120ULL, "5.0 GB"},
      {1099511627776ULL, "1024.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

// The C runtime of Windows knows no zone names, only "name offset" rules
// (with the sign the other way round from the UTC offset, as POSIX has it).
#ifdef _WIN32
constexpr const char* kUtc = "UTC0";
constexpr const char* kKolkata = "IST-5:30";
// The C library may keep the zone it parsed earlier, so a change to TZ is sure to count only after
// this call.
void reread_zone() { _tzset(); }
#else
constexpr const char* kUtc = "UTC";
// A zone without daylight saving time, so the fixed offset in the Windows rule gives the same
// local time.
constexpr const char* kKolkata = "Asia/Kolkata";
void reread_zone() { tzset(); }
#endif

// TZ and the clock belong to the whole process, so a value left behind would change the results of
// tests that run later. TearDown also runs when a test stops at a fatal assertion, which is why
// the restoring is done there.
class LocalTimestamp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before TZ is overwritten. The optional keeps a variable that was not set apart from one
    // set to empty text.
    saved_tz_ = zelvo::test::get_env("TZ");
    zelvo::test::set_env("TZ", kUtc);
    reread_zone();
  }
  void TearDown() override {
    // An empty function takes out whatever clock the test installed; for tests that installed none
    // it changes nothing.
    set_clock({});
    zelvo::test::set_env("TZ", saved_tz_ ? saved_tz_->c_str() : nullptr);
    reread_zone();
  }
  std::optional<std::string> saved_tz_;
};

TEST_F(LocalTimestamp, MicrosecondsShownOnlyWhenNotZero) {
  using namespace std::chrono;
  // With the zone set to UTC by SetUp, the local text shows these same fields on any machine.
  const sys_seconds base = sys_days{year{2025} / 3 / 3} + hours{16} + minutes{5} + seconds{9};
  // The fraction is either absent or exactly six digits: one microsecond keeps its leading zeros,
  // and half a second is .500000, not .5.
  const std::pair<system_clock::time_point, const char*> cases[] = {
      {base, "2025-03-03T16:05:09"},
      {base + microseconds{1}, "2025-03-03T16:05:09.000001"},
      {base + microseconds{123456}, "2025-03-03T16:05:09.123456"},
      {base + milliseconds{500}, "2025-03-03T16:05:09.500000"},
  };
  for (const auto& [when, text] : cases) EXPECT_EQ(format_local_timestamp(when), text);
}

TEST_F(LocalTimestamp, FollowsTheLocalZone) {
  using namespace std::chrono;
  // Replaces the UTC set by SetUp, and has to come before formatting. 16:00 UTC plus 5:30 is 21:30
  // on the same day; TearDown restores the earlier zone.
  zelvo::test::set_env("TZ", kKolkata);
  reread_zone();
  const sys_seconds base = sys_days{year{2025} / 3 / 3} + hours{16};
  EXPECT_EQ(format_local_timestamp(base), "2025-03-03T21:30:00");
}

TEST_F(LocalTimestamp, ReadsTheReplaceableClock) {
  using namespace std::chrono;
  // Midnight UTC plus 42 microseconds. It relies on the fixture's zone, as one west of UTC would
  // show the day before.
  set_clock([] { return system_clock::time_point{sys_days{year{2026} / 12 / 15}} + microseconds{42}; });
  EXPECT_EQ(local_timestamp_text(), "2026-12-15T00:00:00.000042");
  // Back on the real clock the value cannot be predicted, so only its shape is matched. The
  // fraction is optional in the pattern because a reading with zero microseconds has none.
  set_clock({});
  EXPECT_TRUE(std::regex_match(local_timestamp_text(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?)")));
}

}  // namespace
