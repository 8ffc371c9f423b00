// The restore channel on a real loopback socket. The channel is opened on a
// free port (0) so these tests never meet the program's fixed port.
#include "net/restore_channel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace zelvo::net;

namespace {

bool wait_until(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::yield();
  }
  return true;
}

int connect_to(std::uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// Sends `bytes` on a connection of its own, ends its sending side, and waits
// until the listener has closed the connection: it has then read it.
bool send_and_wait_served(std::uint16_t port, const std::string& bytes) {
  const int s = connect_to(port);
  if (s < 0) return false;
  if (!bytes.empty() && ::send(s, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    ::close(s);
    return false;
  }
  ::shutdown(s, SHUT_WR);
  char c;
  const auto n = ::recv(s, &c, 1, 0);
  // Closing with bytes left unread (a long request) resets the connection.
  const bool closed_by_listener = n == 0 || (n < 0 && errno == ECONNRESET);
  ::close(s);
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
  const int idle = connect_to(channel->port());
  ASSERT_GE(idle, 0);
  channel.reset();
  ::close(idle);
}

TEST(RestoreChannelSend, NobodyListeningIsSilent) {
  std::uint16_t free_port;
  {
    auto channel = RestoreChannel::open(0);
    ASSERT_NE(channel, nullptr);
    free_port = channel->port();
  }
  send_restore_request(free_port);  // returns, throws nothing
  EXPECT_EQ(connect_to(free_port), -1) << "the port is closed again";
}

}  // namespace
