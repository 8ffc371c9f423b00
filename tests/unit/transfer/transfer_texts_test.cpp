#include "transfer/transfer_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::transfer {
namespace {

using json = nlohmann::json;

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
    const auto entries = offer_entries(json::parse(c.files));
    ASSERT_TRUE(entries);
    EXPECT_EQ(offer_question("bob", *entries), c.question);
  }
}

TEST(TransferTexts, EntriesWithoutAFileNameDropTheMessage) {
  for (const char* files : {R"({"filename": "a"})", R"([{"size": 1}])", R"([{"filename": 5}])", R"(["a"])"}) {
    EXPECT_FALSE(offer_entries(json::parse(files))) << files;
    EXPECT_FALSE(entry_names(json::parse(files))) << files;
  }
}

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
      {save_failed_line("../x", "why"), "Failed to save file '../x': why"},
      {received_line({"a.txt", "a (1).txt"}), "2 file(s) received and saved: a.txt, a (1).txt"},
      {received_notification("bob", 1), "bob sent you 1 file(s)"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace zelvo::transfer
