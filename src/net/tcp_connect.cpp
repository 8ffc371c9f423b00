#include "net/tcp_connect.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include "net/connection.h"

namespace zelvo::net {

namespace detail {

namespace {

using Clock = std::chrono::steady_clock;

struct Attempt {
  int fd;
  std::size_t index;  // into the address list, for the error of the first address
};

void close_all(std::vector<Attempt>& attempts) {
  for (const Attempt& a : attempts) ::close(a.fd);
  attempts.clear();
}

// Starts a non-blocking connect. Returns the socket (connected or in
// progress, `connected` tells which) or -1 with err set.
int start_attempt(const SocketAddress& address, bool& connected, int& err) {
  const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0;
  if (connected || errno == EINPROGRESS || errno == EINTR) return fd;
  err = errno;
  ::close(fd);
  return -1;
}

int poll_timeout_ms(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count() + 1;
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

std::vector<SocketAddress> interleave_families(std::vector<SocketAddress> addresses) {
  if (addresses.empty()) return addresses;
  const sa_family_t first = addresses.front().storage.ss_family;
  std::vector<SocketAddress> preferred, other;
  for (SocketAddress& a : addresses) (a.storage.ss_family == first ? preferred : other).push_back(a);
  std::vector<SocketAddress> out;
  out.reserve(addresses.size());
  for (std::size_t i = 0; i < std::max(preferred.size(), other.size()); ++i) {
    if (i < preferred.size()) out.push_back(preferred[i]);
    if (i < other.size()) out.push_back(other[i]);
  }
  return out;
}

int connect_first_to_answer(const std::vector<SocketAddress>& addresses, Clock::time_point deadline, int& error) {
  std::vector<int> errors(addresses.size(), 0);
  std::vector<Attempt> running;
  std::size_t next = 0;
  auto next_start = Clock::now();

  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    if (next < addresses.size() && (running.empty() || now >= next_start)) {
      bool connected = false;
      const int fd = start_attempt(addresses[next], connected, errors[next]);
      if (fd >= 0 && connected) {
        close_all(running);
        return fd;
      }
      if (fd >= 0) {
        running.push_back({fd, next});
        next_start = now + kAttemptDelay;
      }
      ++next;
      continue;
    }
    if (running.empty()) break;  // every address has failed

    std::vector<pollfd> fds;
    for (const Attempt& a : running) fds.push_back({a.fd, POLLOUT, 0});
    const auto until = next < addresses.size() ? std::min(next_start, deadline) : deadline;
    const int r = ::poll(fds.data(), fds.size(), poll_timeout_ms(until));
    if (r < 0 && errno != EINTR) {
      error = errno;
      close_all(running);
      return -1;
    }
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (!fds[i].revents) continue;
      int so_error = 0;
      socklen_t len = sizeof so_error;
      if (::getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &so_error, &len) < 0) so_error = errno;
      if (so_error == 0) {
        const int fd = running[i].fd;
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
        close_all(running);
        return fd;
      }
      errors[running[i].index] = so_error;
      ::close(running[i].fd);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      // A failure frees its slot: the next address need not wait out the delay.
      next_start = Clock::now();
    }
  }

  const bool waited_out = !running.empty() || next < addresses.size();
  close_all(running);
  error = waited_out ? ETIMEDOUT : (errors.empty() ? ECONNREFUSED : errors.front());
  return -1;
}

}  // namespace detail

int tcp_connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    const std::string why = rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
    throw NetError("Could not resolve the server name \"" + host + "\": " + why);
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, ::freeaddrinfo);
  std::vector<detail::SocketAddress> addresses;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    detail::SocketAddress a;
    std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    addresses.push_back(a);
  }

  int err = ECONNREFUSED;
  const int fd = detail::connect_first_to_answer(detail::interleave_families(std::move(addresses)), deadline, err);
  if (fd >= 0) return fd;
  const std::string why = err == ETIMEDOUT ? "timed out" : std::strerror(err);
  throw NetError("Could not connect to " + host + ":" + std::to_string(port) + ": " + why);
}

}  // namespace zelvo::net
