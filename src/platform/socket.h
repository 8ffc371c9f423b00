#pragma once
// Sockets behind one small interface, so the connection code reads the same
// on both systems: BSD sockets on POSIX, Winsock on Windows. Error numbers
// are errno values on POSIX and WSA codes on Windows; compare them only
// through the predicates below.
#include <cstddef>
#include <string>
#include <type_traits>

#include "platform/socket_handle.h"

#ifdef _WIN32
// Not WIN32_LEAN_AND_MEAN: this header may come before wx's windows.h.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace zelvo::platform {

#ifdef _WIN32
static_assert(std::is_same_v<socket_t, SOCKET>);
using PollEntry = WSAPOLLFD;
#else
using PollEntry = pollfd;
#endif

// Starts the socket library once per process (WSAStartup); nothing on POSIX.
// Every function here that creates a socket or resolves a name calls it.
void init_sockets();

// The error of the last failed socket call on this thread.
int last_socket_error();
std::string socket_error_text(int error);
bool is_would_block(int error);   // non-blocking call found nothing to do
bool is_interrupted(int error);   // a signal interrupted the call: retry
bool is_connect_pending(int error);  // non-blocking connect still under way
int timed_out_error();            // ETIMEDOUT or WSAETIMEDOUT
int connection_refused_error();   // ECONNREFUSED or WSAECONNREFUSED
bool is_connection_reset(int error);  // the peer reset the connection

// A new non-blocking stream socket that child processes do not inherit, or
// kInvalidSocket with last_socket_error() set.
socket_t open_stream_socket(int family);
// Makes s non-blocking; false with last_socket_error() set on failure.
bool set_nonblocking(socket_t s);
// The pending error of s (SO_ERROR), e.g. the outcome of a connect.
int pending_error(socket_t s);
void close_socket(socket_t s);
// Both directions: wakes any thread waiting on s.
void shutdown_socket(socket_t s);
// Sending only: the peer reads end of stream, replies still arrive.
void shutdown_sending(socket_t s);

// send() that never raises SIGPIPE when the peer has gone; -1 on error.
long send_some(socket_t s, const char* data, std::size_t len);
// recv(); 0 at end of stream, -1 on error.
long recv_some(socket_t s, char* data, std::size_t len);

// poll() / WSAPoll(); timeout_ms < 0 waits forever.
int poll_sockets(PollEntry* entries, std::size_t count, int timeout_ms);

// A connected pair of stream sockets (socketpair on POSIX, a loopback TCP
// pair on Windows, which has no socketpair). Blocking. False on failure.
bool make_socket_pair(socket_t out[2]);

}  // namespace zelvo::platform
