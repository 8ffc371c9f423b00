#pragma once
// The TCP part of reaching the server. A host name may resolve to several
// addresses (localhost: ::1 and 127.0.0.1), and one of them may never answer
// (a firewall that drops, a listener whose queue is full). So the addresses
// race, Happy Eyeballs style (RFC 8305): the next address starts when the
// previous one has failed or has not answered within a short delay, earlier
// attempts keep running, the first to connect wins, and the whole race has
// one time limit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace zelvo::net {

// A connected, non-blocking TCP socket to host:port. Throws NetError
// ("Could not resolve the server name ...", "Could not connect to host:port:
// ...") when the name does not resolve or no address connects in time.
// `abandoned`, when set, is asked while the attempts wait (see
// ConnectOptions::abandoned).
platform::socket_t tcp_connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                               const std::function<bool()>& abandoned = {});

namespace detail {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// How long an attempt may stay unanswered before the next address starts
// beside it (RFC 8305's recommended Connection Attempt Delay).
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// Resolution order changed so that the address families alternate, starting
// with the family of the first address (RFC 8305 section 4).
std::vector<SocketAddress> interleave_families(std::vector<SocketAddress> addresses);

// Races connections to `addresses`, tried in the order given. Returns the
// first socket that connects; on failure returns platform::kInvalidSocket
// and sets `error`: platform::timed_out_error() when an attempt was still
// waiting at the deadline (that wait is what the user sat through), else the
// socket error of the first address. `abandoned` (when set) is asked at
// least every ABANDON_CHECK; once it holds, the race ends as at the deadline.
platform::socket_t connect_first_to_answer(const std::vector<SocketAddress>& addresses,
                            std::chrono::steady_clock::time_point deadline, int& error,
                            const std::function<bool()>& abandoned = {});

}  // namespace detail
}  // namespace zelvo::net
