/*
 * Checks how a TCP connection is made when a host has several addresses: the race between them,
 * the order they are tried in, and reaching a server through "localhost". The race tests build a
 * list of loopback addresses, each backed by a real socket that stays silent, refuses or serves,
 * and pass it to connect_first_to_answer with a deadline. Those sockets must outlive the call,
 * because a port behaves as planned only while its socket is open. The localhost tests use the
 * machine's own resolver, and two of them skip where it lacks the addresses they need.
 */
#include "net/tcp_connect.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/socket.h"

#include "net/login.h"
#include "net/secure_socket.h"
#include "tls_certs.h"
#include "tls_server.h"

namespace platform = zelvo::platform;

using namespace zelvo::net;
using zelvo::test::LoopbackServer;
using zelvo::test::LoopbackServerOptions;
using zelvo::test::ServerConn;
using zelvo::test::shared_test_pki;
using zelvo::test::SilentListener;
using Clock = std::chrono::steady_clock;

namespace {

// Copies storage and length into the type connect_first_to_answer takes. Port 0 is for callers
// that bind and let the system choose a free port.
detail::SocketAddress socket_address(const std::string& address, std::uint16_t port) {
  const auto loopback = zelvo::test::make_loopback_address(address, port);
  detail::SocketAddress a;
  a.storage = loopback.storage;
  a.length = loopback.length;
  return a;
}

// The address bytes sit at different offsets in sockaddr_in6 and sockaddr_in, so the family
// decides which member is read; whatever is not AF_INET6 is read as IPv4. The port is left out of
// the text.
std::string text_of(const detail::SocketAddress& a) {
  char buf[INET6_ADDRSTRLEN] = {};
  const void* in = a.storage.ss_family == AF_INET6
                       ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(a.storage).sin6_addr)
                       : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(a.storage).sin_addr);
  ::inet_ntop(a.storage.ss_family, in, buf, sizeof buf);
  return buf;
}

// Opening an AF_INET6 socket can succeed on a machine without ::1, so the bind is the real test.
// Port 0 keeps a port in use from being mistaken for missing IPv6.
bool ipv6_loopback() {
  platform::init_sockets();
  const platform::socket_t fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd == platform::kInvalidSocket) return false;
  const detail::SocketAddress a = socket_address("::1", 0);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0;
  platform::close_socket(fd);
  return ok;
}

// A port on 127.0.0.1 that is bound but not listening: connects are refused.
class RefusingPort {
 public:
  RefusingPort() {
    platform::init_sockets();
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    detail::SocketAddress a = socket_address("127.0.0.1", 0);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a.storage), a.length), 0)
        << platform::socket_error_text(platform::last_socket_error());
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a.storage), &a.length);
    // The bind asked for port 0, so the real number is known only after getsockname has
    // overwritten the address; it arrives in network byte order.
    port_ = ntohs(reinterpret_cast<sockaddr_in&>(a.storage).sin_port);
  }
  ~RefusingPort() { platform::close_socket(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  // Stays open for the object's whole life, so that no other program can take the port and start
  // answering on it.
  platform::socket_t fd_ = platform::kInvalidSocket;
  std::uint16_t port_ = 0;
};

// Records every line; the test reads which server a connection reached.
void record(ServerConn& c) { c.read_all_lines(); }

// Sends one line on a connected socket and closes it.
void say(platform::socket_t fd, const std::string& line) {
  // The line is short enough to go out in one send, so a partial count is treated as a failure.
  const std::string bytes = line + "\n";
  ASSERT_EQ(platform::send_some(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  platform::close_socket(fd);
}

enum class Slot { silent, silent_v6, refused, serving };

struct RaceCase {
  const char* name;
  std::vector<Slot> order;
};

// The proof comes from both ends: the client gets a valid socket, and the server sees one
// connection carrying "hello". In the third case two silent addresses and a refusal come first, so
// only the fourth address can deliver that line.
TEST(NetConnectRace, FirstAddressToAnswerWins) {
  const RaceCase cases[] = {
      {"first never answers", {Slot::silent, Slot::serving}},
      {"first refuses", {Slot::refused, Slot::serving}},
      {"two never answer, then a refusal", {Slot::silent, Slot::silent, Slot::refused, Slot::serving}},
      {"IPv6 never answers, IPv4 serves", {Slot::silent_v6, Slot::serving}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Passes over the case on machines without ::1. Looking at the front is enough because the
    // table uses silent_v6 only there.
    if (c.order.front() == Slot::silent_v6 && !ipv6_loopback()) continue;
    LoopbackServer server(LoopbackServerOptions{std::nullopt, true, 0}, record);
    // Both vectors live until the end of the iteration, which keeps the ports silent or refusing
    // while the race runs.
    std::vector<std::unique_ptr<SilentListener>> silent;
    std::vector<std::unique_ptr<RefusingPort>> refusing;
    std::vector<detail::SocketAddress> addresses;
    for (const Slot s : c.order) {
      switch (s) {
        case Slot::silent:
        case Slot::silent_v6:
          silent.push_back(std::make_unique<SilentListener>(s == Slot::silent ? "127.0.0.1" : "::1"));
          addresses.push_back(socket_address(s == Slot::silent ? "127.0.0.1" : "::1", silent.back()->port()));
          break;
        case Slot::refused:
          refusing.push_back(std::make_unique<RefusingPort>());
          addresses.push_back(socket_address("127.0.0.1", refusing.back()->port()));
          break;
        case Slot::serving:
          addresses.push_back(socket_address("127.0.0.1", server.port()));
          break;
      }
    }
    int error = 0;
    const platform::socket_t fd =
        detail::connect_first_to_answer(addresses, Clock::now() + std::chrono::seconds(15), error);
    ASSERT_NE(fd, platform::kInvalidSocket) << platform::socket_error_text(error);
    say(fd, "hello");
    EXPECT_EQ(server.settle(), 1);
    EXPECT_EQ(server.lines(), std::vector<std::string>{"hello"});
  }
}

// Fixes which error is reported when nothing connects. If one address refuses and the other stays
// silent, the result is a time-out and not the earlier refusal, since the silent address was still
// open when the deadline passed.
TEST(NetConnectRace, NoAddressConnects) {
  struct Case {
    const char* name;
    std::vector<Slot> order;
    int error;
  };
  const Case cases[] = {
      {"every address refuses", {Slot::refused, Slot::refused}, platform::connection_refused_error()},
      {"the only address never answers", {Slot::silent}, platform::timed_out_error()},
      {"one refuses, the other never answers", {Slot::refused, Slot::silent}, platform::timed_out_error()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<SilentListener>> silent;
    std::vector<std::unique_ptr<RefusingPort>> refusing;
    std::vector<detail::SocketAddress> addresses;
    for (const Slot s : c.order) {
      // The table uses only silent and refused, so every other slot is built as a refusing port; a
      // serving slot would need its own branch.
      if (s == Slot::silent) {
        silent.push_back(std::make_unique<SilentListener>("127.0.0.1"));
        addresses.push_back(socket_address("127.0.0.1", silent.back()->port()));
      } else {
        refusing.push_back(std::make_unique<RefusingPort>());
        addresses.push_back(socket_address("127.0.0.1", refusing.back()->port()));
      }
    }
    int error = 0;
    // A refusal comes at once; the time limit only matters when an address is silent.
    const auto limit =
        c.error == platform::timed_out_error() ? std::chrono::milliseconds(600) : std::chrono::milliseconds(15000);
    EXPECT_EQ(detail::connect_first_to_answer(addresses, Clock::now() + limit, error), platform::kInvalidSocket);
    EXPECT_EQ(error, c.error) << platform::socket_error_text(error);
  }
}

TEST(NetConnectRace, AddressFamiliesAlternate) {
  const struct {
    std::vector<std::string> resolved;
    std::vector<std::string> tried;
  } cases[] = {
      {{"::1", "fe80::1", "127.0.0.1", "127.0.0.2"}, {"::1", "127.0.0.1", "fe80::1", "127.0.0.2"}},
      {{"127.0.0.1", "::1", "fe80::1"}, {"127.0.0.1", "::1", "fe80::1"}},
      {{"127.0.0.1", "127.0.0.2"}, {"127.0.0.1", "127.0.0.2"}},
  };
  for (const auto& c : cases) {
    std::vector<detail::SocketAddress> in;
    for (const auto& a : c.resolved) in.push_back(socket_address(a, 2005));
    std::vector<std::string> out;
    for (const auto& a : detail::interleave_families(in)) out.push_back(text_of(a));
    EXPECT_EQ(out, c.tried);
  }
}

// The order in which this machine's resolver gives the addresses of
// "localhost", as the client tries them.
std::vector<std::string> localhost_order() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo may list the same address once per type, and the second
  // entry could then repeat the first.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::vector<detail::SocketAddress> addresses;
  // A failed lookup leaves the list empty, which the login test treats as a reason to skip.
  if (::getaddrinfo("localhost", "2005", &hints, &list) == 0) {
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
      detail::SocketAddress a;
      // Copied out because freeaddrinfo releases the memory behind ai_addr.
      std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
      a.length = ai->ai_addrlen;
      addresses.push_back(a);
    }
    ::freeaddrinfo(list);
  }
  std::vector<std::string> out;
  for (const auto& a : detail::interleave_families(addresses)) out.push_back(text_of(a));
  return out;
}

constexpr const char* kBothLocalhosts =
    "\"localhost\" does not resolve to both ::1 and 127.0.0.1 on this machine; ./test.sh runs the "
    "tests with the standard hosts file, where it does";

void echo(ServerConn& c) {
  std::string line;
  while (c.read_line(line)) c.write("echo: " + line + "\n");
}

// A server that listens on one loopback address only is found through
// "localhost" whichever address that is.
void expect_reached_as_localhost(const std::string& address) {
  // The last option is the one address the server listens on, so the client must get past the
  // other loopback address if that is tried first.
  LoopbackServer server(LoopbackServerOptions{shared_test_pki().leaf(), true, 0, address}, echo);
  auto conn = create_secure_socket({"localhost", server.port(), shared_test_pki().ca_file().string()}, nullptr);
  EXPECT_TRUE(conn->is_tls());
  conn->send_line("hello");
  std::string line;
  ASSERT_TRUE(conn->read_line(line));
  EXPECT_EQ(line, "echo: hello");
  conn->close();
  EXPECT_EQ(server.settle(), 1);
  // SNI carries the name the user gave, not the address that answered.
  EXPECT_EQ(server.sni(), std::vector<std::string>{"localhost"});
}

TEST(NetConnectLocalhost, ServerOnIpv6LoopbackOnlyIsReachedAsLocalhost) {
  if (!zelvo::test::localhost_resolves_to("::1")) GTEST_SKIP() << kBothLocalhosts;
  expect_reached_as_localhost("::1");
}

// Has no skip, so it relies on "localhost" resolving to 127.0.0.1.
TEST(NetConnectLocalhost, ServerOnIpv4LoopbackOnlyIsReachedAsLocalhost) {
  expect_reached_as_localhost("127.0.0.1");
}

// The first address of "localhost" has stopped answering (its listener's
// queue is full) while the second serves: the login still goes through.
TEST(NetConnectLocalhost, FirstAddressThatNeverAnswersDoesNotFailTheLogin) {
  const std::vector<std::string> order = localhost_order();
  if (order.size() < 2 || !zelvo::test::localhost_resolves_to("::1") ||
      !zelvo::test::localhost_resolves_to("127.0.0.1"))
    GTEST_SKIP() << kBothLocalhosts;

  // One port for both: silent on the first address, the server on the second.
  std::unique_ptr<SilentListener> silent;
  std::optional<LoopbackServer> server;
  // The client uses one port number for both addresses, so the port the silent listener got must
  // also be free on order[1]. If it is taken, emplace throws and server stays empty. The next
  // round creates the new listener before the old one is released, so it gets a different port.
  for (int pick = 0; pick < 20 && !server; ++pick) {
    silent = std::make_unique<SilentListener>(order[0]);
    try {
      server.emplace(LoopbackServerOptions{shared_test_pki().leaf(), true, silent->port(), order[1]},
                     [](ServerConn& c) {
                       std::string line;
                       if (c.read_line(line)) c.write("{\"status\": \"ok\"}\n");
                       // Reads on until the client closes, so that the session outlasts the login
                       // reply.
                       c.read_all_lines();
                     });
    } catch (const std::runtime_error&) {
      // That port is taken on the second address: pick another.
    }
  }
  ASSERT_TRUE(server) << "no port free on both loopback addresses";

  const LoginResult r = perform_login({"localhost", server->port(), shared_test_pki().ca_file().string()}, nullptr,
                                      "alice", "pw");
  ASSERT_TRUE(r.success) << r.box_text;
  EXPECT_TRUE(r.connection->is_tls());
  r.connection->close();
  EXPECT_EQ(server->settle(), 1);
  // The login line must have reached the second address unchanged, which shows that the silent
  // first address cost neither the connection nor any data.
  EXPECT_EQ(server->lines().at(0), R"({"action": "login", "user": "alice", "pass": "pw"})");
}

}  // namespace
