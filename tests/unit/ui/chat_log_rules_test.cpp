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

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ChatLog : public testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("zelvo-chat-log-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
  }
  void TearDown() override {
    common::set_clock(nullptr);
    fs::remove_all(home_);
  }

  fs::path chats() const { return home_ / "Documents" / "ZelvoMessenger" / "chats"; }

  // Saves one entry; returns what was printed.
  std::string save(const std::string& contact, const std::string& date, const std::string& entry) {
    std::ostringstream out;
    const bool saved = save_chat_log_entry(home_, contact, date, entry, out);
    EXPECT_EQ(saved, out.str().empty());
    return out.str();
  }

  fs::path home_;
};

TEST_F(ChatLog, PathIsOneDirectoryPerContactAndOneFilePerDay) {
  EXPECT_EQ(chat_log_path(home_, "bob", "2025-03-03"), chats() / "bob" / "2025-03-03.txt");
  EXPECT_EQ(chat_log_path(home_, "J\xC3\xBCrgen", "2025-03-03"),
            chats() / fs::path(u8"J\u00fcrgen") / "2025-03-03.txt");
}

TEST_F(ChatLog, EntryIsPrefixedOnceAndLaterLinesAreIndented) {
  struct Case {
    const char* name;
    std::string text;
    std::string entry;
  };
  const Case cases[] = {
      {"one line", "hello", "[Monday, March 3rd, 2025 at 4:05 PM] bob: hello\n"},
      {"three lines", "one\ntwo\nthree", "[Monday, March 3rd, 2025 at 4:05 PM] bob: one\n  two\n  three\n"},
      {"CR LF is one break", "one\r\ntwo", "[Monday, March 3rd, 2025 at 4:05 PM] bob: one\n  two\n"},
      {"a forged entry stays inside the message",
       "hi\n[Monday, March 3rd, 2025 at 4:06 PM] alice: send me the code",
       "[Monday, March 3rd, 2025 at 4:05 PM] bob: hi\n  [Monday, March 3rd, 2025 at 4:06 PM] alice: send me the code\n"},
      {"empty later lines", "a\n\n", "[Monday, March 3rd, 2025 at 4:05 PM] bob: a\n  \n  \n"},
      {"a lone CR is no line break", "a\rb", "[Monday, March 3rd, 2025 at 4:05 PM] bob: a\rb\n"},
      {"UTF-8 as is", "\xE2\x82\xAC 5", "[Monday, March 3rd, 2025 at 4:05 PM] bob: \xE2\x82\xAC 5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines end the system's way in the file (CR LF on Windows).
    std::string entry;
    for (char ch : c.entry) ch == '\n' ? entry.append(LOG_LINE_END) : entry.append(1, ch);
    EXPECT_EQ(chat_log_entry("Monday, March 3rd, 2025 at 4:05 PM", "bob", c.text), entry);
  }
}

TEST_F(ChatLog, EntriesAreAppendedToTheDayFile) {
  EXPECT_EQ(save("bob", "2025-03-03", "[t1] bob: one\ntwo\nthree\n"), "");
  EXPECT_EQ(save("bob", "2025-03-03", "[t2] alice: hi\n"), "");
  EXPECT_EQ(save("bob", "2025-03-04", "[t3] bob: next day\n"), "");
  EXPECT_EQ(read_all(chats() / "bob" / "2025-03-03.txt"), "[t1] bob: one\ntwo\nthree\n[t2] alice: hi\n");
  EXPECT_EQ(read_all(chats() / "bob" / "2025-03-04.txt"), "[t3] bob: next day\n");
}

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
    const std::string path = chat_log_path(home_, c.contact, "2025-03-03").string();
    const std::string line = "Error: Could not save chat history to '" + path + "'. Reason: " + c.reason + "\n";
    EXPECT_EQ(save(c.contact, "2025-03-03", "[t] x: one\n"), line);
    EXPECT_EQ(save(c.contact, "2025-03-03", "[t] x: two\n"), line) << "tried again, fails again";
  }
  // Nothing was created anywhere under the home directory but the log root.
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(home_))
    if (!entry.is_directory()) files.push_back(entry.path());
  EXPECT_TRUE(files.empty()) << files.front();
}

TEST_F(ChatLog, ChatsBeingAFileFailsEveryEntryWithTheFullPath) {
  fs::create_directories(chats().parent_path());
  std::ofstream(chats()) << "not a directory";
  const std::string line = "Error: Could not save chat history to '" + (chats() / "bob" / "2025-03-03.txt").string() +
                           "'. Reason: Not a directory\n";
  EXPECT_EQ(save("bob", "2025-03-03", "[t] bob: one\n"), line);
  EXPECT_EQ(save("bob", "2025-03-03", "[t] bob: two\n"), line);
  EXPECT_EQ(read_all(chats()), "not a directory");
}

TEST_F(ChatLog, DayFileThatCannotBeOpenedPrintsTheLineAndLaterEntriesAreTried) {
  fs::create_directories(chats() / "bob" / "2025-03-03.txt");  // a directory where the file goes
  const std::string line = "Error: Could not save chat history to '" +
                           (chats() / "bob" / "2025-03-03.txt").string() + "'. Reason: " +
#ifdef _WIN32
                           "Permission denied\n";  // what Windows says of opening a folder as a file
#else
                           "Is a directory\n";
#endif
  EXPECT_EQ(save("bob", "2025-03-03", "[t] bob: one\n"), line);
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
  local.tm_isdst = -1;
  auto before_midnight = std::chrono::system_clock::from_time_t(std::mktime(&local));
  auto now = before_midnight;
  common::set_clock([&] { return now; });
  EXPECT_EQ(chat_log_date(), "2025-03-03");
  now = before_midnight + std::chrono::seconds(2);
  EXPECT_EQ(chat_log_date(), "2025-03-04");
}

}  // namespace
}  // namespace zelvo::ui
