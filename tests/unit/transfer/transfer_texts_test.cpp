/*
 * Checks the wording a user sees around file transfers: the question asked about an offer, the
 * status lines, the notification and the error texts. An offer's JSON goes through offer_entries()
 * to become name and size entries, and offer_question() turns those into the question. The other
 * texts are compared directly with literal strings, so a change of wording, spacing or punctuation
 * has to be made here too. Much of the input comes from a peer, hence the cases with huge sizes,
 * long lists, control characters and text direction marks.
 */
#include "transfer/transfer_texts.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/format.h"
#include "transfer/save_names.h"

namespace zelvo::transfer {
namespace {

using json = nlohmann::json;

// Each row goes the whole way from JSON to question. One entry gives the "a file" form with the
// name at the left edge; another count, zero included, gives the counted form with a total and
// indented names. A missing size counts as 0, so sizes of none and 5 add up to 5 bytes.
TEST(TransferTexts, OfferQuestionForOneAndForSeveralFiles) {
  struct Case {
    const char* name;
    const char* files;  // the offer's `files`
    const char* question;
  };
  const Case cases[] = {
      {"one file", R"([{"filename": "a.txt", "size": 2048}])",
       "bob wants to send you a file:\n\na.txt (2.0 KB)\n\nDo you want to accept?"},
      {"three files", R"([{"filename": "a", "size": 100}, {"filename": "b", "size": 200}, {"filename": "c", "size": 300}])",
       "bob wants to send you 3 files (600 bytes total):\n\n  a (100 bytes)\n  b (200 bytes)\n  c (300 bytes)\n\n"
       "Do you want to accept?"},
      {"empty list", "[]", "bob wants to send you 0 files (0 bytes total):\n\n\nDo you want to accept?"},
      {"no size counts 0", R"([{"filename": "a"}, {"filename": "b", "size": 5}])",
       "bob wants to send you 2 files (5 bytes total):\n\n  a (0 bytes)\n  b (5 bytes)\n\nDo you want to accept?"},
      {"one file without a size", R"([{"filename": "x"}])",
       "bob wants to send you a file:\n\nx (0 bytes)\n\nDo you want to accept?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The JSON has to parse into entries first. The assertion stops the test when it does not,
    // because the next line dereferences the optional.
    const auto entries = offer_entries(json::parse(c.files));
    ASSERT_TRUE(entries);
    EXPECT_EQ(offer_question("bob", *entries), c.question);
  }
}

// These entries are built by hand instead of parsed, so that sizes and names can take extreme
// values. The expected total uses format_size() itself, which keeps the check on the sum and not
// on how a huge number is written.
TEST(TransferTexts, HostileOffersKeepTheQuestionShortAndHonest) {
  // The largest size plus 2 would wrap round to 1 in 64 bits. The expected total is the largest
  // value instead, so the sum stops at the limit.
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::vector<OfferEntry> many;
  // Each of the 25 files has size 1, so the total equals the count. Twenty names are listed and
  // the remaining 5 become one closing line.
  for (int k = 0; k < 25; ++k) many.push_back({"f" + std::to_string(k), 1});
  std::string first_twenty;
  for (int k = 0; k < 20; ++k) first_twenty += "  f" + std::to_string(k) + " (1 bytes)\n";
  // Names are cut after 100 characters and get an ellipsis. The wide-character row shows that
  // characters are counted, not bytes: its name has 101 characters in 102 bytes, and the accented
  // letter plus 99 more are kept.
  const std::string long_name(150, 'n');
  struct Case {
    const char* name;
    std::vector<OfferEntry> entries;
    std::string question;
  };
  const Case cases[] = {
      {"sizes that would wrap", {{"a", most}, {"b", 2}},
       "bob wants to send you 2 files (" + common::format_size(most) + " total):\n\n  a (" +
           common::format_size(most) + ")\n  b (2 bytes)\n\nDo you want to accept?"},
      {"more names than fit", many,
       "bob wants to send you 25 files (25 bytes total):\n\n" + first_twenty +
           "  \u2026 and 5 more\n\nDo you want to accept?"},
      {"a long name", {{long_name, 1}},
       "bob wants to send you a file:\n\n" + std::string(100, 'n') + "\u2026 (1 bytes)\n\nDo you want to accept?"},
      {"a long name of wide characters", {{std::string(101, 'x').replace(0, 1, "\u00e9"), 1}},
       "bob wants to send you a file:\n\n\u00e9" + std::string(99, 'x') + "\u2026 (1 bytes)\n\nDo you want to accept?"},
      {"control characters", {{"a\tb\x1b[2J\x7f.txt", 1}},
       "bob wants to send you a file:\n\na\\x09b\\x1B[2J\\x7F.txt (1 bytes)\n\nDo you want to accept?"},
      {"direction overrides", {{"invoice\u202Etxt.exe", 1}, {"\u2066a\u2069\u0085", 1}},
       "bob wants to send you 2 files (2 bytes total):\n\n  invoice\\u202Etxt.exe (1 bytes)\n"
       "  \\u2066a\\u2069\\u0085 (1 bytes)\n\nDo you want to accept?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(offer_question("bob", c.entries), c.question);
  }
}

// Every text that shows a peer's sender or file names shows them through
// shown_name(): no line of it can be faked, no name turned around.
TEST(TransferTexts, PeerNamesAndSendersAreEscapedInEveryText) {
  // The sender holds two direction marks and a line feed; the name holds line and paragraph
  // separators, a direction mark and an override. Printed raw, they could start a new line or
  // reorder the text around them.
  const std::string sender = "eve\u200F\u061C\n";
  const std::string name = "a\u2028b\u2029\u200Ec\u202Etxt.exe";
  const std::string eve = "eve\\u200F\\u061C\\x0A";
  const std::string shown = "a\\u2028b\\u2029\\u200Ec\\u202Etxt.exe";
  // The first of each pair is the text produced, the second the text wanted.
  // declined_while_asking_line() names the sender twice, so the escaping has to hold in both
  // places.
  const std::pair<std::string, std::string> cases[] = {
      {offer_question(sender, {{name, 1}}),
       eve + " wants to send you a file:\n\n" + shown + " (1 bytes)\n\nDo you want to accept?"},
      {offer_question(sender, {{name, 1}, {"b", 2}}),
       eve + " wants to send you 2 files (3 bytes total):\n\n  " + shown + " (1 bytes)\n  b (2 bytes)\n\n" +
           "Do you want to accept?"},
      {accepting_line({{name, 1}, {"b", 2}}), "Accepting 2 file(s): " + shown + ", b..."},
      {declined_line(1, sender), "Declined 1 file(s) from " + eve},
      {declined_while_asking_line(1, sender),
       "Declined 1 file(s) from " + eve + ": another offer from " + eve + " is waiting for your answer"},
      {save_failed_line(name, "why"), "Failed to save file '" + shown + "': why"},
      {received_line({name, "b"}), "2 file(s) received and saved: " + shown + ", b"},
      {received_notification(sender, {name}, "/home/u/files"), eve + " sent you 1 file(s): " + shown + ". Saved in /home/u/files"},
      {declined_your_files_text(sender, {name}), eve + " declined your file(s): " + shown},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// A notification lists no more names than the offer question does.
TEST(TransferTexts, ReceivedNotificationKeepsItsListShort) {
  std::vector<std::string> names;
  // Three names more than the limit. The texts below expect 23 files, f20 as the last name shown
  // and "3 more", so they are tied to a limit of 20 and need editing if MAX_QUESTION_NAMES
  // changes.
  for (std::size_t k = 1; k <= MAX_QUESTION_NAMES + 3; ++k) names.push_back("f" + std::to_string(k));
  const std::string text = received_notification("bob", names, "/d");
  EXPECT_TRUE(text.starts_with("bob sent you 23 file(s): f1, f2, ")) << text;
  EXPECT_TRUE(text.ends_with(", f20, \u2026 and 3 more. Saved in /d")) << text;
  // Neither end of the text would reveal a surplus name in the middle, so the first name past the
  // limit is searched for separately.
  EXPECT_EQ(text.find("f21"), std::string::npos);
  // Exactly at the limit the names are all listed and no "and more" part follows; a count of zero
  // more must not appear.
  names.resize(MAX_QUESTION_NAMES);
  EXPECT_TRUE(received_notification("bob", names, "/d").ends_with(", f20. Saved in /d"));
}

TEST(TransferTexts, NamesWithLineBreaksAreRefusedBeforeTheQuestion) {
  // The second entry is the one returned, so the search goes past names that are fine. The result
  // carries the raw file name along with the reason.
  const auto refused = line_break_name({{"fine.txt", 1}, {"two\nlines.txt", 2}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->filename, "two\nlines.txt");
  // The reason is the one the Windows name rules give, whatever system the test runs on.
  EXPECT_EQ(refused->reason, name_refusal("two\nlines.txt", WINDOWS_NAME_RULES));
  // Only the part that would be saved counts; other names are asked about.
  for (const char* name : {"dir\n/ok.txt", "tab\there.txt", "plain.txt"})
    EXPECT_FALSE(line_break_name({{name, 1}})) << name;
  // A lone carriage return counts as a line break too, not just a line feed.
  EXPECT_TRUE(line_break_name({{"cr\r.txt", 1}}));
}

// The four inputs are an object where a list belongs, an entry with no name, a name that is a
// number, and an entry that is a bare string. Both parsers give no result at all instead of
// skipping the bad entry, in contrast to a missing size, which is accepted.
TEST(TransferTexts, EntriesWithoutAFileNameDropTheMessage) {
  for (const char* files : {R"({"filename": "a"})", R"([{"size": 1}])", R"([{"filename": 5}])", R"(["a"])"}) {
    EXPECT_FALSE(offer_entries(json::parse(files))) << files;
    EXPECT_FALSE(entry_names(json::parse(files))) << files;
  }
}

// Ordinary names and reasons pass through unchanged, including the slashes in "../x" and the
// backslashes of a Windows folder. Lines for work still under way end in three dots, while those
// for finished work do not.
TEST(TransferTexts, LinesAndBoxTexts) {
  const std::vector<std::string> two = {"a.txt", "b.png"};
  const std::vector<OfferEntry> offered = {{"a.txt", 1}, {"b.png", 2}};
  const std::pair<std::string, std::string> cases[] = {
      {sending_offer_line(two), "Sending file offer (2 file(s)): a.txt, b.png..."},
      {files_sent_line(two), "2 file(s) sent: a.txt, b.png"},
      {declined_your_files_text("bob", two), "bob declined your file(s): a.txt, b.png"},
      {transfer_failed_text("too big"), "File transfer failed: too big"},
      {send_failed_line("gone"), "Failed to send file(s): gone"},
      {cannot_read_text("x", "No such file or directory"), "Cannot read file 'x': No such file or directory"},
      {accepting_line(offered), "Accepting 2 file(s): a.txt, b.png..."},
      {declined_line(2, "bob"), "Declined 2 file(s) from bob"},
      {declined_while_asking_line(2, "bob"),
       "Declined 2 file(s) from bob: another offer from bob is waiting for your answer"},
      {save_failed_line("../x", "why"), "Failed to save file '../x': why"},
      {received_line({"a.txt", "a (1).txt"}), "2 file(s) received and saved: a.txt, a (1).txt"},
      {received_notification("bob", {"a.txt"}, "/home/u/Documents/ZelvoMessenger/files"),
       "bob sent you 1 file(s): a.txt. Saved in /home/u/Documents/ZelvoMessenger/files"},
      {received_notification("bob", two, "C:\\Users\\u\\Documents\\ZelvoMessenger\\files"),
       "bob sent you 2 file(s): a.txt, b.png. Saved in C:\\Users\\u\\Documents\\ZelvoMessenger\\files"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace zelvo::transfer
