/*
 * Runs real sockets on the loopback addresses for network tests: a server with optional TLS, a
 * listener that leaves clients waiting, and helpers that pick or hold ports. The server accepts on
 * its own thread and serves one connection at a time, handing each to the test's handler. What it
 * sees (lines, server names, peer ports) is recorded under a mutex, so the test thread can read it
 * meanwhile. Stopping sets a flag, wakes the blocked calls, joins the thread and then closes the
 * listening sockets.
 */
#include "tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "portable.h"

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

namespace zelvo::test {

// Tries the text as IPv4 and then as IPv6. The length is set to match the family found, since bind
// and connect take it along with the address. Host names such as "localhost" throw.
LoopbackAddress make_loopback_address(const std::string& address, std::uint16_t port) {
  LoopbackAddress a;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    a.length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    a.length = sizeof *v6;
  } else {
    throw std::runtime_error("test server: not an address: " + address);
  }
  return a;
}

namespace {

using platform::kInvalidSocket;
using platform::socket_t;

#ifdef _WIN32
constexpr int kCloexec = 0;  // Winsock handles are not inherited unless asked
constexpr int kShutBoth = SD_BOTH;
constexpr int kAddressInUse = WSAEADDRINUSE;
#else
constexpr int kCloexec = SOCK_CLOEXEC;
constexpr int kShutBoth = SHUT_RDWR;
constexpr int kAddressInUse = EADDRINUSE;
#endif

std::uint16_t port_of(const sockaddr_storage& s) {
  return ntohs(s.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(s).sin6_port
                                       : reinterpret_cast<const sockaddr_in&>(s).sin_port);
}

// A socket bound to address:port, or kInvalidSocket with the socket error set.
socket_t bind_to(const std::string& address, std::uint16_t port, bool reuse) {
  // Winsock needs starting before any socket is made, so the function that makes them does it.
  platform::init_sockets();
  const LoopbackAddress a = make_loopback_address(address, port);
  const socket_t fd = ::socket(a.storage.ss_family, SOCK_STREAM | kCloexec, 0);
  if (fd == kInvalidSocket) return kInvalidSocket;
  const int one = 1;
  const auto* opt = reinterpret_cast<const char*>(&one);
#ifdef _WIN32
  // SO_REUSEADDR on Windows lets a second socket take a port in use; the
  // port held on the other address must stay held.
  (void)reuse;
  ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, opt, sizeof one);
#else
  // Lets the port be bound again soon after an earlier server on it has closed.
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, opt, sizeof one);
#endif
  // Keeps an IPv6 socket from also taking IPv4 traffic, so the two loopback addresses are bound
  // separately.
  if (a.storage.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, opt, sizeof one);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) < 0) {
    // Closing the socket may change the error, and callers look at it to tell a port in use from
    // other failures.
    const int saved = platform::last_socket_error();
    platform::close_socket(fd);
#ifdef _WIN32
    WSASetLastError(saved);
#else
    errno = saved;
#endif
    return kInvalidSocket;
  }
  return fd;
}

// Listens or throws. Port 0 lets the system choose, and bound receives the actual number in either
// case.
socket_t listen_on(const std::string& address, std::uint16_t port, std::uint16_t& bound, int backlog = 16) {
  const socket_t fd = bind_to(address, port, true);
  if (fd == kInvalidSocket || ::listen(fd, backlog) < 0) {
    // The error text is fetched before the socket is closed, which could replace the error.
    const std::string why = platform::socket_error_text(platform::last_socket_error());
    if (fd != kInvalidSocket) platform::close_socket(fd);
    throw std::runtime_error("cannot listen on " + address + " port " + std::to_string(port) + ": " + why);
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = port_of(addr);
  return fd;
}

// True for printable ASCII, newline, carriage return and tab. 'G' (0x47) passes; 0x16, the first
// byte of a TLS handshake, does not.
bool texty(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::uint16_t unused_port() {
  // Bound without listening and never released: connects are refused, and no
  // other test running beside this process can take the port meanwhile (a
  // port bound and released would be free for anyone). One per process.
  static const std::uint16_t port = [] {
    // The descriptor is deliberately left open when the lambda returns; that is what holds the
    // port. If binding throws, the static stays unset and the next call tries again.
    const socket_t fd = bind_to("127.0.0.1", 0, false);
    if (fd == kInvalidSocket) {
      throw std::runtime_error("cannot bind a port on 127.0.0.1: " +
                               platform::socket_error_text(platform::last_socket_error()));
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return port_of(addr);
  }();
  return port;
}

// Nothing holds the port after the return, so another process may take it before the caller does.
std::uint16_t free_port() {
  std::uint16_t port = 0;
  platform::close_socket(listen_on("127.0.0.1", 0, port));
  return port;
}

// Holds the port without listening. On Linux, another socket that also sets SO_REUSEADDR, as
// listen_on does, can still bind and listen on it while this one is held.
ReservedPort::ReservedPort() {
#ifdef _WIN32
  // Every bind on Windows is exclusive here, so a held socket would keep the later server out. The
  // number is picked and released instead.
  port_ = free_port();
#else
  fd_ = bind_to("127.0.0.1", 0, true);
  if (fd_ == kInvalidSocket) {
    throw std::runtime_error("cannot bind a port on 127.0.0.1: " +
                             platform::socket_error_text(platform::last_socket_error()));
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = port_of(addr);
#endif
}

ReservedPort::~ReservedPort() {
  if (fd_ != kInvalidSocket) platform::close_socket(fd_);
}

bool localhost_resolves_to(const std::string& address) {
  platform::init_sockets();
  addrinfo hints{};
  // Asking for one socket type avoids getting the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo("localhost", nullptr, &hints, &list) != 0) return false;
  const LoopbackAddress wanted = make_loopback_address(address, 0);
  bool found = false;
  for (const addrinfo* ai = list; ai && !found; ai = ai->ai_next) {
    // The family is compared first because the casts below depend on it.
    if (ai->ai_family != wanted.storage.ss_family) continue;
    if (ai->ai_family == AF_INET)
      found = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr ==
              reinterpret_cast<const sockaddr_in*>(&wanted.storage)->sin_addr.s_addr;
    else
      found = std::memcmp(&reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr,
                          &reinterpret_cast<const sockaddr_in6*>(&wanted.storage)->sin6_addr, 16) == 0;
  }
  ::freeaddrinfo(list);
  return found;
}

// Never accepts. The system completes the one queued connection by itself, and with the queue full
// a further client on Linux is left waiting for its connect.
SilentListener::SilentListener(const std::string& address, std::uint16_t port) {
  // A backlog of 0 still queues one connection; that one fills the queue.
  listen_fd_ = listen_on(address, port, port_, 0);
  // Uses port_, the number actually bound, because port may be 0.
  const LoopbackAddress a = make_loopback_address(address, port_);
  queued_fd_ = ::socket(a.storage.ss_family, SOCK_STREAM | kCloexec, 0);
  if (queued_fd_ == kInvalidSocket || ::connect(queued_fd_, reinterpret_cast<const sockaddr*>(&a.storage), a.length) < 0) {
    // A constructor that throws gets no destructor call, so the sockets are closed here.
    release();
    throw std::runtime_error("silent listener: cannot fill the queue on " + address);
  }
  // A listener turns readable once a connection is queued. Waiting for that ensures the queue is
  // full before a test connects.
  platform::PollEntry p{listen_fd_, POLLIN, 0};
  if (platform::poll_sockets(&p, 1, 10000) != 1) {
    release();
    throw std::runtime_error("silent listener: the queued connection did not arrive");
  }
}

SilentListener::~SilentListener() { release(); }

void SilentListener::release() {
  if (queued_fd_ != kInvalidSocket) platform::close_socket(queued_fd_);
  if (listen_fd_ != kInvalidSocket) platform::close_socket(listen_fd_);
  // Marks both as closed, so a second call does nothing.
  queued_fd_ = listen_fd_ = kInvalidSocket;
}

// Returns the number of bytes read, or 0 for both end of stream and error; read_line treats the
// two alike.
long ServerConn::recv_some(char* buf, std::size_t cap) {
  if (ssl_) {
    const int n = SSL_read(ssl_, buf, static_cast<int>(cap));
    return n > 0 ? n : 0;
  }
  for (;;) {
    const long n = platform::recv_some(fd_, buf, cap);
    if (n < 0 && platform::is_interrupted(platform::last_socket_error())) continue;
    return n > 0 ? n : 0;
  }
}

// Takes one line out of buffer_, reading more as needed, and records it for lines(). The newline
// is dropped but a carriage return stays: "a\r\nbc" gives "a\r" and leaves "bc". Text without a
// final newline is neither returned nor recorded at end of stream.
bool ServerConn::read_line(std::string& line) {
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line.assign(buffer_, 0, nl);
      buffer_.erase(0, nl + 1);
      // The test thread may be copying lines_ at this moment.
      std::lock_guard<std::mutex> lock(server_.mutex_);
      server_.lines_.push_back(line);
      return true;
    }
    if (eof_) return false;
    char chunk[64 * 1024];
    const long n = recv_some(chunk, sizeof chunk);
    if (n <= 0)
      eof_ = true;
    else
      buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> ServerConn::read_all_lines() {
  std::vector<std::string> out;
  std::string line;
  while (read_line(line)) out.push_back(line);
  return out;
}

// Loops because one call may send just part of the data. An error or a closed connection throws,
// which serve() catches unless the handler does so first.
void ServerConn::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    long n;
    if (ssl_) {
      n = SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
    } else {
      n = platform::send_some(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && platform::is_interrupted(platform::last_socket_error())) continue;
    }
    if (n <= 0) throw std::runtime_error("test server: write failed");
    done += static_cast<std::size_t>(n);
  }
}

void ServerConn::close() {
  // Sends the TLS closing message, so it must come before the socket is shut down.
  if (ssl_) SSL_shutdown(ssl_);
  ::shutdown(fd_, kShutBoth);
  // Stops further reads from the socket, though complete lines already in buffer_ can still be
  // read. The descriptor stays open until run() closes it.
  eof_ = true;
}

// Loads the certificate, takes the port and starts the thread last, so clients can connect as soon
// as the constructor returns.
LoopbackServer::LoopbackServer(LoopbackServerOptions options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  if (options_.tls) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, utf8(options_.tls->cert).c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, utf8(options_.tls->key).c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(ctx_);
      throw std::runtime_error("test server: cannot load the certificate");
    }
  }
  try {
    const std::string other = options_.address == "::1" ? "127.0.0.1" : "::1";
    // With port 0, the same number is also held on the other loopback address, without listening.
    // A client that resolves localhost to that address is then refused instead of reaching some
    // unrelated server.
    for (int pick = 0;; ++pick) {
      listen_fd_ = listen_on(options_.address, options_.port, port_);
      // A port fixed by the caller is used as it is, with nothing held on the other address.
      if (options_.port != 0) break;
      held_fd_ = bind_to(other, port_, false);
      // A machine without the other loopback address has nothing to hold.
      if (held_fd_ != kInvalidSocket || platform::last_socket_error() != kAddressInUse) break;
      // The number was taken on the other address, so this one is given up and a new one drawn.
      // The member is reset in the same step, so it does not keep a closed descriptor.
      platform::close_socket(std::exchange(listen_fd_, kInvalidSocket));
      // Picks run from 0 to 20, so the 21st clash gives up.
      if (pick == 20) throw std::runtime_error("test server: no port free on both loopback addresses");
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the context is freed here.
    SSL_CTX_free(ctx_);
    throw;
  }
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  // The thread uses ctx_ for handshakes, so it must have ended before the context is freed.
  stop();
  SSL_CTX_free(ctx_);
}

// May be called again, as the destructor does: the flag guards the wake-up, joinable() the join,
// and the reset descriptors the closing.
void LoopbackServer::stop() {
  if (!stopping_.exchange(true)) {
    ::shutdown(listen_fd_, kShutBoth);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // run() clears current_fd_ under this lock before closing the socket, so the descriptor used
      // here is still open. Shutting it down ends a read that the handler is blocked in.
      if (current_fd_ != kInvalidSocket) ::shutdown(current_fd_, kShutBoth);
    }
#ifdef _WIN32
    // Shutting a listener down does not wake a blocked accept() on Windows;
    // a connection does, and run() drops it once it sees stopping_.
    const LoopbackAddress self = make_loopback_address(options_.address, port_);
    const socket_t wake = ::socket(self.storage.ss_family, SOCK_STREAM, 0);
    if (wake != kInvalidSocket) {
      ::connect(wake, reinterpret_cast<const sockaddr*>(&self.storage), self.length);
      platform::close_socket(wake);
    }
#endif
  }
  // The join comes before the closing below. A listener closed earlier could have its number
  // reused while run() still accepts on it.
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ != kInvalidSocket) {
    platform::close_socket(listen_fd_);
    listen_fd_ = kInvalidSocket;
  }
  if (held_fd_ != kInvalidSocket) {
    platform::close_socket(held_fd_);
    held_fd_ = kInvalidSocket;
  }
}

std::vector<std::string> LoopbackServer::sni() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sni_;
}

std::vector<std::string> LoopbackServer::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

// Returns how many connections were accepted before a probe made now. Connections are accepted in
// order, so once the probe shows up, those queued ahead of it have been counted: after three
// clients it sits at index 3 and the result is 3. The probe itself also enters the server's
// connection count.
int LoopbackServer::settle() {
  const LoopbackAddress server = make_loopback_address(options_.address, port_);
  const socket_t fd = ::socket(server.storage.ss_family, SOCK_STREAM | kCloexec, 0);
  if (fd == kInvalidSocket || ::connect(fd, reinterpret_cast<const sockaddr*>(&server.storage), server.length) < 0)
    throw std::runtime_error("test server: probe connect failed");
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The probe's local port is what the server records as its peer port, which identifies it in the
  // list.
  const std::uint16_t probe = port_of(addr);
  ::shutdown(fd, kShutBoth);  // the server sees end of stream at once
  platform::close_socket(fd);
  int before = -1;
  wait_until([&] {
    std::lock_guard<std::mutex> lock(mutex_);
    // Goes through the whole list and keeps the last match, since an earlier client may have used
    // the same port number.
    for (std::size_t i = 0; i < peer_ports_.size(); ++i)
      if (peer_ports_[i] == probe) before = static_cast<int>(i);
    return before >= 0;
  });
  if (before < 0) throw std::runtime_error("test server: probe not accepted");
  return before;
}

bool LoopbackServer::wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    // Checks once more at the deadline, so a condition that has just come true still counts.
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling interval, not synchronisation
  }
  return true;
}

void LoopbackServer::run() {
  // OpenSSL writes to the socket with write(): a client that has gone away
  // must not end the test run with SIGPIPE. The signal is directed at this
  // thread, so blocking it here is enough.
#ifndef _WIN32
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
#endif
  while (!stopping_) {
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
#ifdef _WIN32
    const socket_t fd = ::accept(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len);
    if (fd == kInvalidSocket) {
      const int error = platform::last_socket_error();
      // These concern an interrupted call or a client that left early, so the listener goes on.
      // Other errors end the thread.
      if (error == WSAEINTR || error == WSAECONNRESET) continue;
      return;
    }
    if (stopping_) {  // the wake-up connection of stop()
      platform::close_socket(fd);
      return;
    }
#else
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
    if (fd < 0) {
      // An interrupted call or a client that gave up does not end the server. After stop() shuts
      // the listener down, accept4 fails with another error and the thread returns.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
#endif
    ++connections_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current_fd_ = fd;
      // Recorded before serving, so settle() can find its probe without waiting for the handler.
      peer_ports_.push_back(port_of(peer));
      // Covers a stop() that took the lock before current_fd_ was set and so had no connection to
      // shut down.
      if (stopping_) ::shutdown(fd, kShutBoth);
    }
    serve(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Cleared before the close, so stop() cannot shut down a descriptor number that has been
      // reused.
      current_fd_ = kInvalidSocket;
    }
    platform::close_socket(fd);
  }
}

// Runs the handler on one connection, after the TLS handshake if there is a context. A failed
// handshake or a rejected first byte returns early and is not counted in handled_.
void LoopbackServer::serve(socket_t fd) {
  SSL* ssl = nullptr;
  if (ctx_) {
    ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, static_cast<int>(fd));
    if (SSL_accept(ssl) != 1) {
      // Errors from a failed handshake would otherwise stay in this thread's queue and confuse the
      // next connection's calls.
      ERR_clear_error();
      SSL_free(ssl);
      return;
    }
    ++handshakes_;
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    // The lock ends with this block. It must be free before the handler runs, because read_line
    // takes the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    // A client that sends no server name is recorded as "", so each completed handshake adds one
    // entry.
    sni_.push_back(name ? name : "");
  } else if (options_.close_on_binary) {
    unsigned char first = 0;
    long n;
    do {
      // Peeking leaves the byte in the socket, so the handler still reads the full input.
      n = ::recv(fd, reinterpret_cast<char*>(&first), 1, MSG_PEEK);
    } while (n < 0 && platform::is_interrupted(platform::last_socket_error()));
    // Drops a client that opens with binary data, such as a TLS handshake sent to a plain server.
    // End of stream or an error goes on to the handler, whose first read reports it.
    if (n == 1 && !texty(first)) return;
  }
  ServerConn conn(*this, fd, ssl);
  try {
    handler_(conn);
  } catch (const std::exception&) {
    // The client went away mid-write; the test looks at what was recorded.
  }
  // Counted after the handler has finished, also when it ended with a standard exception.
  ++handled_;
  if (ssl) SSL_free(ssl);
}

}  // namespace zelvo::test
