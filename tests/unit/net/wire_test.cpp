/*
 * Checks the JSON lines the client sends and the streaming of file contents into such a line. The
 * message tests compare the builders' output with fixed text and with what a separate JSON parser
 * reads back. The file tests send through a Connection on one end of a socket pair, mostly with a
 * thread draining the other end, and use wire::file_data, which builds the same line in memory, as
 * the reference. Where a drain is used it must start before sending, and the connection must be
 * closed before its result is fetched, because it returns only at end of stream.
 */
#include "net/wire.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/socket.h"
#include "portable.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "common/base64.h"
#include "net/connection.h"

namespace platform = zelvo::platform;

using namespace zelvo::net;

namespace {

struct WireCase {
  const char* name;
  std::string line;
  std::string expected;
};

// Key order, the spaces after colons and commas, and lower-case hex digits are all part of the
// expected text, so a general JSON comparison would be too lenient here.
TEST(NetWire, MessagesByteForByte) {
  const WireCase cases[] = {
      {"login", wire::login("alice", "s3cret"), R"({"action": "login", "user": "alice", "pass": "s3cret"})"},
      {"empty strings", wire::login("", ""), R"({"action": "login", "user": "", "pass": ""})"},
      {"e acute", wire::msg("bob", "alice", "2025-03-03T16:05:00", "caf\xC3\xA9"),
       R"({"action": "msg", "to": "bob", "from": "alice", "time": "2025-03-03T16:05:00", "msg": "caf\u00e9"})"},
      {"above U+FFFF", wire::set_status("\xF0\x9F\x98\x80!"),
       R"({"action": "set_status", "status_text": "\ud83d\ude00!"})"},
      {"short escapes", wire::admin_cmd("a\nb\tc\rd\be\ff"),
       R"({"action": "admin_cmd", "cmd": "a\nb\tc\rd\be\ff"})"},
      {"other controls and DEL", wire::admin_cmd(std::string("\x01\x1F\x7F\0x", 5)),
       R"({"action": "admin_cmd", "cmd": "\u0001\u001f\u007f\u0000x"})"},
      {"quote backslash solidus", wire::add_contact("\"\\/"), R"({"action": "add_contact", "to": "\"\\/"})"},
      {"three-byte and hex case", wire::block_contact("\xE2\x82\xAC\xEF\xBF\xBD\xEA\xAF\x8D"),
       R"({"action": "block_contact", "to": "\u20ac\ufffd\uabcd"})"},
      {"invalid UTF-8", wire::unblock_contact("a\xFF\xC3(\xED\xA0\x80z"),
       R"({"action": "unblock_contact", "to": "a\ufffd\ufffd(\ufffd\ufffd\ufffdz"})"},
      {"delete", wire::delete_contact("bob"), R"({"action": "delete_contact", "to": "bob"})"},
      {"server_info", wire::server_info(), R"({"action": "server_info"})"},
      {"logout", wire::logout(), R"({"action": "logout"})"},
      {"create_account", wire::create_account("u", "p", ""),
       R"({"action": "create_account", "user": "u", "pass": "p", "email": ""})"},
      {"verify_account", wire::verify_account("u", "123456"),
       R"({"action": "verify_account", "user": "u", "code": "123456"})"},
      {"request_reset", wire::request_reset("u@example.org"),
       R"({"action": "request_reset", "identifier": "u@example.org"})"},
      {"reset_password", wire::reset_password("u", "42", "n"),
       R"({"action": "reset_password", "user": "u", "code": "42", "new_pass": "n"})"},
      {"file_accept", wire::file_accept("t-1"), R"({"action": "file_accept", "transfer_id": "t-1"})"},
      {"file_decline", wire::file_decline("t-1"), R"({"action": "file_decline", "transfer_id": "t-1"})"},
      {"file_offer order",
       wire::file_offer("bob", {{"a.txt", 12}, {"\xC3\xA9t\xC3\xA9.png", 5000000000ULL}}, "t-2"),
       R"({"action": "file_offer", "to": "bob", "files": [{"filename": "a.txt", "size": 12}, )"
       R"({"filename": "\u00e9t\u00e9.png", "size": 5000000000}], "transfer_id": "t-2"})"},
      {"file_offer no files", wire::file_offer("bob", {}, "t-3"),
       R"({"action": "file_offer", "to": "bob", "files": [], "transfer_id": "t-3"})"},
      {"file_data order", wire::file_data("t-4", "bob", {{"a", "foo"}, {"b/c", ""}, {"d", "fo"}}),
       R"({"action": "file_data", "transfer_id": "t-4", "to": "bob", "files": [{"filename": "a", "data": "Zm9v"}, )"
       R"({"filename": "b/c", "data": ""}, {"filename": "d", "data": "Zm8="}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected) << c.name;
}

// Random text of every kind of character: what the writer produces must
// read back as the same text and be plain printable ASCII.
TEST(NetWire, RandomTextRoundTripsThroughAJsonReader) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 gen(7);
  // Encodes one code point as UTF-8. U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving C3,
  // and the low six bits 0x29 give A9.
  auto append_utf8 = [](std::string& s, char32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int len = static_cast<int>(gen() % 300);
    for (int i = 0; i < len; ++i) {
      char32_t cp;
      // Picks the encoded length first, so that forms of one to four bytes are about equally
      // common; a draw over the whole range would hardly ever give ASCII.
      switch (gen() % 4) {
        case 0: cp = gen() % 0x80; break;
        case 1: cp = 0x80 + gen() % (0x800 - 0x80); break;
        case 2: cp = 0x800 + gen() % (0x10000 - 0x800); break;
        default: cp = 0x10000 + gen() % (0x110000 - 0x10000); break;
      }
      // Surrogates are not valid in UTF-8. The writer would replace them with U+FFFD and the text
      // would not read back the same.
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 'x';
      append_utf8(text, cp);
    }
    const std::string line = wire::msg("to", "from", "t", text);
    // Allows 0x20 to 0x7E. DEL is excluded as well, since the writer escapes it.
    for (unsigned char c : line) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " in " << line;
    const auto parsed = nlohmann::json::parse(line);
    ASSERT_EQ(parsed.at("msg").get<std::string>(), text);
  }
}

// Reads everything from fd until end of stream, on its own thread.
std::future<std::string> drain(platform::socket_t fd) {
  // The async policy forces a real thread. A deferred task would start only at get(), and a sender
  // that had filled the socket buffer would wait forever.
  return std::async(std::launch::async, [fd] {
    std::string all;
    char buf[65536];
    for (;;) {
      const long n = platform::recv_some(fd, buf, sizeof buf);
      // End of stream and a receive error both end the loop, and what arrived so far is returned.
      if (n <= 0) break;
      all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
  });
}

// Gives each test its own temporary directory, which is removed with everything in it afterwards.
class NetFileData : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zelvo-wire-" + std::to_string(std::random_device{}()));
    // create_directory returns false if the directory already exists, so a name clash stops the
    // test instead of mixing files.
    ASSERT_TRUE(std::filesystem::create_directory(dir_));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // name is UTF-8.
  std::filesystem::path write_file(const std::string& name, const std::string& content) {
    const auto path = dir_ / zelvo::test::from_utf8(name);
    // Binary mode keeps Windows from changing newline bytes in the content. The temporary stream
    // closes at once, so the file is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(NetFileData, StreamedLineEqualsTheOneLineForm) {
  std::mt19937 gen(3);
  // Sizes around the read chunk (3 * 64 KiB) and the Base64 group size.
  const std::size_t sizes[] = {0, 1, 2, 3, 4, 196607, 196608, 196609, 600001};
  std::vector<wire::FileDataItem> items;
  std::vector<wire::FileDataSource> sources;
  for (std::size_t k = 0; k < std::size(sizes); ++k) {
    // 196608 is a multiple of 3, so a full chunk encodes without padding; one byte more leaves a
    // group of one. 600001 is three full chunks and 10177 bytes, which exercises repeated reads.
    std::string content(sizes[k], '\0');
    for (auto& c : content) c = static_cast<char>(gen());
    // Odd entries get a name with an accented letter and a quote, so names need escaping in the
    // streamed form too. The file on disk has a plain name, because the name sent and the path are
    // separate.
    const std::string name = "f" + std::to_string(k) + (k % 2 ? "\xC3\xA9\"" : ".bin");
    sources.push_back({name, write_file("file" + std::to_string(k), content)});
    items.push_back({name, content});
  }

  platform::socket_t sv[2];
  ASSERT_TRUE(platform::make_socket_pair(sv));
  auto conn = Connection::from_fd(sv[0]);
  // Must run before the send: the contents come to about 1.6 MB of Base64, which a socket buffer
  // may not hold.
  auto received = drain(sv[1]);
  // The literal is split because "\xB8b" would be read as one longer hex escape.
  wire::send_file_data(*conn, "0e4f-uuid", "b\xC3\xB8" "b", sources);
  conn->send_line(wire::logout());  // the next line follows right after
  conn->close();
  const std::string got = received.get();
  platform::close_socket(sv[1]);

  // file_data returns the line without its newline, so the newline is added here. The logout line
  // after it shows that the streamed line was properly ended.
  EXPECT_EQ(got, wire::file_data("0e4f-uuid", "b\xC3\xB8" "b", items) + "\n" + wire::logout() + "\n");
}

// The readable file comes first, so an empty result shows that both files are checked before the
// first byte goes out.
TEST_F(NetFileData, MissingFileFailsBeforeAnythingIsSent) {
  platform::socket_t sv[2];
  ASSERT_TRUE(platform::make_socket_pair(sv));
  auto conn = Connection::from_fd(sv[0]);
  auto received = drain(sv[1]);
  const std::vector<wire::FileDataSource> sources = {{"a", write_file("a", "abc")}, {"b", dir_ / "missing"}};
  EXPECT_THROW(wire::send_file_data(*conn, "t", "bob", sources), wire::FileReadError);
  conn->close();
  EXPECT_EQ(received.get(), "");
  platform::close_socket(sv[1]);
}

// A path that opens but cannot be streamed as a file is refused like a
// missing one, before the line starts.
TEST_F(NetFileData, PathThatIsNotARegularFileFailsBeforeAnythingIsSent) {
#ifndef _WIN32
  // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would never
  // return.
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif
  struct Case {
    const char* name;
    std::filesystem::path path;
    const char* why;
  };
  const Case cases[] = {
      {"directory", dir_, "Is a directory"},
#ifdef _WIN32
      {"character device", "NUL", "Not a regular file"},
#else
      {"FIFO without a writer", fifo, "Not a regular file"},
      {"character device", "/dev/null", "Not a regular file"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::socket_t sv[2];
    ASSERT_TRUE(platform::make_socket_pair(sv));
    auto conn = Connection::from_fd(sv[0]);
    auto received = drain(sv[1]);
    const std::vector<wire::FileDataSource> sources = {{"a", write_file("a", "abc")}, {"odd", c.path}};
    // Sent from its own thread, so that a blocked open is reported after ten seconds instead of
    // hanging the whole run.
    auto sent = std::async(std::launch::async, [&] { wire::send_file_data(*conn, "t", "bob", sources); });
    if (sent.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
#ifndef _WIN32
      // A reader stuck opening the FIFO goes on once a writer appears.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // With O_NONBLOCK the open fails at once if no reader is waiting, hence the check before
      // closing.
      if (writer >= 0) ::close(writer);
#endif
      ADD_FAILURE() << "opening blocked";
    }
    try {
      // get() rethrows on this thread what send_file_data threw on the other.
      sent.get();
      ADD_FAILURE() << "sent";
    } catch (const wire::FileReadError& e) {
      EXPECT_EQ(std::string(e.what()), "Could not open " + zelvo::test::utf8(c.path) + ": " + c.why);
    }
    conn->close();
    EXPECT_EQ(received.get(), "");
    platform::close_socket(sv[1]);
  }
}

// Files are opened by their wide name on Windows, so names outside the ANSI
// code page are sent like any other; a missing one is named in UTF-8.
TEST_F(NetFileData, FilesWithNonAsciiNamesAreSentAndNamedInErrors) {
  const std::string names[] = {
      "caf\xC3\xA9.txt",                            // Latin-1 range
      "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.bin",        // Cyrillic
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.dat",    // CJK
      "smile \xF0\x9F\x98\x80.txt",                // outside the BMP: a surrogate pair on Windows
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The content includes the name, so files mixed up between rounds would show.
    const std::string content = "content of " + name;
    platform::socket_t sv[2];
    ASSERT_TRUE(platform::make_socket_pair(sv));
    auto conn = Connection::from_fd(sv[0]);
    auto received = drain(sv[1]);
    wire::send_file_data(*conn, "t", "bob", {{name, write_file(name, content)}});
    conn->close();
    EXPECT_EQ(received.get(), wire::file_data("t", "bob", {{name, content}}) + "\n");
    platform::close_socket(sv[1]);

    const auto missing = dir_ / zelvo::test::from_utf8("missing " + name);
    // The failing send gets a fresh pair, as the first connection is already closed. It needs no
    // drain, because the error comes before anything is written.
    platform::socket_t other[2];
    ASSERT_TRUE(platform::make_socket_pair(other));
    auto conn2 = Connection::from_fd(other[0]);
    try {
      wire::send_file_data(*conn2, "t", "bob", {{name, missing}});
      ADD_FAILURE() << "sent";
    } catch (const wire::FileReadError& e) {
      // The message joins directory, separator and name in UTF-8. preferred_separator is a wide
      // character on Windows, hence the cast.
      EXPECT_EQ(std::string(e.what()), "Could not open " + zelvo::test::utf8(dir_) +
                                           static_cast<char>(std::filesystem::path::preferred_separator) +
                                           "missing " + name + ": No such file or directory");
    }
    platform::close_socket(other[1]);
  }
}

// The file is readable, so the error must be a NetError and not a FileReadError. Its 1 MiB becomes
// about 1.4 MB of Base64, enough to need repeated sends to the closed peer.
TEST_F(NetFileData, ClosedConnectionThrowsNetError) {
  platform::socket_t sv[2];
  ASSERT_TRUE(platform::make_socket_pair(sv));
  auto conn = Connection::from_fd(sv[0]);
  platform::close_socket(sv[1]);
  const std::vector<wire::FileDataSource> sources = {{"a", write_file("a", std::string(1 << 20, 'x'))}};
  EXPECT_THROW(wire::send_file_data(*conn, "t", "bob", sources), NetError);
}

}  // namespace
