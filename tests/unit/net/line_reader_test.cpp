/*
 * Checks how a byte stream that arrives in arbitrary pieces becomes lines. The reader pulls bytes
 * through a callback that fills a buffer and returns the count, with 0 for the end of the stream,
 * and next hands out one line per call, without its ending, until it returns false. Most tests
 * script that callback to decide where the reads cut the stream; the last two go through
 * Connection and a socket pair, where a deadline can also end a wait.
 */
#include "net/line_reader.h"

#include <gtest/gtest.h>

#include "platform/socket.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/connection.h"

namespace platform = zelvo::platform;

using namespace zelvo::net;

namespace {

// Feeds the given pieces, one per read, then end of stream.
std::vector<std::string> split(const std::vector<std::string>& pieces) {
  LineReader reader;
  std::size_t next = 0;
  auto read_some = [&](char* buf, std::size_t cap) -> std::size_t {
    // The index stays at the end once the pieces run out, so a further read returns 0 again; the
    // extra call after the loop relies on that.
    if (next == pieces.size()) return 0;
    const std::string& p = pieces[next++];
    // A piece is copied whole in one read, so it has to fit in the room the reader offers.
    EXPECT_LE(p.size(), cap);
    std::memcpy(buf, p.data(), p.size());
    return p.size();
  };
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line, read_some)) lines.push_back(line);
  EXPECT_FALSE(reader.next(line, read_some)) << "end of stream is reported again";
  return lines;
}

struct SplitCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> lines;
};

TEST(NetLineReader, SplitsOnLfCrlfAndLoneCr) {
  // A CR ends its line, and an LF right after it belongs to the same ending even when it comes
  // with the next read. So x CR CR LF gives x and one empty line, and LF LF CRLF CR gives four
  // empty lines. Text left at the end of the stream is a line, but an ending there adds no empty
  // one.
  const SplitCase cases[] = {
      {"mixed ends", {"a\nb\r\nc\rd\n"}, {"a", "b", "c", "d"}},
      {"CR then LF in the next read", {"a\r", "\nb\n"}, {"a", "b"}},
      {"CR then text in the next read", {"a\r", "b\n"}, {"a", "b"}},
      {"CR CR LF", {"x\r\r\n"}, {"x", ""}},
      {"empty lines", {"\n\n\r\n\r"}, {"", "", "", ""}},
      {"last line without an end", {"a\nb"}, {"a", "b"}},
      {"last line with an end", {"a\n"}, {"a"}},
      {"CR at end of stream", {"a\r"}, {"a"}},
      {"nothing", {}, {}},
      {"a line across two reads", {"a", "b\n"}, {"ab"}},
      {"login reply and contact_list in one packet",
       {"{\"status\": \"ok\"}\n{\"action\": \"contact_list\", \"contacts\": []}\n"},
       {"{\"status\": \"ok\"}", "{\"action\": \"contact_list\", \"contacts\": []}"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.pieces), c.lines) << c.name;
}

TEST(NetLineReader, LinesSplitAcrossManyReads) {
  // The fixed seed gives each run the same stream. Every fiftieth line may reach almost 300000
  // characters, the others stay below 200, and they hold only letters, so the line endings in the
  // stream are just those added here.
  std::mt19937 gen(11);
  std::string stream;
  std::vector<std::string> expected;
  const char* ends[] = {"\n", "\r\n", "\r"};
  for (int i = 0; i < 300; ++i) {
    std::string line(gen() % (i % 50 == 0 ? 300000 : 200), 'x');
    for (auto& c : line) c = static_cast<char>('a' + gen() % 26);
    expected.push_back(line);
    stream += line + ends[gen() % 3];
  }
  // Byte-sized reads first, then random sizes (many of them cut a CRLF).
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  for (; pos < 5000; ++pos) pieces.push_back(stream.substr(pos, 1));
  while (pos < stream.size()) {
    // Sizes run from 1 to 9000. substr shortens the last piece, and pos may then step past the
    // end, which stops the loop.
    const std::size_t n = 1 + gen() % 9000;
    pieces.push_back(stream.substr(pos, n));
    pos += n;
  }
  EXPECT_EQ(split(pieces), expected);
}

// A long line leaves with the reader's buffer instead of being copied; the
// lines around it, and those that came in the same read, are unharmed.
TEST(NetLineReader, LongLineIsHandedOverWhole) {
  const std::string long_line(3 * LineReader::kHandOver + 5, 'q');
  const std::string stream = "first\r\n" + long_line + "\r\nsecond\nthird";
  LineReader reader;
  std::size_t given = 0;
  auto read_some = [&](char* buf, std::size_t cap) -> std::size_t {
    // Reads are as large as the room and the 100000 limit allow, so the first one brings the short
    // line together with the start of the long one.
    const std::size_t n = std::min({cap, stream.size() - given, std::size_t{100000}});
    std::memcpy(buf, stream.data() + given, n);
    given += n;
    return n;
  };
  std::vector<LineBuffer> lines;
  // The line is moved into the vector, so a fresh LineBuffer takes its place before the next call.
  for (LineBuffer line; reader.next(line, read_some); line = LineBuffer()) lines.push_back(std::move(line));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].view(), "first");
  // Compared with == so that a failure does not print the whole long text.
  EXPECT_TRUE(lines[1].view() == long_line);
  EXPECT_EQ(lines[2].view(), "second");
  EXPECT_EQ(lines[3].view(), "third");
}

// A line that takes several reads is shown as it grows, from its own first
// byte; lines that end within what is held are never shown unfinished.
TEST(NetLineReader, UnfinishedLineIsShownBeforeEachReadThatWaitsForMore) {
  // The first read completes "done" and leaves "lo". What is held is shown before each further
  // read, hence "lo", "long" and "long line". The fourth read ends that line and brings "rest"
  // whole, so "rest" is never shown.
  const std::vector<std::string> pieces = {"done\nlo", "ng", " line", "\nrest\nshort"};
  LineReader reader;
  std::size_t next = 0;
  auto read_some = [&](char* buf, std::size_t) -> std::size_t {
    if (next == pieces.size()) return 0;
    std::memcpy(buf, pieces[next].data(), pieces[next].size());
    return pieces[next++].size();
  };
  std::vector<std::string> shown;
  // The view is copied at once, as the reader's buffer changes with the reads that follow.
  const UnfinishedLine unfinished = [&](std::string_view held) { shown.emplace_back(held); };
  std::vector<std::string> lines;
  for (LineBuffer line; reader.next(line, read_some, &unfinished);) lines.emplace_back(line.view());
  EXPECT_EQ(lines, (std::vector<std::string>{"done", "long line", "rest", "short"}));
  // "short" waits for a read too: that read finds the end of the stream.
  EXPECT_EQ(shown, (std::vector<std::string>{"lo", "long", "long line", "short"}));
}

TEST(NetLineReader, ConnectionReadsLinesFromASocket) {
  platform::socket_t sv[2];
  ASSERT_TRUE(platform::make_socket_pair(sv));
  auto conn = Connection::from_fd(sv[0]);
  const std::string bytes = "{\"status\": \"ok\"}\r\n{\"action\": \"contact_list\", \"contacts\": []}\nlast";
  // The bytes are all sent and the far end is closed before the first read, so the reads find
  // everything waiting and then the end of the stream.
  ASSERT_EQ(platform::send_some(sv[1], bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  platform::close_socket(sv[1]);
  std::string line;
  ASSERT_TRUE(conn->read_line(line));
  EXPECT_EQ(line, "{\"status\": \"ok\"}");
  ASSERT_TRUE(conn->read_line(line));
  EXPECT_EQ(line, "{\"action\": \"contact_list\", \"contacts\": []}");
  ASSERT_TRUE(conn->read_line(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(conn->read_line(line));
  EXPECT_FALSE(conn->is_tls());
}

TEST(NetLineReader, DeadlineEndsAWaitWithTimeoutError) {
  platform::socket_t sv[2];
  ASSERT_TRUE(platform::make_socket_pair(sv));
  auto conn = Connection::from_fd(sv[0]);
  ASSERT_EQ(platform::send_some(sv[1], "partial", 7), 7);
  std::string line;
  // No line ending was sent, so only the deadline can end this read. The read after it has none
  // and must return both parts joined; had the timeout dropped the first seven bytes, it would
  // return only the rest.
  EXPECT_THROW(conn->read_line(line, Connection::Clock::now() + std::chrono::milliseconds(50)), TimeoutError);
  // The bytes already received are kept for the next read.
  ASSERT_EQ(platform::send_some(sv[1], " line\n", 6), 6);
  ASSERT_TRUE(conn->read_line(line));
  EXPECT_EQ(line, "partial line");
  platform::close_socket(sv[1]);
}

}  // namespace
