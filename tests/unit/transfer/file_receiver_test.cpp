#include "transfer/file_receiver.h"

#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "common/base64.h"
#include "net/line_reader.h"
#include "portable.h"

namespace zelvo::transfer {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A message as the listener hands it over: parsed from its line, with
// strings of `min_span` bytes or more left in the line.
ReceivedFileData received(const std::string& line, std::size_t min_span = 4096) {
  // LineReader is how a line gets into a LineBuffer.
  net::LineReader reader;
  std::size_t given = 0;
  auto read_some = [&](char* buf, std::size_t cap) -> std::size_t {
    const std::size_t n = std::min(cap, line.size() - given);
    std::copy_n(line.data() + given, n, buf);
    given += n;
    return n;
  };
  ReceivedFileData data;
  EXPECT_TRUE(reader.next(data.line, read_some));
  auto parsed = net::parse_keeping_long_strings(data.line.view(), min_span);
  EXPECT_TRUE(parsed);
  if (parsed) data.message = std::move(*parsed);
  return data;
}

std::string entry(const std::string& filename, const std::string& data) {
  return json({{"filename", filename}, {"data", data}}).dump();
}

std::string message(const std::vector<std::string>& entries, const std::string& from = "bob") {
  std::string files;
  for (const auto& e : entries) files += (files.empty() ? "" : ", ") + e;
  return R"({"action": "file_data", "from": ")" + from + R"(", "transfer_id": "t", "files": [)" + files + "]}";
}

std::string b64(const std::string& s) { return common::base64_encode(s); }

class Receiving : public testing::Test {
 protected:
  void SetUp() override {
    root_ = test::make_temp_dir("zelvo-receive-");
    folder_ = root_ / "Documents" / "ZelvoMessenger" / "files";
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string read(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The files in the folder. Wine keeps a file's Zone.Identifier stream as
  // a file beside it, "<name>:Zone.Identifier"; those are not counted.
  std::set<std::string> listing() {
    std::set<std::string> names;
    if (!fs::exists(folder_)) return names;
    for (const auto& e : fs::directory_iterator(folder_)) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(":Zone.Identifier")) names.insert(name);
    }
    return names;
  }
  void put(const std::string& name, const std::string& content) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / name, std::ios::binary) << content;
  }

  fs::path root_;
  fs::path folder_;
};

struct ReceiveCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> existing;  // name, content
  std::vector<std::string> entries;
  std::vector<std::string> outcome;  // saved name, or "!" + received name for a failure
  bool ended_early;
  std::set<std::string> folder;      // everything in the folder afterwards
};

// n entries named "a", saved as "a", "a (1)" ... "a (n-1)".
ReceiveCase many_of_one_name(std::size_t n) {
  ReceiveCase c{"many entries of one name", {}, {}, {}, false, {}};
  for (std::size_t k = 0; k < n; ++k) {
    const std::string saved = k == 0 ? "a" : "a (" + std::to_string(k) + ")";
    c.entries.push_back(entry("a", b64("x")));
    c.outcome.push_back(saved);
    c.folder.insert(saved);
  }
  return c;
}

TEST_F(Receiving, SavesEachEntryOrFailsItAlone) {
  const ReceiveCase cases[] = {
      {"existing names get (k)", {{"a.txt", "old"}, {"a (1).txt", "old"}}, {entry("a.txt", b64("new"))},
       {"a (2).txt"}, false, {"a.txt", "a (1).txt", "a (2).txt"}},
      {"two entries with one name", {}, {entry("a.txt", b64("1")), entry("a.txt", b64("2"))},
       {"a.txt", "a (1).txt"}, false, {"a.txt", "a (1).txt"}},
      {"leading dot and double extension", {{".profile", ""}, {"report.tar.gz", ""}},
       {entry(".profile", b64("p")), entry("report.tar.gz", b64("r"))}, {".profile (1)", "report.tar (1).gz"}, false,
       {".profile", ".profile (1)", "report.tar.gz", "report.tar (1).gz"}},
      {"folder parts are dropped", {}, {entry("../x.txt", b64("1")), entry("C:\\Users\\eve\\y.txt", b64("2"))},
       {"x.txt", "y.txt"}, false, {"x.txt", "y.txt"}},
      {"dot-dot fails alone", {}, {entry("..", b64("1")), entry("ok", b64("2"))}, {"!..", "ok"}, false, {"ok"}},
      {"second of three undecodable leaves nothing", {},
       {entry("1", b64("one")), entry("2", "Zg="), entry("3", b64("three"))}, {"1", "!2", "3"}, false, {"1", "3"}},
      {"empty data is an empty file", {}, {entry("empty", "")}, {"empty"}, false, {"empty"}},
      {"control character fails", {}, {entry("a\x01" "b", b64("x"))}, {"!a\x01" "b"}, false, {}},
      {"misleading marks become _", {{"invoice_fdp.exe", "old"}},
       {entry("invoice\u202Efdp.exe", b64("1")), entry("\u2066x\u2069\u2028.txt", b64("2"))},
       {"invoice_fdp (1).exe", "_x__.txt"}, false, {"invoice_fdp.exe", "invoice_fdp (1).exe", "_x__.txt"}},
      {"entry without data ends the handling", {},
       {entry("1", b64("one")), R"({"filename": "2"})", entry("3", b64("three"))}, {"1"}, true, {"1"}},
      {"entry without filename ends the handling", {}, {R"({"data": "Zg=="})", entry("3", b64("three"))}, {}, true,
       {}},
      {"data that is not a string ends the handling", {}, {R"({"filename": "n", "data": 5})"}, {}, true, {}},
      // Under Wine each saved file's Zone.Identifier stream is a file of its
      // own beside it, and 10,000 of them take minutes there.
      many_of_one_name(test::under_wine() ? 1000 : 10000),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    for (const auto& [name, content] : c.existing) put(name, content);

    const auto data = received(message(c.entries));
    const auto report = receive_files(folder_, data);

    ASSERT_FALSE(report.dropped);
    EXPECT_EQ(report.from, "bob");
    std::vector<std::string> outcome;
    for (const auto& e : report.entries) {
      outcome.push_back(e.saved() ? e.saved_name : "!" + e.received_name);
      if (!e.saved()) {
        EXPECT_FALSE(e.error.empty());
      }
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(report.ended_early, c.ended_early);
    EXPECT_EQ(listing(), c.folder);
  }
}

TEST_F(Receiving, ContentArrivesIntactAndExistingFilesStay) {
  put("a.txt", "old");
  std::string bytes(70000, '\0');
  std::mt19937 gen(1);
  for (auto& c : bytes) c = static_cast<char>(gen());
  const auto report = receive_files(folder_, received(message({entry("a.txt", b64(bytes))})));
  ASSERT_EQ(report.saved_names(), std::vector<std::string>{"a (1).txt"});
  EXPECT_EQ(read("a.txt"), "old");
  EXPECT_TRUE(read("a (1).txt") == bytes);
#ifdef _WIN32
  // Marked as downloaded, as every received file is.
  EXPECT_EQ(read("a (1).txt:Zone.Identifier"), "[ZoneTransfer]\r\nZoneId=3\r\n");
#endif
}

// A link planted under the name is taken as "exists": the file goes to the
// next name and nothing is written through the link.
TEST_F(Receiving, PlantedLinkIsNeverWrittenThrough) {
  fs::create_directories(folder_);
  if (!test::can_make_symlinks(folder_)) GTEST_SKIP() << "symbolic links cannot be made here";
  const fs::path outside = root_ / "outside.txt";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, folder_ / "a.txt");
  fs::create_symlink(root_ / "nowhere", folder_ / "a (1).txt");  // dangling

  const auto report = receive_files(folder_, received(message({entry("a.txt", b64("evil"))})));
  EXPECT_EQ(report.saved_names(), std::vector<std::string>{"a (2).txt"});
  EXPECT_EQ(read("a (2).txt"), "evil");
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

TEST_F(Receiving, MessageIsDroppedWithoutSenderOrFolder) {
  EXPECT_TRUE(receive_files(folder_, received(R"({"action": "file_data", "files": []})")).dropped);
  EXPECT_TRUE(receive_files(folder_, received(R"({"action": "file_data", "from": "bob"})")).dropped);
  // The folder cannot be made: a file stands where a parent should be.
  std::ofstream(root_ / "Documents") << "";
  const auto report = receive_files(folder_, received(message({entry("a", b64("x"))})));
  EXPECT_TRUE(report.dropped);
  EXPECT_TRUE(report.entries.empty());
}

// Long data stays in the line; escapes a JSON writer may use (\/ and \u)
// still decode, and a member longer than one decoding round comes out whole.
TEST_F(Receiving, DataLeftInTheLineDecodesWithEscapes) {
  std::string bytes(600000, '\0');
  std::mt19937 gen(2);
  for (auto& c : bytes) c = static_cast<char>(gen());
  std::string text = b64(bytes);
  std::string escaped;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '/')
      escaped += "\\/";
    else if (text[k] == 'A' && k % 7 == 0)
      escaped += "\\u0041";
    else
      escaped += text[k];
  }
  escaped.insert(100, "\\n");  // junk, skipped like any other
  const std::string line = R"({"action": "file_data", "from": "bob", "files": [{"filename": "big.bin", "data": ")" +
                           escaped + "\"}]}";
  const auto data = received(line, /*min_span=*/16);
  ASSERT_TRUE(data.message["files"][0]["data"].is_binary()) << "the data stayed in the line";
  const auto report = receive_files(folder_, data);
  ASSERT_EQ(report.saved_names(), std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(read("big.bin") == bytes);
}

// Every name tried is one probe of the folder; the entries of one transfer
// never try again a name an earlier entry found taken or took, so M entries
// of one name cost about M probes, not M*M/2.
TEST(FreeNames, EachEntryGoesOnWhereTheLastOneOfItsNameStopped) {
  struct Case {
    const char* name;
    std::set<std::string> taken;  // in the folder before
    std::vector<std::string> names;
    std::vector<std::string> chosen;
    std::size_t probes;
  };
  Case ten_thousand{"10,000 entries named a", {}, std::vector<std::string>(10000, "a"), {}, 10000};
  for (std::size_t k = 0; k < 10000; ++k) ten_thousand.chosen.push_back(k ? "a (" + std::to_string(k) + ")" : "a");
  const Case cases[] = {
      ten_thousand,
      {"names taken before are tried once", {"a", "a (1)"}, {"a", "a"}, {"a (2)", "a (3)"}, 4},
      {"a name that is another's numbered form", {}, {"a", "a", "a (1)"}, {"a", "a (1)", "a (1) (1)"}, 4},
      {"names keep their own counts", {"b.txt"}, {"a.txt", "b.txt", "a.txt"}, {"a.txt", "b (1).txt", "a (1).txt"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> folder = c.taken;
    std::size_t probes = 0;
    FreeNames names;
    std::vector<std::string> chosen;
    for (const auto& name : c.names)
      chosen.push_back(names.take(name, [&](const std::string& candidate) {
        ++probes;
        return folder.insert(candidate).second;
      }));
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(probes, c.probes);
  }
}

// The handling stops where `stop` says so: the entry being written leaves no
// temporary file and no outcome; the entries before it stay, each reported as
// it completed.
TEST_F(Receiving, StoppingMidEntryLeavesNothingOfIt) {
  const std::string big(3 << 20, 'b');  // several decoding rounds
  const auto data = received(message({entry("1.txt", b64("one")), entry("2.bin", b64(big)), entry("3.txt", b64("3"))}));
  struct Case {
    const char* name;
    int stop_at_check;  // the check that says stop (1-based)
    std::vector<std::string> done;
    std::set<std::string> folder;
  };
  const Case cases[] = {
      {"before the first entry", 1, {}, {}},
      {"in the middle of the second entry", 5, {"1.txt"}, {"1.txt"}},
      {"never", 0, {"1.txt", "2.bin", "3.txt"}, {"1.txt", "2.bin", "3.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    int checks = 0;
    std::vector<std::string> done;
    ReceiveHooks hooks;
    hooks.stop = [&] { return ++checks == c.stop_at_check; };
    hooks.entry_done = [&](const std::string& from, const EntryOutcome& e) {
      EXPECT_EQ(from, "bob");
      EXPECT_TRUE(e.saved()) << e.error;
      done.push_back(e.saved_name);
      // Reported as it completes: the file is in place already.
      EXPECT_TRUE(fs::exists(folder_ / e.saved_name));
    };
    const auto report = receive_files(folder_, data, hooks);
    EXPECT_EQ(report.stopped, c.stop_at_check != 0);
    EXPECT_EQ(report.saved_names(), c.done);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(listing(), c.folder);
  }
}

}  // namespace
}  // namespace zelvo::transfer
