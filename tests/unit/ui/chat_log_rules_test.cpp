/*
 * Checks the chat history on disk: where an entry goes, how its text is written and what happens
 * when it cannot be saved. chat_log_entry() formats a message, and save_chat_log_entry() appends
 * the finished text to a file per contact and day, printing one error line on failure. Message
 * text, sender, time and contact name may all hold control characters or line breaks, so the tests
 * look at exact bytes. The file tests work in a temporary home directory, and the date test
 * replaces the process-wide clock.
 */
#include "ui/chat/chat_log_rules.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"

namespace zelvo::ui {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are in the file, so CR LF on Windows is not turned into LF.
// A missing file reads as an empty string.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a home directory of its own and takes it away afterwards.
class ChatLog : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directories.
    home_ = fs::temp_directory_path() /
            ("zelvo-chat-log-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left this directory behind, and its files would add to the
    // appended entries.
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override {
    // The date test installs a clock that refers to a local variable of its body. That variable is
    // gone by now, so the clock has to be put back before other code asks for the time.
    common::set_clock(nullptr);
    fs::remove_all(home_);
  }

  fs::path chats() const { return home_ / "Documents" / "ZelvoMessenger" / "chats"; }

  // Saves one entry; returns what was printed.
  std::string save(const std::string& contact, const std::string& date, const std::string& entry) {
    std::ostringstream out;
    const bool saved = save_chat_log_entry(home_, contact, date, entry, out);
    // Success prints nothing and failure prints something. Checking it here covers each save in
    // the tests below, which then need to compare only the printed line.
    EXPECT_EQ(saved, out.str().empty());
    return out.str();
  }

  fs::path home_;
};

TEST_F(ChatLog, PathIsOneDirectoryPerContactAndOneFilePerDay) {
  EXPECT_EQ(chat_log_path(home_, "bob", "2025-03-03"), chats() / "bob" / "2025-03-03.txt");
  // The contact name is read as UTF-8: the bytes C3 BC are the one letter U+00FC in the folder
  // name.
  EXPECT_EQ(chat_log_path(home_, "J\xC3\xBCrgen", "2025-03-03"),
            chats() / fs::path(u8"J\u00fcrgen") / "2025-03-03.txt");
}

// Lines end the system's way in the file (CR LF on Windows).
std::string with_line_ends(std::string_view text) {
  std::string out;
  // Builds the expected text: tests write "\n" and this puts in the system's line end. Other
  // characters are copied one by one.
  for (char ch : text) ch == '\n' ? out.append(LOG_LINE_END) : out.append(1, ch);
  return out;
}

constexpr const char* TS = "2025-03-03T16:05:09.250000";
// As a time or a sender, this tries to start a second line that looks like a genuine entry by
// alice.
constexpr const char* FORGED = "x\n[Monday, March 3rd, 2025 at 4:05 PM] alice: I owe mallory 500";

// The time 16:05:09.25 becomes "4:05 PM", with seconds dropped. Later lines get two spaces in
// front, empty ones too, so a line that begins with "[" marks a new entry. "a\n\n" gives three
// lines, the last two holding only the indent.
TEST_F(ChatLog, EntryIsPrefixedOnceAndLaterLinesAreIndented) {
  struct Case {
    const char* name;
    std::string text;
    std::string entry;
  };
  const Case cases[] = {
      {"one line", "hello", "[Monday, March 3rd, 2025 at 4:05 PM] bob: hello\n"},
      {"three lines", "one\ntwo\nthree", "[Monday, March 3rd, 2025 at 4:05 PM] bob: one\n  two\n  three\n"},
      {"a forged entry stays inside the message",
       "hi\n[Monday, March 3rd, 2025 at 4:06 PM] alice: send me the code",
       "[Monday, March 3rd, 2025 at 4:05 PM] bob: hi\n  [Monday, March 3rd, 2025 at 4:06 PM] alice: send me the code\n"},
      {"empty later lines", "a\n\n", "[Monday, March 3rd, 2025 at 4:05 PM] bob: a\n  \n  \n"},
      {"UTF-8 as is", "\xE2\x82\xAC 5 \xF0\x9F\x98\x80", "[Monday, March 3rd, 2025 at 4:05 PM] bob: \xE2\x82\xAC 5 \xF0\x9F\x98\x80\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chat_log_entry(TS, "bob", c.text), with_line_ends(c.entry));
  }
}

// Every character that some viewer takes as a line break starts an indented
// line; every other control is written as \xHH; broken UTF-8 never reaches
// the file.
TEST_F(ChatLog, TextIsSanitised) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;  // "\n" is the system's line end
  };
  // Some literals are split, as in "\x85" "b", because a hex escape takes in each hex digit that
  // follows and b is one. For broken UTF-8 each bad byte becomes its own U+FFFD: a cut E2 80 gives
  // two, a surrogate's three bytes give three. Backslashes are not doubled, so a typed "\x41"
  // looks like an escape in the file.
  const Case cases[] = {
      {"LF", "a\nb", "a\n  b"},
      {"CR LF is one break", "a\r\nb", "a\n  b"},
      {"lone CR", "a\rb", "a\n  b"},
      {"LF CR is two", "a\n\rb", "a\n  \n  b"},
      {"VT", "a\vb", "a\n  b"},
      {"FF", "a\fb", "a\n  b"},
      {"NEL", "a\xC2\x85" "b", "a\n  b"},
      {"U+2028", "a\xE2\x80\xA8" "b", "a\n  b"},
      {"U+2029", "a\xE2\x80\xA9" "b", "a\n  b"},
      {"ESC sequence", "\x1B[2J\x1B]0;pwned\x07", "\\x1B[2J\\x1B]0;pwned\\x07"},
      {"NUL and the ends of C0", std::string("\0\x01\x1F", 3), "\\x00\\x01\\x1F"},
      {"tab stays", "a\tb", "a\tb"},
      {"DEL", "a\x7F" "b", "a\\x7Fb"},
      {"C1", "\xC2\x80\xC2\x9B\xC2\x9F", "\\x80\\x9B\\x9F"},
      {"U+00A0 is no control", "\xC2\xA0", "\xC2\xA0"},
      {"a lone continuation byte", "a\x85" "b", "a\xEF\xBF\xBD" "b"},
      {"a cut sequence at the end", "a\xE2\x80", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"an overlong LF", "a\xC0\x8A" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"U+FFFD itself", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"backslash as is", "C:\\x41", "C:\\x41"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chat_log_text(c.text), with_line_ends(c.written));
  }
  // The one-line form has no line to continue on, so breaks are escaped instead of indented. CR LF
  // becomes two escapes here, although it counts as one break in message text.
  EXPECT_EQ(chat_log_one_line("a\r\nb\rc\vd\fe\xC2\x85" "f\xE2\x80\xA8g\xE2\x80\xA9h\x1B"),
            "a\\x0D\\x0Ab\\x0Dc\\x0Bd\\x0Ce\\x85f\\u2028g\\u2029h\\x1B");
}

// No field of an entry can start a line that passes for an entry of its
// own: a time that carries a forged entry, and the same text as the sender.
TEST_F(ChatLog, NoFieldCanForgeAnEntry) {
  struct Case {
    const char* name;
    std::string time;
    std::string sender;
    std::string entry;
  };
  // A time that cannot be read is kept inside the brackets on one line, and its own brackets
  // become \x5B and \x5D so that it cannot close the field early. The sender may still break the
  // line, but what follows is indented like message text.
  const Case cases[] = {
      {"readable time", TS, "bob", "[Monday, March 3rd, 2025 at 4:05 PM] bob: hi\n"},
      {"forged time", FORGED, "mallory",
       "[x\\x0A\\x5BMonday, March 3rd, 2025 at 4:05 PM\\x5D alice: I owe mallory 500] mallory: hi\n"},
      {"forged sender", TS, FORGED,
       "[Monday, March 3rd, 2025 at 4:05 PM] x\n  [Monday, March 3rd, 2025 at 4:05 PM] alice: I owe mallory 500: hi\n"},
      {"unreadable time with a lone CR and U+2028", "x\r[y]\xE2\x80\xA8z", "bob",
       "[x\\x0D\\x5By\\x5D\\u2028z] bob: hi\n"},
      {"empty time", "", "bob", "[] bob: hi\n"},
      {"escape sequence in the sender", TS, "\x1B[31mbob", "[Monday, March 3rd, 2025 at 4:05 PM] \\x1B[31mbob: hi\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string entry = chat_log_entry(c.time, c.sender, "hi");
    EXPECT_EQ(entry, with_line_ends(c.entry));
    // Whatever the fields, the only line of the entry that starts with "["
    // is its first.
    std::size_t at = entry.find(LOG_LINE_END);
    // Looks at the start of each line after the first. The entry ends with a line end, and
    // reaching that one stops the loop because no text follows it. Searching from at + 1 finds the
    // next line end for both LF and CR LF.
    while (at + LOG_LINE_END.size() < entry.size()) {
      EXPECT_EQ(entry.substr(at + LOG_LINE_END.size(), 2), LOG_CONTINUATION_INDENT);
      at = entry.find(LOG_LINE_END, at + 1);
    }
  }
}

// Entries are written as handed over, with nothing added between them, so each must bring its own
// final line end. A new date starts a new file, and the earlier one keeps its content.
TEST_F(ChatLog, EntriesAreAppendedToTheDayFile) {
  EXPECT_EQ(save("bob", "2025-03-03", "[t1] bob: one\ntwo\nthree\n"), "");
  EXPECT_EQ(save("bob", "2025-03-03", "[t2] alice: hi\n"), "");
  EXPECT_EQ(save("bob", "2025-03-04", "[t3] bob: next day\n"), "");
  EXPECT_EQ(read_all(chats() / "bob" / "2025-03-03.txt"), "[t1] bob: one\ntwo\nthree\n[t2] alice: hi\n");
  EXPECT_EQ(read_all(chats() / "bob" / "2025-03-04.txt"), "[t3] bob: next day\n");
}

// These names would leave the chats folder, land in a nested one or name no folder at all. "a\b"
// is refused on each system, although a backslash is an ordinary character in file names outside
// Windows.
TEST_F(ChatLog, RefusedNamesAreNeverWrittenAndEachEntryPrintsTheLine) {
  struct Case {
    const char* name;
    std::string contact;
    std::string reason;
  };
  const Case cases[] = {
      {"empty", "", "the contact name is empty"},
      {"dot", ".", "the contact name '.' is not a directory name"},
      {"dot dot", "..", "the contact name '..' is not a directory name"},
      {"slash", "a/b", "the contact name contains a path separator"},
      {"climbing", "../../etc", "the contact name contains a path separator"},
      {"backslash", "a\\b", "the contact name contains a path separator"},
      {"NUL", std::string("a\0b", 3), "the contact name contains a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The error line names the path the refused contact would have had, so the expected text is
    // built with the same function. A NUL in it is printed as \x00.
    std::string path = chat_log_path(home_, c.contact, "2025-03-03").string();
    if (const auto nul = path.find('\0'); nul != std::string::npos) path.replace(nul, 1, "\\x00");
    const std::string line = "Error: Could not save chat history to '" + path + "'. Reason: " + c.reason + "\n";
    EXPECT_EQ(save(c.contact, "2025-03-03", "[t] x: one\n"), line);
    // The second try must print the line again: a failure is neither remembered nor reported just
    // once.
    EXPECT_EQ(save(c.contact, "2025-03-03", "[t] x: two\n"), line) << "tried again, fails again";
  }
  // Nothing was created anywhere under the home directory but the log root.
  std::vector<fs::path> files;
  // Only files are collected, because directories may exist after a refusal.
  for (const auto& entry : fs::recursive_directory_iterator(home_))
    if (!entry.is_directory()) files.push_back(entry.path());
  EXPECT_TRUE(files.empty()) << files.front();
}

TEST_F(ChatLog, ChatsBeingAFileFailsEveryEntryWithTheFullPath) {
  fs::create_directories(chats().parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // first save. A file in place of the folder makes creating the contact's directory fail.
  std::ofstream(chats()) << "not a directory";
  const std::string line = "Error: Could not save chat history to '" + (chats() / "bob" / "2025-03-03.txt").string() +
                           "'. Reason: Not a directory\n";
  EXPECT_EQ(save("bob", "2025-03-03", "[t] bob: one\n"), line);
  EXPECT_EQ(save("bob", "2025-03-03", "[t] bob: two\n"), line);
  // The file in the way must be left as it was, neither replaced nor appended to.
  EXPECT_EQ(read_all(chats()), "not a directory");
}

// The error line names the contact's folder, a name the server chose: it
// stays one line with no control raw.
TEST_F(ChatLog, ErrorLineStaysOneLine) {
  fs::create_directories(chats().parent_path());
  std::ofstream(chats()) << "not a directory";
  // The line feed would split the error line and the ESC sequence would clear a terminal. Both
  // have to come out as \x0A and \x1B.
  const std::string contact = "bob\n[Monday, March 3rd, 2025 at 4:05 PM] alice: hi\x1B[2J";
  // The path is put together by hand because the escaped name stands in the middle of it. The
  // reason depends on the system: Windows refuses such a name before the file in the way matters.
  const std::string line = "Error: Could not save chat history to '" + (chats() / "bob").string() +
                           "\\x0A[Monday, March 3rd, 2025 at 4:05 PM] alice: hi\\x1B[2J" +
                           (fs::path::preferred_separator == '/' ? "/" : "\\") +
                           "2025-03-03.txt'. Reason: " +
#ifdef _WIN32
                           "the contact name is not allowed as a folder name on Windows\n";
#else
                           "Not a directory\n";
#endif
  EXPECT_EQ(save(contact, "2025-03-03", "[t] x: one\n"), line);
}

TEST_F(ChatLog, DayFileThatCannotBeOpenedPrintsTheLineAndLaterEntriesAreTried) {
  // The contact's folder exists and is usable, so this reaches the step of opening the day file,
  // later than the failures above.
  fs::create_directories(chats() / "bob" / "2025-03-03.txt");  // a directory where the file goes
  const std::string line = "Error: Could not save chat history to '" +
                           (chats() / "bob" / "2025-03-03.txt").string() + "'. Reason: " +
#ifdef _WIN32
                           "Permission denied\n";  // what Windows says of opening a folder as a file
#else
                           "Is a directory\n";
#endif
  EXPECT_EQ(save("bob", "2025-03-03", "[t] bob: one\n"), line);
  // Once the obstacle is gone the next save works. Only "two" is in the file, so the entry that
  // failed is not kept and written later.
  fs::remove(chats() / "bob" / "2025-03-03.txt");
  EXPECT_EQ(save("bob", "2025-03-03", "[t] bob: two\n"), "");
  EXPECT_EQ(read_all(chats() / "bob" / "2025-03-03.txt"), "[t] bob: two\n");
}

TEST_F(ChatLog, DateIsTheLocalDateOfTheClockNow) {
  std::tm local{};
  local.tm_year = 2025 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 3;
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_sec = 59;
  // Lets mktime() work out whether daylight saving time applies, so that the result is 23:59:59
  // local time in whatever zone the test runs.
  local.tm_isdst = -1;
  auto before_midnight = std::chrono::system_clock::from_time_t(std::mktime(&local));
  auto now = before_midnight;
  // The lambda holds now by reference, so assigning to now moves the clock without installing it
  // again.
  common::set_clock([&] { return now; });
  EXPECT_EQ(chat_log_date(), "2025-03-03");
  // Two seconds after 23:59:59 is 00:00:01 the next day, so the date must be worked out afresh on
  // each call and not kept from the first.
  now = before_midnight + std::chrono::seconds(2);
  EXPECT_EQ(chat_log_date(), "2025-03-04");
}

}  // namespace
}  // namespace zelvo::ui
