#include "net/connection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif
#ifndef _WIN32
#include <sys/ioctl.h>
#endif

#include "platform/socket.h"

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "common/worker_threads.h"
#include "net/secure_socket.h"
#include "net/wire.h"
#include "tls_certs.h"
#include "tls_server.h"

namespace platform = zelvo::platform;

using namespace zelvo::net;
using zelvo::test::LoopbackServer;
using zelvo::test::ServerConn;
using zelvo::test::shared_test_pki;

namespace {

std::optional<zelvo::test::CertFiles> no_tls() { return std::nullopt; }

class NetConcurrency : public ::testing::TestWithParam<bool> {
 protected:
  bool tls() const { return GetParam(); }
  zelvo::test::LoopbackServerOptions options() const {
    return {tls() ? std::optional(shared_test_pki().leaf()) : no_tls(), true, 0};
  }
  std::shared_ptr<Connection> connect(const LoopbackServer& server) {
    // A server without TLS is reached through the plain fallback, which a
    // configuration naming a CA file refuses: the plain case names none.
    auto conn = create_secure_socket(
        {"localhost", server.port(), tls() ? shared_test_pki().ca_file().string() : std::string()}, nullptr);
    EXPECT_EQ(conn->is_tls(), tls());
    return conn;
  }
};

// Two writer threads and the calling thread write at once; the server must
// read every line whole, each writer's lines in its own order.
TEST_P(NetConcurrency, WritersNeverInterleave) {
  constexpr int kWriters = 3;
  constexpr int kLines = 3000;
  std::vector<std::string> received;
  LoopbackServer server(options(), [&](ServerConn& c) { received = c.read_all_lines(); });
  auto conn = connect(server);

  auto write_lines = [&](int writer) {
    for (int i = 0; i < kLines; ++i) {
      // Mostly short lines, some long enough to need many socket writes.
      const std::size_t len = i % 100 == 0 ? 100000 : static_cast<std::size_t>(i % 300);
      conn->send_line(wire::msg(std::to_string(writer), std::to_string(i), "t", std::string(len, 'a' + writer)));
    }
  };
  std::thread a(write_lines, 1), b(write_lines, 2);
  write_lines(0);
  a.join();
  b.join();
  // Lines still queued when the connection closes are dropped: wait for the
  // writer worker to write them.
  ASSERT_TRUE(LoopbackServer::wait_until([] { return zelvo::common::running_workers() == 0; }));
  conn->close();
  ASSERT_TRUE(LoopbackServer::wait_until([&] { return server.handled() == 1; }));

  ASSERT_EQ(received.size(), static_cast<std::size_t>(kWriters * kLines));
  std::map<int, int> next;
  for (const auto& line : received) {
    const auto m = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(m.is_discarded()) << "not one whole message: " << line.substr(0, 120) << "...";
    const int writer = std::stoi(m.at("to").get<std::string>());
    const int seq = std::stoi(m.at("from").get<std::string>());
    ASSERT_EQ(seq, next[writer]++) << "writer " << writer;
    const std::size_t len = seq % 100 == 0 ? 100000 : static_cast<std::size_t>(seq % 300);
    ASSERT_EQ(m.at("msg").get<std::string>(), std::string(len, 'a' + writer));
  }
}

// Lines handed over while nobody reads yet: send_line returns without waiting
// for the network, and every line goes out whole, in the order handed over.
// The long line first is either an upload (written by the thread that holds
// the writer's turn) or a line handed to send_line itself, which the socket
// cannot take at once (written by a writer worker).
TEST_P(NetConcurrency, LinesHandedOverWhileNobodyReadsGoOutWholeInOrder) {
  for (const bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "after an upload" : "after a long line handed to send_line");
    std::promise<void> go;
    std::shared_future<void> reading = go.get_future().share();
    std::vector<std::string> received;
    LoopbackServer server(options(), [&](ServerConn& c) {
      reading.wait();
      received = c.read_all_lines();
    });
    auto conn = connect(server);
    const std::string long_line = wire::msg("bob", "alice", "t", std::string(16 << 20, 'L'));
    std::future<void> uploading;
    if (upload) {
      std::atomic<bool> writing{false};
      uploading = std::async(std::launch::async, [&] {
        conn->with_send_lock([&](LockedWriter& out) {
          out.write(std::string_view(long_line).substr(0, 1));
          writing = true;
          out.write(std::string_view(long_line).substr(1));
          out.write("\n");
        });
      });
      ASSERT_TRUE(LoopbackServer::wait_until([&] { return writing.load(); }));
    }
    auto handed = std::async(std::launch::async, [&] {
      if (!upload) conn->send_line(long_line);
      conn->send_line(wire::msg("bob", "alice", "t", "typed meanwhile"));
      conn->send_line(wire::set_status("away"));
    });
    // The bound only keeps a fault from hanging the test.
    const bool returned = handed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    go.set_value();
    EXPECT_TRUE(returned) << "send_line waited for the network";
    if (uploading.valid()) uploading.get();  // the turn's holder also writes what came meanwhile
    handed.get();
    ASSERT_TRUE(LoopbackServer::wait_until([] { return zelvo::common::running_workers() == 0; }));
    conn->close();
    ASSERT_TRUE(LoopbackServer::wait_until([&] { return server.handled() == 1; }));
    ASSERT_EQ(received.size(), 3u);
    EXPECT_TRUE(received[0] == long_line) << "the long line, whole, first";
    EXPECT_EQ(received[1], wire::msg("bob", "alice", "t", "typed meanwhile"));
    EXPECT_EQ(received[2], wire::set_status("away"));
  }
}

// True once thread tid sits in a poll system call, read from /proc; tells
// that a reader is really blocked. The C library's poll() enters whichever of
// these the architecture has: newer ones (arm64, riscv64) have no poll
// system call, and 32-bit ones may use the 64-bit-time ppoll.
#ifdef __linux__
bool blocked_in_poll(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  if (!(f >> nr)) return false;
#ifdef SYS_poll
  if (nr == SYS_poll) return true;
#endif
#ifdef SYS_ppoll_time64
  if (nr == SYS_ppoll_time64) return true;
#endif
  return nr == SYS_ppoll;
}
#endif

// Elsewhere the test could not tell a reader that is waiting from one that has
// not started yet, and would pass either way.
constexpr const char* kBlockedReaderSkip =
    "only Linux shows (in /proc) that the reader is blocked in poll before close() is called";

// unstick ends the wait from the far side should close() fail to, so that a
// fault shows as a failure rather than a hung test.
void expect_close_wakes_reader(Connection& conn, const std::function<void()>& unstick) {
#ifndef __linux__
  (void)conn;
  (void)unstick;
#else
  std::atomic<pid_t> tid{0};
  auto reader = std::async(std::launch::async, [&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    std::string line;
    return conn.read_line(line);
  });
  ASSERT_TRUE(LoopbackServer::wait_until([&] { return tid != 0 && blocked_in_poll(tid); }));
  conn.close();
  if (reader.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    unstick();
    FAIL() << "reader still blocked";
  }
  EXPECT_FALSE(reader.get());
  std::string line;
  EXPECT_FALSE(conn.read_line(line));
  EXPECT_THROW(conn.send_line("x"), NetError);
#endif
}

TEST_P(NetConcurrency, CloseFromAnotherThreadWakesABlockedReader) {
#ifndef __linux__
  GTEST_SKIP() << kBlockedReaderSkip;
#endif
  LoopbackServer server(options(), [](ServerConn& c) { c.read_all_lines(); });
  auto conn = connect(server);
  conn->send_line("{}");  // the plain server only starts its handler on the first byte
  expect_close_wakes_reader(*conn, [&] { server.stop(); });
  EXPECT_TRUE(LoopbackServer::wait_until([&] { return server.handled() == 1; })) << "server saw the close";
}

INSTANTIATE_TEST_SUITE_P(Net, NetConcurrency, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// Bytes that arrived on the socket and were not read yet.
unsigned long unread_bytes(platform::socket_t s) {
#ifdef _WIN32
  u_long n = 0;
  return ioctlsocket(s, FIONREAD, &n) == 0 ? n : ~0UL;
#else
  int n = 0;
  return ::ioctl(s, FIONREAD, &n) == 0 ? static_cast<unsigned long>(n) : ~0UL;
#endif
}

// On every platform: the far end sends the start of a line, and once the
// reader has taken those bytes off the socket it is inside the read, waiting
// for the rest; close() must end that wait. Bounded, so that a fault shows
// as a failure rather than a hung test.
TEST(NetConnection, CloseWakesAReaderWaitingForTheRestOfALine) {
  platform::socket_t sv[2];
  ASSERT_TRUE(platform::make_socket_pair(sv));
  auto conn = Connection::from_fd(sv[0]);
  std::atomic<bool> started{false};
  auto reader = std::async(std::launch::async, [&] {
    started = true;
    std::string line;
    return conn->read_line(line);
  });
  ASSERT_TRUE(LoopbackServer::wait_until([&] { return started.load(); }));
  const std::string start = "{\"action\": \"msg\"";
  ASSERT_EQ(platform::send_some(sv[1], start.data(), start.size()), static_cast<long>(start.size()));
  ASSERT_TRUE(LoopbackServer::wait_until([&] { return unread_bytes(sv[0]) == 0; }))
      << "the reader never took the first bytes";
  conn->close();
  if (reader.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    platform::shutdown_socket(sv[1]);
    FAIL() << "reader still waiting after close()";
  }
  EXPECT_FALSE(reader.get()) << "half a line is no line";
  EXPECT_THROW(conn->send_line("x"), NetError);
  platform::close_socket(sv[1]);
}

TEST(NetConnection, CloseWakesABlockedReaderOnASocketPair) {
#ifndef __linux__
  GTEST_SKIP() << kBlockedReaderSkip;
#endif
  platform::socket_t sv[2];
  ASSERT_TRUE(platform::make_socket_pair(sv));
  auto conn = Connection::from_fd(sv[0]);
  expect_close_wakes_reader(*conn, [&] { platform::shutdown_socket(sv[1]); });
  platform::close_socket(sv[1]);
}

}  // namespace
