/*
 * Implements the same functions twice, over Winsock and over the POSIX calls. A failed call leaves
 * its cause in the thread's error slot, so a caller reads last_socket_error() before making
 * another call and hands the number to the predicates. Sockets from open_stream_socket start
 * non-blocking: a connect on one normally reports itself as pending, poll_sockets then waits for
 * it and pending_error gives the outcome. The ends from make_socket_pair block until
 * set_nonblocking is called on them.
 */
#include "platform/socket.h"

#include <climits>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <mswsock.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zelvo::platform {

#ifdef _WIN32

void init_sockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

int last_socket_error() { return WSAGetLastError(); }

std::string socket_error_text(int error) {
  char* text = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the text and store its address through the cast
  // pointer, hence LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, since no
  // arguments are passed for them.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                 reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n && text ? std::string(text, n) : "socket error " + std::to_string(error);
  if (text) LocalFree(text);
  // System messages end in a full stop and a line break, which would break up a longer message
  // built around this text.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

bool is_would_block(int error) { return error == WSAEWOULDBLOCK; }
bool is_interrupted(int error) { return error == WSAEINTR; }
bool is_connect_pending(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }
int timed_out_error() { return WSAETIMEDOUT; }
int connection_refused_error() { return WSAECONNREFUSED; }
bool is_connection_reset(int error) { return error == WSAECONNRESET; }

socket_t open_stream_socket(int family) {
  init_sockets();
  socket_t s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return s;
  if (!set_nonblocking(s)) {
    // closesocket may overwrite the thread's error, so the cause is kept and put back for
    // last_socket_error().
    const int error = WSAGetLastError();
    closesocket(s);
    WSASetLastError(error);
    return INVALID_SOCKET;
  }
  return s;
}

bool set_nonblocking(socket_t s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

int pending_error(socket_t s) {
  int error = 0;
  int len = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0) return WSAGetLastError();
  return error;
}

void close_socket(socket_t s) { closesocket(s); }
void shutdown_socket(socket_t s) { shutdown(s, SD_BOTH); }
void shutdown_sending(socket_t s) { shutdown(s, SD_SEND); }

long send_some(socket_t s, const char* data, std::size_t len) {
  // Winsock takes an int length. A longer buffer is cut to INT_MAX for this call, so the caller
  // must go on from the returned count, as after any partial send.
  return send(s, data, static_cast<int>(len > INT_MAX ? INT_MAX : len), 0);
}

long recv_some(socket_t s, char* data, std::size_t len) {
  return recv(s, data, static_cast<int>(len > INT_MAX ? INT_MAX : len), 0);
}

int poll_sockets(PollEntry* entries, std::size_t count, int timeout_ms) {
  return WSAPoll(entries, static_cast<ULONG>(count), timeout_ms);
}

bool make_socket_pair(socket_t out[2]) {
  init_sockets();
  out[0] = out[1] = INVALID_SOCKET;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  // The port in addr is still 0, so bind picks a free one and getsockname writes it back into addr
  // for the connect below.
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && listen(listener, 1) == 0;
  if (ok) {
    out[0] = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // This blocking connect returns before accept is called, because the system completes the
    // handshake into the listener's backlog; one thread can therefore make both ends.
    ok = out[0] != INVALID_SOCKET && connect(out[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  if (ok) {
    out[1] = accept(listener, nullptr, nullptr);
    ok = out[1] != INVALID_SOCKET;
  }
  closesocket(listener);
  if (!ok) {
    if (out[0] != INVALID_SOCKET) closesocket(out[0]);
    if (out[1] != INVALID_SOCKET) closesocket(out[1]);
    out[0] = out[1] = INVALID_SOCKET;
  }
  return ok;
}

#else

void init_sockets() {}

int last_socket_error() { return errno; }
std::string socket_error_text(int error) { return std::strerror(error); }
bool is_would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool is_interrupted(int error) { return error == EINTR; }
// An interrupted connect carries on in the background, so EINTR counts as pending: the caller
// waits for the outcome instead of calling connect again.
bool is_connect_pending(int error) { return error == EINPROGRESS || error == EINTR; }
int timed_out_error() { return ETIMEDOUT; }
int connection_refused_error() { return ECONNREFUSED; }
bool is_connection_reset(int error) { return error == ECONNRESET; }

socket_t open_stream_socket(int family) {
  // Both flags are set as the socket is created, leaving no moment in which another thread's fork
  // and exec could pass the descriptor on.
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
}

bool set_nonblocking(socket_t s) {
  const int flags = ::fcntl(s, F_GETFL);
  return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) >= 0;
}

int pending_error(socket_t s) {
  int error = 0;
  socklen_t len = sizeof error;
  // Reading SO_ERROR also clears it, so a second call returns 0; keep the first result.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) < 0) return errno;
  return error;
}

void close_socket(socket_t s) { ::close(s); }
void shutdown_socket(socket_t s) { ::shutdown(s, SHUT_RDWR); }
void shutdown_sending(socket_t s) { ::shutdown(s, SHUT_WR); }

long send_some(socket_t s, const char* data, std::size_t len) { return ::send(s, data, len, MSG_NOSIGNAL); }
long recv_some(socket_t s, char* data, std::size_t len) { return ::recv(s, data, len, 0); }

int poll_sockets(PollEntry* entries, std::size_t count, int timeout_ms) {
  return ::poll(entries, count, timeout_ms);
}

bool make_socket_pair(socket_t out[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) == 0; }

#endif

}  // namespace zelvo::platform
