/*
 * Resolves a host name and races non-blocking connects to its addresses from a single thread, with
 * poll as the only wait. The deadline is fixed before the name lookup, so a slow lookup leaves
 * less time for the race, though the lookup itself is not cut short. The race owns each socket it
 * opens until it returns the winner, and closes the others on every way out. Its failures come
 * back as an error code, which the outer function turns into a NetError.
 */
#include "net/tcp_connect.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "net/connection.h"
#include "net/secure_socket.h"

namespace zelvo::net {

namespace detail {

namespace {

using Clock = std::chrono::steady_clock;
using platform::kInvalidSocket;
using platform::socket_t;

struct Attempt {
  socket_t fd;
  std::size_t index;  // into the address list, for the error of the first address
};

void close_all(std::vector<Attempt>& attempts) {
  for (const Attempt& a : attempts) platform::close_socket(a.fd);
  attempts.clear();
}

// Starts a non-blocking connect. Returns the socket (connected or in
// progress, `connected` tells which) or kInvalidSocket with err set.
socket_t start_attempt(const SocketAddress& address, bool& connected, int& err) {
  const socket_t fd = platform::open_stream_socket(address.storage.ss_family);
  if (fd == kInvalidSocket) {
    err = platform::last_socket_error();
    return kInvalidSocket;
  }
  connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0;
  if (connected) return fd;
  err = platform::last_socket_error();
  if (platform::is_connect_pending(err)) return fd;
  platform::close_socket(fd);
  return kInvalidSocket;
}

// Rounds up, since the cast drops fractions: with 0.4 ms left a timeout of 0 would make the caller
// spin, so this gives 1. A time more than a millisecond past gives 0, which polls without waiting.
int poll_timeout_ms(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count() + 1;
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

std::vector<SocketAddress> interleave_families(std::vector<SocketAddress> addresses) {
  if (addresses.empty()) return addresses;
  const auto first = addresses.front().storage.ss_family;
  std::vector<SocketAddress> preferred, other;
  // Order within a family is kept: 6a, 6b, 6c, 4a comes out as 6a, 4a, 6b, 6c.
  for (SocketAddress& a : addresses) (a.storage.ss_family == first ? preferred : other).push_back(a);
  std::vector<SocketAddress> out;
  out.reserve(addresses.size());
  for (std::size_t i = 0; i < std::max(preferred.size(), other.size()); ++i) {
    if (i < preferred.size()) out.push_back(preferred[i]);
    if (i < other.size()) out.push_back(other[i]);
  }
  return out;
}

socket_t connect_first_to_answer(const std::vector<SocketAddress>& addresses, Clock::time_point deadline,
                                 int& error, const std::function<bool()>& abandoned) {
  std::vector<int> errors(addresses.size(), 0);
  std::vector<Attempt> running;
  std::size_t next = 0;
  auto next_start = Clock::now();

  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline || (abandoned && abandoned())) break;
    // With nothing in flight there is no reason to wait, so the delay counts only beside a running
    // attempt. An address that fails at once leaves `next_start` as it was, so the following one
    // starts on the next pass.
    if (next < addresses.size() && (running.empty() || now >= next_start)) {
      bool connected = false;
      const socket_t fd = start_attempt(addresses[next], connected, errors[next]);
      if (fd != kInvalidSocket && connected) {
        close_all(running);
        return fd;
      }
      if (fd != kInvalidSocket) {
        running.push_back({fd, next});
        next_start = now + kAttemptDelay;
      }
      ++next;
      continue;
    }
    if (running.empty()) break;  // every address has failed

    std::vector<platform::PollEntry> fds;
    for (const Attempt& a : running) fds.push_back({a.fd, POLLOUT, 0});
    // Wakes for the next start only while addresses remain; after the last one, just an answer,
    // the deadline or the abandon check ends the wait.
    auto until = next < addresses.size() ? std::min(next_start, deadline) : deadline;
    if (abandoned) until = std::min(until, Clock::now() + ABANDON_CHECK);
    const int r = platform::poll_sockets(fds.data(), fds.size(), poll_timeout_ms(until));
    // An interrupted poll falls through: `revents` was set to 0 above, so the loop below finds
    // nothing and the wait is worked out afresh.
    if (r < 0 && !platform::is_interrupted(platform::last_socket_error())) {
      error = platform::last_socket_error();
      close_all(running);
      return kInvalidSocket;
    }
    // `fds` and `running` share indexes. Going backwards keeps them aligned, because erasing entry
    // 2 moves neither 0 nor 1.
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (!fds[i].revents) continue;
      // A failed connect wakes the poll too, so readiness alone does not mean connected; the
      // socket's pending error decides.
      const int so_error = platform::pending_error(fds[i].fd);
      if (so_error == 0) {
        const socket_t fd = running[i].fd;
        // The winner leaves the list first, or close_all would close it as well.
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        close_all(running);
        return fd;
      }
      errors[running[i].index] = so_error;
      platform::close_socket(running[i].fd);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      // A failure frees its slot: the next address need not wait out the delay.
      next_start = Clock::now();
    }
  }

  // Must be read before close_all empties `running`. If one address refuses and another stays
  // silent until the deadline, the result is a time-out; if both refuse, it is the first one's
  // error.
  const bool waited_out = !running.empty() || next < addresses.size();
  close_all(running);
  error = waited_out ? platform::timed_out_error()
                     : (errors.empty() ? platform::connection_refused_error() : errors.front());
  return kInvalidSocket;
}

}  // namespace detail

platform::socket_t tcp_connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                               const std::function<bool()>& abandoned) {
  platform::init_sockets();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
#ifdef EAI_SYSTEM
    const std::string why = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
#else
    const std::string why = platform::socket_error_text(rc);
#endif
    throw NetError("Could not resolve the server name \"" + host + "\": " + why);
  }
  // Frees the list on every exit, including a throw; the addresses are copied out of it below.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, ::freeaddrinfo);
  std::vector<detail::SocketAddress> addresses;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    detail::SocketAddress a;
    std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    addresses.push_back(a);
  }

  int err = platform::connection_refused_error();
  const platform::socket_t fd =
      detail::connect_first_to_answer(detail::interleave_families(std::move(addresses)), deadline, err, abandoned);
  if (fd != platform::kInvalidSocket) return fd;
  // An abandoned race also reports the time-out error, so this is asked before that code is put
  // into words.
  if (abandoned && abandoned()) throw NetError(ABANDONED_TEXT);
  const std::string why = err == platform::timed_out_error() ? "timed out" : platform::socket_error_text(err);
  throw NetError("Could not connect to " + host + ":" + std::to_string(port) + ": " + why);
}

}  // namespace zelvo::net
