// The restore channel on a real loopback socket. The channel is opened on a
// free port (0) so these tests never meet the program's fixed port.
#include "net/restore_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "platform/socket.h"
#include "portable.h"
#include "thread_probe.h"
#include "tls_server.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace zelvo::net;
using zelvo::platform::close_socket;
using zelvo::platform::socket_t;

namespace {

bool wait_until(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::yield();
  }
  return true;
}

socket_t connect_to(std::uint16_t port) {
  zelvo::platform::init_sockets();
  const socket_t s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close_socket(s);
    return zelvo::platform::kInvalidSocket;
  }
  return s;
}

// Sends `bytes` on a connection of its own, ends its sending side, and waits
// until the listener has closed the connection: it has then read it.
bool send_and_wait_served(std::uint16_t port, const std::string& bytes) {
  const socket_t s = connect_to(port);
  if (s == zelvo::platform::kInvalidSocket) return false;
  if (!bytes.empty() && zelvo::platform::send_some(s, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
    close_socket(s);
    return false;
  }
  zelvo::platform::shutdown_sending(s);
  char c;
  const long n = zelvo::platform::recv_some(s, &c, 1);
  // Closing with bytes left unread (a long request) resets the connection.
  const bool closed_by_listener = n == 0 || (n < 0 && zelvo::platform::is_connection_reset(zelvo::platform::last_socket_error()));
  close_socket(s);
  return closed_by_listener;
}

const std::string TOKEN = "0123456789abcdef0123456789abcdef";

TEST(RestoreRequest, OnlyTheWordWithTheChannelsTokenIsARequest) {
  struct Case {
    std::string bytes;
    bool request;
  };
  const Case cases[] = {
      {"restore " + TOKEN, true},
      {"restore", false},
      {"Restore " + TOKEN, false},
      {"restore " + TOKEN + "\n", false},
      {"restore  " + TOKEN, false},
      {"restore " + TOKEN.substr(1), false},
      {"restore " + TOKEN.substr(0, 31) + "0", false},
      {"restore " + TOKEN + TOKEN, false},
      {"", false},
      {std::string("restore ") + TOKEN + std::string(1, '\0'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_restore_request(c.bytes, TOKEN), c.request) << "'" << c.bytes << "'";
  EXPECT_FALSE(is_restore_request("restore ", "")) << "a channel without a token takes no request";
  EXPECT_EQ(restore_request(TOKEN), "restore " + TOKEN);
}

TEST(RestoreRecord, TextRoundTripsAndAnythingElseIsNoRecord) {
  const RestoreRecord record{48951, TOKEN};
  EXPECT_EQ(restore_record_text(record), "48951 " + TOKEN + "\n");
  EXPECT_EQ(parse_restore_record(restore_record_text(record)), record);
  EXPECT_EQ(parse_restore_record("1 " + TOKEN + "\n"), (RestoreRecord{1, TOKEN}));
  for (const std::string& text : std::initializer_list<std::string>{"48951 " + TOKEN, "0 " + TOKEN + "\n", "65536 " + TOKEN + "\n",
                                   "-1 " + TOKEN + "\n", " 48951 " + TOKEN + "\n", "48951\n", "48951 \n",
                                   "48951 " + TOKEN.substr(2) + "\n", "48951 0123456789ABCDEF0123456789abcdef\n",
                                   "48951 " + TOKEN + " x\n", std::string()})
    EXPECT_EQ(parse_restore_record(text), std::nullopt) << "'" << text << "'";

  const std::string a = new_restore_token(), b = new_restore_token();
  EXPECT_TRUE(parse_restore_record("1 " + a + "\n")) << a;
  EXPECT_NE(a, b);
}

class RestoreChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    channel = RestoreChannel::open(0, TOKEN);
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(channel->port(), 0);
    threads_before = zelvo::test::thread_ids();
    channel->start([this] { ++restores; });
  }

  // The threads started since SetUp looked: the channel's own.
  std::set<long> new_threads() const {
    std::set<long> found;
    for (const long tid : zelvo::test::thread_ids())
      if (!threads_before.count(tid)) found.insert(tid);
    return found;
  }

  std::unique_ptr<RestoreChannel> channel;
  std::set<long> threads_before;
  std::atomic<int> restores{0};
};

TEST_F(RestoreChannelTest, ARequestFromASecondStartIsReported) {
  send_restore_request(channel->record());
  EXPECT_TRUE(wait_until([&] { return restores == 1; }));
}

// Anything but the exact request is dropped, and the channel keeps serving.
TEST_F(RestoreChannelTest, OtherContentChangesNothing) {
  const std::string others[] = {"Restore", "restore\n", "", "restore", "restore please", std::string(2000, 'r'),
                                "restore " + new_restore_token()};
  for (const std::string& bytes : others) {
    ASSERT_TRUE(send_and_wait_served(channel->port(), bytes)) << "'" << bytes.substr(0, 20) << "'";
  }
  // The listener serves one connection at a time: once the connection after
  // the request has been served, the request's report has been made.
  ASSERT_TRUE(send_and_wait_served(channel->port(), restore_request(TOKEN)));
  ASSERT_TRUE(send_and_wait_served(channel->port(), ""));
  EXPECT_EQ(restores, 1);
}

TEST_F(RestoreChannelTest, APortInUseCannotBeOpenedAgain) {
  EXPECT_EQ(RestoreChannel::open(channel->port(), TOKEN), nullptr);
  // The first channel still works.
  send_restore_request(channel->record());
  EXPECT_TRUE(wait_until([&] { return restores == 1; }));
}

// A connection that sends nothing and stays open holds the listener in its
// read; ending the channel must still return.
TEST_F(RestoreChannelTest, EndsWhileAConnectionSendsNothing) {
  const socket_t idle = connect_to(channel->port());
  ASSERT_NE(idle, zelvo::platform::kInvalidSocket);
  channel.reset();
  close_socket(idle);
}

// The read of a connection that sends nothing ends after the limit; the next
// connection, queued meanwhile, is served.
TEST_F(RestoreChannelTest, AConnectionThatSendsNothingIsDroppedAfterTheLimit) {
  // Connections are taken in the order they came: the idle one first.
  const socket_t idle = connect_to(channel->port());
  ASSERT_NE(idle, zelvo::platform::kInvalidSocket);
  send_restore_request(channel->record());
  EXPECT_TRUE(wait_until([&] { return restores == 1; }));
  char c;
  EXPECT_EQ(zelvo::platform::recv_some(idle, &c, 1), 0) << "the idle connection was closed";
  close_socket(idle);
}

#ifndef _WIN32
// accept fails while the process may open no descriptor (EMFILE); once it
// may again, the connection that waited meanwhile is served.
TEST_F(RestoreChannelTest, AFailedAcceptIsTriedAgain) {
  using zelvo::test::Wait;
  zelvo::platform::init_sockets();
  const long listener = zelvo::test::thread_waiting_in(Wait::accept, new_threads());
  if (listener < 0) GTEST_SKIP() << "this system does not show where a thread waits";
  ASSERT_GT(listener, 0) << "the channel's thread never waited in accept";
  // Everything the test needs while no descriptor may be opened, made now.
  const zelvo::test::ThreadProbe probe(listener);
  ASSERT_TRUE(probe.observable());
  const socket_t first = ::socket(AF_INET, SOCK_STREAM, 0);
  const socket_t waiting = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(waiting, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(channel->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* to = reinterpret_cast<const sockaddr*>(&address);

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit none = before;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  // Linux gives the accept that already waits its descriptor when it
  // starts: that one may take the first connection and serve it. Every
  // accept after it fails until the limit is back.
  const bool first_sent = ::connect(first, to, sizeof address) == 0 && zelvo::platform::send_some(first, "x", 1) == 1;
  zelvo::platform::shutdown_sending(first);
  const int connected = ::connect(waiting, to, sizeof address);
  // The channel pauses only after a failed accept.
  const bool paused = probe.wait_until_in(Wait::sleep);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_TRUE(first_sent);
  ASSERT_EQ(connected, 0);
  ASSERT_TRUE(paused) << "accept never failed";
  char byte;
  EXPECT_EQ(zelvo::platform::recv_some(first, &byte, 1), 0) << "the first connection was served";
  close_socket(first);
  EXPECT_EQ(restores, 0);

  const std::string request = restore_request(TOKEN);
  ASSERT_EQ(zelvo::platform::send_some(waiting, request.data(), request.size()), static_cast<long>(request.size()));
  zelvo::platform::shutdown_sending(waiting);
  EXPECT_TRUE(wait_until([&] { return restores == 1; }));
  close_socket(waiting);
}
#endif

// Two clients of the same program, each with a home of its own (two users,
// or the README's two demo clients): the first takes the usual port, the
// second a free one, and each second start reaches only its own client.
TEST(RestoreChannelPerHome, EachSecondStartReachesItsOwnClient) {
  const auto root = zelvo::test::make_temp_dir("zelvo-restore");
  const auto record_a = root / "a" / "config" / RESTORE_RECORD_FILE;
  const auto record_b = root / "b" / "config" / RESTORE_RECORD_FILE;
  const zelvo::test::ReservedPort reserved;
  const std::uint16_t usual = reserved.port();

  auto first = RestoreChannel::open_recorded(usual, record_a);
  auto second = RestoreChannel::open_recorded(usual, record_b);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->port(), usual) << "the usual port while it is free";
  EXPECT_NE(second->port(), usual);
  std::atomic<int> restores_a{0}, restores_b{0};
  first->start([&] { ++restores_a; });
  second->start([&] { ++restores_b; });

  const auto found_a = read_restore_record(record_a);
  const auto found_b = read_restore_record(record_b);
  ASSERT_EQ(found_a, first->record());
  ASSERT_EQ(found_b, second->record());
  EXPECT_NE(found_a->token, found_b->token);
#ifndef _WIN32
  for (const auto& path : {record_a, record_b})
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "only the user may read the token";
#endif

  send_restore_request(*found_b);
  ASSERT_TRUE(wait_until([&] { return restores_b == 1; }));
  // B's request sent to the usual port, where A listens, raises nothing there.
  ASSERT_TRUE(send_and_wait_served(usual, restore_request(found_b->token)));
  send_restore_request(*found_a);
  ASSERT_TRUE(wait_until([&] { return restores_a == 1; }));
  ASSERT_TRUE(send_and_wait_served(usual, ""));
  EXPECT_EQ(restores_a, 1);
  EXPECT_EQ(restores_b, 1);

  // A client that ends takes its record with it, but not a newer one of
  // another client of the same home.
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(record_a));
  std::ofstream(record_b, std::ios::binary) << restore_record_text({1, TOKEN});
  second.reset();
  EXPECT_EQ(read_restore_record(record_b), (RestoreRecord{1, TOKEN}));

  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

TEST(RestoreChannelSend, NobodyListeningIsSilent) {
  // Held by the test after the channel has gone, so that the refused connect
  // below is the channel's closed listener and not another program's.
  const zelvo::test::ReservedPort reserved;
  {
    auto channel = RestoreChannel::open(reserved.port(), TOKEN);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->port(), reserved.port());
    const socket_t probe = connect_to(reserved.port());
    ASSERT_NE(probe, zelvo::platform::kInvalidSocket) << "the channel listens on the held port";
    close_socket(probe);
  }
  send_restore_request({reserved.port(), TOKEN});  // returns, throws nothing
  EXPECT_EQ(connect_to(reserved.port()), zelvo::platform::kInvalidSocket) << "the port is closed again";
}

}  // namespace

TEST(RestorePort, TheVariableMovesThePortAndAnythingElseKeepsTheDefault) {
  struct Case {
    const char* value;
    std::uint16_t port;
  };
  const Case cases[] = {
      {nullptr, zelvo::net::IPC_PORT}, {"", zelvo::net::IPC_PORT},      {"50123", 50123},
      {"1", 1},                        {"65535", 65535},                {"0", zelvo::net::IPC_PORT},
      {"65536", zelvo::net::IPC_PORT}, {"-5", zelvo::net::IPC_PORT},   {"80x", zelvo::net::IPC_PORT},
      {" 80", zelvo::net::IPC_PORT},   {"99999999999999999999", zelvo::net::IPC_PORT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zelvo::net::restore_port_from(c.value), c.port) << (c.value ? c.value : "(unset)");
  }
}
