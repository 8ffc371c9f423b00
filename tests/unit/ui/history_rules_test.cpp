/*
 * Checks the path of chat history from day files on disk to what the history window shows. A
 * contact's folder is listed for files named by date, a day's text is cut at its entry starts, and
 * each piece is parsed into time, sender and text. HistoryReader does this lazily, one day at a
 * time from the newest back, and search_history goes over all contacts. The parsing tests work on
 * strings alone; the HistoryFiles tests write real files into a temporary home folder.
 */
#include "ui/history/history_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "portable.h"
#include "ui/chat/chat_log_rules.h"
#include "ui/main/contact_rules.h"

namespace zelvo::ui {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

// The form chat_log_entry gives to a time: 2025-03-03T16:05:09 is written as T1, with the seconds
// dropped. The round-trip test depends on the two agreeing.
constexpr const char* T1 = "Monday, March 3rd, 2025 at 4:05 PM";
constexpr const char* T2 = "Monday, March 3rd, 2025 at 4:06 PM";

// Cuts a day's text into entries in two steps, first all start offsets, then one parse per piece.
// Text without any start gives an empty list.
std::vector<HistoryEntry> parse_day(std::string_view text) {
  std::vector<HistoryEntry> entries;
  const auto starts = history_entry_starts(text);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // An entry runs up to the next one's start, and the last runs to the end of the text. Starts
    // at 0 and 40 in a text of 90 bytes give the pieces 0 to 40 and 40 to 90.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    entries.push_back(parse_history_entry(text.substr(starts[i], end - starts[i])));
  }
  return entries;
}

TEST(HistoryParse, DayTextGivesItsEntries) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<HistoryEntry> entries;
  };
  const std::string t1 = T1, t2 = T2;
  // At most two spaces of indent are taken off a continuation line, so three spaces in an older
  // file leave one. The line end that closes an entry is not part of its text. A line starts an
  // entry only if it has the bracket, the "] " and a later ": "; otherwise it continues the one
  // before.
  const Case cases[] = {
      {"this program's entries, a continuation indented", "[" + t1 + "] bob: hi\n[" + t2 + "] alice: two\n  lines\n",
       {{t1, "bob", "hi"}, {t2, "alice", "two\nlines"}}},
      {"CR LF line ends", "[" + t1 + "] bob: hi\r\n[" + t2 + "] alice: two\r\n  lines\r\n",
       {{t1, "bob", "hi"}, {t2, "alice", "two\nlines"}}},
      {"older files: continuation lines without indent, an empty one too",
       "[" + t1 + "] bob: one\ntwo\n\n   three\n[" + t2 + "] bob: x\n",
       {{t1, "bob", "one\ntwo\n\n three"}, {t2, "bob", "x"}}},
      {"no line end after the last line", "[" + t1 + "] bob: hi\n[" + t2 + "] bob: last",
       {{t1, "bob", "hi"}, {t2, "bob", "last"}}},
      {"no line end after the last line, CR LF file", "[" + t1 + "] bob: hi\r\n  more",
       {{t1, "bob", "hi\nmore"}}},
      {"lines before the first entry make an entry of their own", "stray\n  line\n[" + t1 + "] bob: hi\n",
       {{"", "", "stray\nline"}, {t1, "bob", "hi"}}},
      {"the time ends at the first \"] \", the sender at the first \": \"",
       "[" + t1 + "] x] y: a: b\n", {{t1, "x] y", "a: b"}}},
      {"an empty text", "[" + t1 + "] bob: \n", {{t1, "bob", ""}}},
      {"a line that only looks like an entry continues", "[" + t1 + "] bob: a\n[no close: b\n[t] no colon\n",
       {{t1, "bob", "a\n[no close: b\n[t] no colon"}}},
      {"bytes that are not UTF-8 become U+FFFD", "[" + t1 + "] b\xFFob: caf\xC3\xA9 \xC3\n",
       {{t1, "b\xEF\xBF\xBDob", "caf\xC3\xA9 \xEF\xBF\xBD"}}},
      {"an empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_day(c.text), c.entries);
  }
}

TEST(HistoryParse, EntriesThisProgramWritesReadBackAsTheyWere) {
  // Holds what could get lost on the way: a CR LF, a line that is itself indented, and a line
  // break at the end. Only the CR LF changes, to a plain line feed.
  const std::string text = "first line\nsecond\r\n  indented third\n";
  const std::string day = chat_log_entry("2025-03-03T16:05:09", "bob", text) +
                          chat_log_entry("not a time", "alice", "[x] y: z") + chat_log_entry("2025-03-03T16:06:00", "bob", "");
  // A time that cannot be read as one is stored as received, and a text that looks like an entry
  // header stays text, because the split takes the first "] " and the first ": " only.
  EXPECT_THAT(parse_day(day), ElementsAre(HistoryEntry{T1, "bob", "first line\nsecond\n  indented third\n"},
                                          HistoryEntry{"not a time", "alice", "[x] y: z"},
                                          HistoryEntry{T2, "bob", ""}));
}

TEST(HistoryParse, FileNamesThatAreDates) {
  struct Case {
    const char* name;
    std::optional<std::string> date;
  };
  // The date must exist in the calendar: 2000 was a leap year, 1900 was not, as a century has to
  // be divisible by 400. The form is strict too, so a sign in place of a digit or a one-digit
  // month is refused.
  const Case cases[] = {
      {"2026-12-14.txt", "2026-12-14"}, {"2024-02-29.txt", "2024-02-29"}, {"2000-02-29.txt", "2000-02-29"},
      {"2025-02-29.txt", std::nullopt}, {"1900-02-29.txt", std::nullopt}, {"2026-13-01.txt", std::nullopt},
      {"2026-04-31.txt", std::nullopt}, {"2026-00-10.txt", std::nullopt}, {"2026-12-00.txt", std::nullopt},
      {"2026-12-14.log", std::nullopt}, {"2026-12-14.txt~", std::nullopt}, {"2026-1-14.txt", std::nullopt},
      {"notes.txt", std::nullopt},      {"2026_12_14.txt", std::nullopt}, {"+026-12-14.txt", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(history_file_date(c.name), c.date) << c.name;
}

TEST(HistoryParse, DayHeadingIsTheDateAsTheChatWindowWritesIt) {
  EXPECT_EQ(history_day_heading("2026-12-14"), "Monday, December 14th, 2026");
  EXPECT_EQ(history_day_heading("2025-03-03"), "Monday, March 3rd, 2025");
  EXPECT_EQ(history_day_heading("2026-12-22"), "Tuesday, December 22nd, 2026");
}

TEST(HistoryParse, TimeCellIsTheTimeOfDayOnlyUnderItsOwnDay) {
  // The cell is shortened only when the time begins with this heading, followed by " at " and
  // something more. Any other time is shown whole, so an entry written after midnight keeps its
  // own date.
  const std::string day = "Monday, December 14th, 2026";
  const struct {
    const char* time;
    const char* cell;
  } cases[] = {
      {"Monday, December 14th, 2026 at 10:05 AM", "10:05 AM"},
      {"Sunday, December 13th, 2026 at 11:59 PM", "Sunday, December 13th, 2026 at 11:59 PM"},  // after midnight
      {"yesterday-ish", "yesterday-ish"},                                                       // kept as received
      {"Monday, December 14th, 2026 at ", "Monday, December 14th, 2026 at "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(history_time_cell(c.time, day), c.cell) << c.time;
}

TEST(HistoryParse, WhatASearchSaysItFound) {
  EXPECT_EQ(history_found_text(1, false), "1 entry found");
  EXPECT_EQ(history_found_text(12, false), "12 entries found");
  // With the flag set, the number is the limit the search stopped at and not a total, hence "More
  // than".
  EXPECT_EQ(history_found_text(1000, true), "More than 1,000 entries found");
  EXPECT_EQ(more_history_found_text(1000), "More entries were found; the newest 1,000 are shown.");
  EXPECT_EQ(history_found_text(1234567, false), "1,234,567 entries found");
}

// Gives each test an empty home folder of its own and helpers to fill it with day files.
// GoogleTest builds a new fixture object per test, so no files carry over from one test to the
// next.
class HistoryFiles : public testing::Test {
 protected:
  void SetUp() override {
    home_ = test::make_temp_dir("zelvo-history-");
  }
  void TearDown() override { fs::remove_all(home_); }

  void write(const std::string& contact, const std::string& file, const std::string& text) {
    // Asks the code under test for the folder, so the files land where the reader looks for them.
    const fs::path folder = history_folder(home_, contact);
    fs::create_directories(folder);
    // Binary mode keeps line ends as given on Windows as well. The stream is a temporary, so the
    // file is flushed and closed by the end of this statement and can be read at once.
    std::ofstream(folder / file, std::ios::binary) << text;
  }
  // Builds one entry in the stored form with its closing line feed, so calls can be joined with +
  // into a day.
  static std::string entry(const std::string& sender, const std::string& text, const char* time = T1) {
    return "[" + std::string(time) + "] " + sender + ": " + text + "\n";
  }

  fs::path home_;
};

TEST_F(HistoryFiles, DaysAreTheDateFilesNewestFirst) {
  for (const char* file : {"2026-12-14.txt", "2025-01-02.txt", "2026-12-15.txt", "notes.txt", "2026-12-32.txt",
                           "2026-12-16.txt.bak"})
    write("bob", file, entry("bob", "hi"));
  // Files whose name is not a real date with the .txt ending are left out. Creation order plays no
  // part; the dates themselves are sorted.
  EXPECT_THAT(history_dates(home_, "bob"), ElementsAre("2026-12-15", "2026-12-14", "2025-01-02"));
  EXPECT_THAT(history_dates(home_, "carl"), IsEmpty()) << "no folder";
}

TEST_F(HistoryFiles, RefusedContactNamesReadNothing) {
  write("bob", "2026-12-14.txt", entry("bob", "hi"));
  // Names that are empty, mean a folder itself or contain a separator must not become a path.
  // Listing gives nothing, while reading a day reports an error, so a refusal differs from an
  // empty day.
  for (const char* name : {"", ".", "..", "bob/..", "../chats/bob", "a\\b"}) {
    EXPECT_THAT(history_dates(home_, name), IsEmpty()) << name;
    EXPECT_TRUE(read_history_day(home_, name, "2026-12-14").error.has_value()) << name;
  }
}

TEST_F(HistoryFiles, ADayThatCannotBeReadSaysSoAndTheOthersRead) {
  write("bob", "2026-12-13.txt", entry("bob", "older"));
  write("bob", "2026-12-15.txt", entry("bob", "newer"));
  fs::create_directories(history_folder(home_, "bob") / "2026-12-14.txt");  // a folder in its place

  HistoryReader reader(home_, "bob");
  // The folder in the place of a file is still listed, as listing goes by name; the failure shows
  // only when that day is read.
  EXPECT_THAT(reader.dates(), ElementsAre("2026-12-15", "2026-12-14", "2026-12-13"));
  EXPECT_EQ(reader.days_read(), 0u) << "nothing read before it is asked for";
  std::vector<std::string> read;
  // A null pointer means no older day is left. A day that fails to read is returned with its error
  // set, so one bad day does not end the loop.
  while (const HistoryDay* day = reader.read_older_day()) {
    read.push_back(day->error ? history_unreadable_text(day->date, *day->error)
                              : day->date + " " + day->entry(0).text);
  }
  // The system's message text differs between platforms, so the expected line is built from the
  // same error code instead of being spelled out.
  const std::string unreadable = history_unreadable_text("2026-12-14", std::make_error_code(std::errc::is_a_directory).message());
  EXPECT_THAT(read, ElementsAre("2026-12-15 newer", unreadable, "2026-12-13 older"));
  EXPECT_EQ(unreadable.rfind("Could not read 2026-12-14: ", 0), 0u) << unreadable;

  // A day gone since the folder was listed.
  HistoryReader gone(home_, "bob");
  // Removed after the reader has listed its dates, so the reader still tries this day first.
  fs::remove(history_folder(home_, "bob") / "2026-12-15.txt");
  const HistoryDay* day = gone.read_older_day();
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->error, std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_EQ(day->entry_count(), 0u);
}

TEST_F(HistoryFiles, ReaderHoldsAtMostTwiceTheDaysItRead) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += entry("bob", "m" + std::to_string(i));
  std::size_t file_bytes = 0;
  for (const char* file : {"2026-12-13.txt", "2026-12-14.txt", "2026-12-15.txt"}) {
    write("bob", file, text);
    file_bytes += text.size();
  }
  HistoryReader reader(home_, "bob");
  ASSERT_TRUE(reader.read_older_day());
  // The bound covers all the reader keeps for a day, entry offsets included, measured against the
  // size of the file.
  EXPECT_LE(reader.bytes_held(), 2 * text.size());
  // Reads on until the given date and returns its index counted from the newest: 15 December is 0,
  // the 14th is 1, the 13th is 2.
  EXPECT_EQ(reader.read_until("2026-12-13"), std::optional<std::size_t>(2));
  EXPECT_TRUE(reader.all_read());
  EXPECT_LE(reader.bytes_held(), 2 * file_bytes);
  EXPECT_EQ(reader.day(2).entry(1999).text, "m1999");
  // A date that is not among the files gives nullopt, even with everything read.
  EXPECT_EQ(reader.read_until("2020-01-01"), std::nullopt);
}

TEST_F(HistoryFiles, SearchFindsEveryContactsEntriesNewestFirstAndCaseFolded) {
  write("bob", "2026-12-14.txt", entry("bob", "Tea at five") + entry("alice", "no") + entry("bob", "more TEA\n  later"));
  write("bob", "2026-12-15.txt", entry("alice", "coffee"));
  write("carl", "2026-12-15.txt", entry("carl", "green tea") + "older line with tea\n");
  write("dora", "2026-12-16.txt", entry("tealover", "hello"));
  // The Kelvin sign is shorter lower-cased: the day's offsets move.
  write("dora", "2026-12-17.txt", entry("dora", "\xC3\x9C" "BER \xE2\x84\xAA") + entry("dora", "Tea"));

  std::atomic<bool> cancel{false};
  // The search text is passed in already lower-cased.
  const auto search = search_history(home_, lower_text("TEA"), 100, cancel);
  std::vector<std::string> found;
  for (const auto& hit : search.hits)
    found.push_back(hit.contact + " " + hit.date + " " + std::to_string(hit.entry) + " " + hit.shown.text);
  // Newest day first, then the later entry before the earlier within a day, so bob's entry 2
  // precedes his entry 0. The sender counts as well, which is why "hello" from tealover is found.
  // In dora's file the three-byte Kelvin sign becomes a one-byte "k", moving the second entry two
  // bytes forward; entry 1 must still be the one reported.
  EXPECT_THAT(found, ElementsAre("dora 2026-12-17 1 Tea", "dora 2026-12-16 0 hello", "carl 2026-12-15 0 green tea\nolder line with tea",
                                 "bob 2026-12-14 2 more TEA\nlater", "bob 2026-12-14 0 Tea at five"));
  EXPECT_FALSE(search.more);

  // The time is not searched: every entry's time holds "at".
  EXPECT_THAT(search_history(home_, "march", 100, cancel).hits, IsEmpty());
  EXPECT_EQ(search_history(home_, lower_text("\xC3\x9C" "ber"), 100, cancel).hits.size(), 1u);
  // An empty search text finds nothing, rather than every entry.
  EXPECT_THAT(search_history(home_, "", 100, cancel).hits, IsEmpty());

  // Five entries match, but only two may be returned; the flag then tells that there were others.
  const auto capped = search_history(home_, "tea", 2, cancel);
  EXPECT_EQ(capped.hits.size(), 2u);
  EXPECT_TRUE(capped.more);

  // Set before the search starts, so it has to stop without collecting a hit and say that it was
  // cancelled.
  cancel = true;
  const auto cancelled = search_history(home_, "tea", 100, cancel);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_THAT(cancelled.hits, IsEmpty());
}

}  // namespace
}  // namespace zelvo::ui
