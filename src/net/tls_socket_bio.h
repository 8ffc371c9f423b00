#pragma once
// A BIO over a non-blocking socket that never raises SIGPIPE, so a peer
// that has gone away gives an error instead of ending the process.
#include <openssl/bio.h>

#include <chrono>
#include <string>

#include "platform/socket.h"

namespace zelvo::net::detail {

// A new BIO on fd; it does not close fd.
BIO* make_socket_bio(platform::socket_t fd);

// Sets O_NONBLOCK on fd; throws NetError on failure.
void set_nonblocking(platform::socket_t fd);

// Waits until fd is ready for events (POLLIN/POLLOUT) or deadline passes.
// Returns false on time-out. A deadline of time_point::max() waits forever.
bool wait_ready(platform::socket_t fd, short events, std::chrono::steady_clock::time_point deadline);

// The last OpenSSL error of this thread as text, or fallback when there is none.
std::string openssl_error_text(const char* fallback);

}  // namespace zelvo::net::detail
