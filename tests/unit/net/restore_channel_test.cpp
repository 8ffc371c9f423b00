// The restore channel on a real loopback socket. The channel is opened on a
// free port (0) so these tests never meet the program's fixed port.
#include "net/restore_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/socket.h"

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

TEST(RestoreRequest, OnlyTheSevenBytesAreARequest) {
  struct Case {
    std::string bytes;
    bool request;
  };
  const Case cases[] = {
      {"restore", true},     {"Restore", false},    {"restore\n", false},        {"", false},
      {"restor", false},     {" restore", false},   {"restorerestore", false},   {"RESTORE", false},
      {std::string("restore\0", 8), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_restore_request(c.bytes), c.request) << "'" << c.bytes << "'";
}

class RestoreChannelTest : public testing::Test {
 protected:
  void SetUp() override {
    channel = RestoreChannel::open(0);
    ASSERT_NE(channel, nullptr);
    ASSERT_NE(channel->port(), 0);
    channel->start([this] { ++restores; });
  }

  std::unique_ptr<RestoreChannel> channel;
  std::atomic<int> restores{0};
};

TEST_F(RestoreChannelTest, ARequestFromASecondStartIsReported) {
  send_restore_request(channel->port());
  EXPECT_TRUE(wait_until([&] { return restores == 1; }));
}

// Anything but the exact request is dropped, and the channel keeps serving.
TEST_F(RestoreChannelTest, OtherContentChangesNothing) {
  const std::string others[] = {"Restore", "restore\n", "", "restore please", std::string(2000, 'r')};
  for (const std::string& bytes : others) {
    ASSERT_TRUE(send_and_wait_served(channel->port(), bytes)) << "'" << bytes.substr(0, 20) << "'";
  }
  // The listener serves one connection at a time: once the connection after
  // the request has been served, the request's report has been made.
  ASSERT_TRUE(send_and_wait_served(channel->port(), "restore"));
  ASSERT_TRUE(send_and_wait_served(channel->port(), ""));
  EXPECT_EQ(restores, 1);
}

TEST_F(RestoreChannelTest, APortInUseCannotBeOpenedAgain) {
  EXPECT_EQ(RestoreChannel::open(channel->port()), nullptr);
  // The first channel still works.
  send_restore_request(channel->port());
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
  send_restore_request(channel->port());
  EXPECT_TRUE(wait_until([&] { return restores == 1; }));
  char c;
  EXPECT_EQ(zelvo::platform::recv_some(idle, &c, 1), 0) << "the idle connection was closed";
  close_socket(idle);
}

#ifndef _WIN32
// accept fails while the process has no descriptor to spare (EMFILE); once
// one is free again the waiting connection is served.
TEST_F(RestoreChannelTest, AFailedAcceptIsTriedAgain) {
  zelvo::platform::init_sockets();
  const socket_t client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit none_left = before;
  none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_left), 0);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(channel->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Time for accept to fail a few times; the connection waits meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_EQ(connected, 0);

  ASSERT_EQ(zelvo::platform::send_some(client, RESTORE_REQUEST.data(), RESTORE_REQUEST.size()),
            static_cast<long>(RESTORE_REQUEST.size()));
  zelvo::platform::shutdown_sending(client);
  EXPECT_TRUE(wait_until([&] { return restores == 1; }));
  close_socket(client);
}
#endif

TEST(RestoreChannelSend, NobodyListeningIsSilent) {
  std::uint16_t free_port;
  {
    auto channel = RestoreChannel::open(0);
    ASSERT_NE(channel, nullptr);
    free_port = channel->port();
  }
  send_restore_request(free_port);  // returns, throws nothing
  EXPECT_EQ(connect_to(free_port), zelvo::platform::kInvalidSocket) << "the port is closed again";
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
