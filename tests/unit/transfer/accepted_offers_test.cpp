#include "transfer/accepted_offers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "common/base64.h"
#include "portable.h"
#include "transfer/file_receiver.h"

namespace zelvo::transfer {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

json file_data(const std::string& from, const std::string& transfer_id, const json& files) {
  return {{"action", "file_data"}, {"from", from}, {"transfer_id", transfer_id}, {"files", files}};
}

json file(const std::string& name, const std::string& content) {
  return {{"filename", name}, {"data", common::base64_encode(content)}};
}

// Files arrive only for an offer the user accepted, from its sender, with
// the names it listed and no more than their sizes; anything else is dropped
// before a byte is written.
class OnlyAcceptedFiles : public testing::Test {
 protected:
  void SetUp() override { folder_ = test::make_temp_dir("zelvo-accepted-") / "files"; }
  void TearDown() override { fs::remove_all(folder_.parent_path()); }

  // What the app does with an arriving file_data: the dropped line, or the
  // names saved.
  std::string deliver(const json& message) {
    // As the GUI thread gets it, its strings held in the tree.
    ReceivedFileData data;
    data.message = message;
    const std::string from = data.message["from"];
    std::string why;
    const std::string id = data.message["transfer_id"];
    const auto offer = offers.claim(id, from, why);
    if (offer) why = offer_mismatch(data, offer->entries);
    if (!why.empty()) return dropped_data_line(from, why);
    const auto report = receive_files(folder_, data);
    std::string saved;
    for (const auto& name : report.saved_names()) saved += (saved.empty() ? "saved " : ", ") + name;
    return saved;
  }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    if (!fs::exists(folder_)) return names;
    for (const auto& e : fs::directory_iterator(folder_)) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(":Zone.Identifier")) names.insert(name);  // Wine's form of the mark
    }
    return names;
  }

  AcceptedOffers offers;
  fs::path folder_;
};

TEST_F(OnlyAcceptedFiles, SavedOnlyUnderTheOfferTheUserAccepted) {
  const std::vector<OfferEntry> offered = {{"a.txt", 5}, {"b.bin", 3}};
  struct Case {
    const char* name;
    std::vector<json> messages;
    std::vector<std::string> outcomes;
    std::set<std::string> folder;
    std::size_t offers_left;
  };
  const json both = json::array({file("a.txt", "hello"), file("b.bin", "bin")});
  Case cases[] = {
      {"accepted: saved", {}, {"saved a.txt, b.bin"}, {"a.txt", "b.bin"}, 0},
      {"unknown transfer id", {}, {"Dropped file data from bob: no accepted offer has this transfer id."}, {}, 1},
      {"another sender", {}, {"Dropped file data from mallory: the offer came from bob."}, {}, 1},
      {"a name not offered", {}, {"Dropped file data from bob: run.exe was not offered."}, {}, 0},
      {"a name twice where it was offered once", {},
       {"Dropped file data from bob: more files named a.txt than offered."}, {}, 0},
      {"bigger than offered", {}, {"Dropped file data from bob: b.bin is larger than offered."}, {}, 0},
      {"the same id twice", {},
       {"saved a.txt, b.bin", "Dropped file data from bob: no accepted offer has this transfer id."},
       {"a.txt", "b.bin"}, 0},
      {"another sender first: the offer stays for its own", {},
       {"Dropped file data from mallory: the offer came from bob.", "saved a.txt, b.bin"}, {"a.txt", "b.bin"}, 0},
      {"fewer files than offered, and smaller", {}, {"saved b.bin"}, {"b.bin"}, 0},
  };
  cases[0].messages.push_back(file_data("bob", "t-1", both));
  cases[1].messages.push_back(file_data("bob", "t-2", both));
  cases[2].messages.push_back(file_data("mallory", "t-1", both));
  cases[3].messages.push_back(file_data("bob", "t-1", json::array({file("a.txt", "hello"), file("run.exe", "MZ")})));
  cases[4].messages.push_back(file_data("bob", "t-1", json::array({file("a.txt", "hello"), file("a.txt", "x")})));
  cases[5].messages.push_back(file_data("bob", "t-1", json::array({file("a.txt", "hello"), file("b.bin", "four")})));
  cases[6].messages = {file_data("bob", "t-1", both), file_data("bob", "t-1", both)};
  cases[7].messages = {file_data("mallory", "t-1", both), file_data("bob", "t-1", both)};
  cases[8].messages.push_back(file_data("bob", "t-1", json::array({file("b.bin", "")})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    offers.clear();
    offers.accept("t-1", "bob", offered);

    std::vector<std::string> outcomes;
    for (const auto& message : c.messages) outcomes.push_back(deliver(message));

    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(listing(), c.folder);
    EXPECT_EQ(offers.size(), c.offers_left);
  }
}

// The dropped line is one line whatever the peer put in its name.
TEST(AcceptedOffers, DroppedLineShowsTheSenderEscaped) {
  EXPECT_EQ(dropped_data_line("eve\n\u202E", "why."), "Dropped file data from eve\\x0A\\u202E: why.");
  AcceptedOffers offers;
  offers.accept("t", "bob\r", {});
  std::string why;
  EXPECT_FALSE(offers.claim("t", "eve", why));
  EXPECT_EQ(why, "the offer came from bob\\x0D.");
}

// Whoever watches the offers hears of every change, with what still waits:
// the session listener's view of them never falls behind.
TEST(AcceptedOffers, EveryChangeIsToldWithWhatStillWaits) {
  AcceptedOffers offers;
  std::vector<std::vector<net::WaitingTransfer>> told;
  offers.on_change([&](const AcceptedOffers& o) { told.push_back(o.waiting()); });
  std::string why;
  offers.accept("t-1", "bob", {{"a", 1}, {"b", 2}});
  offers.accept("t-2", "eve", {{"c", ~0ull}, {"d", 5}});
  EXPECT_FALSE(offers.claim("t-1", "eve", why));  // refused: nothing changes
  EXPECT_TRUE(offers.claim("t-1", "bob", why));
  offers.clear();
  const net::WaitingTransfer t1{"t-1", "bob", 2, 3}, t2{"t-2", "eve", 2, ~0ull};
  EXPECT_EQ(told, (std::vector<std::vector<net::WaitingTransfer>>{{t1}, {t1, t2}, {t2}, {}}));
}

// A file_data without a transfer id matches no offer, not even one whose id
// was empty.
TEST(AcceptedOffers, NoIdClaimsNothing) {
  AcceptedOffers offers;
  offers.accept("", "bob", {{"a", 1}});
  std::string why;
  EXPECT_FALSE(offers.claim(std::nullopt, "bob", why));
  EXPECT_EQ(why, "no accepted offer has this transfer id.");
  EXPECT_TRUE(offers.claim("", "bob", why));
}

// Arriving files against offered ones, sizes given directly: several files
// of one name each take the smallest offered size that holds them.
TEST(AcceptedOffers, EachArrivingFileTakesOneOfferedFileOfItsName) {
  struct Case {
    const char* name;
    std::vector<OfferEntry> offered;
    std::vector<std::pair<std::string, std::uint64_t>> arriving;  // name, size
    std::string why;
  };
  const Case cases[] = {
      {"exact sizes", {{"a", 10}, {"b", 0}}, {{"a", 10}, {"b", 0}}, ""},
      {"nothing arrives", {{"a", 10}}, {}, ""},
      {"one name, sizes in the other order", {{"a", 10}, {"a", 100}}, {{"a", 100}, {"a", 10}}, ""},
      {"the small one first takes the small size", {{"a", 100}, {"a", 10}}, {{"a", 5}, {"a", 100}}, ""},
      {"two that need the large size", {{"a", 10}, {"a", 100}}, {{"a", 100}, {"a", 50}}, "a is larger than offered."},
      {"one byte over", {{"a", 10}}, {{"a", 11}}, "a is larger than offered."},
      {"names are compared exactly", {{"a.txt", 1}}, {{"A.txt", 1}}, "A.txt was not offered."},
      {"the name as received, not as saved", {{"x.txt", 1}}, {{"../x.txt", 1}}, "../x.txt was not offered."},
      {"one more than offered", {{"a", 1}}, {{"a", 1}, {"a", 1}}, "more files named a than offered."},
      {"a misleading name shown escaped", {}, {{"a\u202Etxt.exe", 1}}, "a\\u202Etxt.exe was not offered."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ArrivingFile> arriving;
    for (const auto& [name, size] : c.arriving)
      arriving.push_back({name, [size = size](std::uint64_t most) { return size > most ? most + 1 : size; }});
    EXPECT_EQ(unoffered_file(c.offered, arriving), c.why);
  }
}

// The size of a file from its Base64 text: plain text, as senders write it,
// from its length alone; text made longer by junk or escapes is decoded, but
// never beyond one byte past the size asked about.
TEST(AcceptedOffers, ContentSizeIsCountedNoFurtherThanNeeded) {
  struct Case {
    const char* name;
    StringText data;
    std::uint64_t most;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"empty", {"", false}, 0, 0},
      {"no padding", {"YWJj", false}, 3, 3},
      {"one pad", {"YWI=", false}, 2, 2},
      {"two pads", {"YQ==", false}, 1, 1},
      {"over", {"aGVsbG8=", false}, 4, 5},
      {"far over: one past the bound", {"aGVsbG8gd29ybGQh", false}, 2, 3},
      {"junk makes the text longer", {"aGVs\r\n bG8=", false}, 5, 5},
      {"escapes make the text longer", {"aGVs\\nbG8\\u003d", true}, 5, 5},
      {"junk and still over", {"aGVs\r\nbG8=", false}, 4, 5},
      {"undecodable: left to the save, which fails", {"aGVs!b=G8", false}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(content_size_up_to(c.data, c.most), c.size);
  }
}

}  // namespace
}  // namespace zelvo::transfer
