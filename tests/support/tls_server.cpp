#include "tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <arpa/inet.h>
#include <csignal>
#include <pthread.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvo::test {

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

std::uint16_t port_of(const sockaddr_storage& s) {
  return ntohs(s.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(s).sin6_port
                                       : reinterpret_cast<const sockaddr_in&>(s).sin_port);
}

// A socket bound to address:port, or -1 with errno set.
int bind_to(const std::string& address, std::uint16_t port, bool reuse) {
  const LoopbackAddress a = make_loopback_address(address, port);
  const int fd = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (a.storage.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) < 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int listen_on(const std::string& address, std::uint16_t port, std::uint16_t& bound, int backlog = 16) {
  const int fd = bind_to(address, port, true);
  if (fd < 0 || ::listen(fd, backlog) < 0) {
    const std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on " + address + " port " + std::to_string(port) + ": " + why);
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = port_of(addr);
  return fd;
}

bool texty(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::uint16_t unused_port() {
  std::uint16_t port = 0;
  ::close(listen_on("127.0.0.1", 0, port));
  return port;
}

bool localhost_resolves_to(const std::string& address) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo("localhost", nullptr, &hints, &list) != 0) return false;
  const LoopbackAddress wanted = make_loopback_address(address, 0);
  bool found = false;
  for (const addrinfo* ai = list; ai && !found; ai = ai->ai_next) {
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

SilentListener::SilentListener(const std::string& address, std::uint16_t port) {
  // A backlog of 0 still queues one connection; that one fills the queue.
  listen_fd_ = listen_on(address, port, port_, 0);
  const LoopbackAddress a = make_loopback_address(address, port_);
  queued_fd_ = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (queued_fd_ < 0 || ::connect(queued_fd_, reinterpret_cast<const sockaddr*>(&a.storage), a.length) < 0) {
    release();
    throw std::runtime_error("silent listener: cannot fill the queue on " + address);
  }
  pollfd p{listen_fd_, POLLIN, 0};
  if (::poll(&p, 1, 10000) != 1) {
    release();
    throw std::runtime_error("silent listener: the queued connection did not arrive");
  }
}

SilentListener::~SilentListener() { release(); }

void SilentListener::release() {
  if (queued_fd_ >= 0) ::close(queued_fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  queued_fd_ = listen_fd_ = -1;
}

long ServerConn::recv_some(char* buf, std::size_t cap) {
  if (ssl_) {
    const int n = SSL_read(ssl_, buf, static_cast<int>(cap));
    return n > 0 ? n : 0;
  }
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, cap, 0);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? n : 0;
  }
}

bool ServerConn::read_line(std::string& line) {
  for (;;) {
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line.assign(buffer_, 0, nl);
      buffer_.erase(0, nl + 1);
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

void ServerConn::write(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    long n;
    if (ssl_) {
      n = SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
    } else {
      n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
    }
    if (n <= 0) throw std::runtime_error("test server: write failed");
    done += static_cast<std::size_t>(n);
  }
}

void ServerConn::close() {
  if (ssl_) SSL_shutdown(ssl_);
  ::shutdown(fd_, SHUT_RDWR);
  eof_ = true;
}

LoopbackServer::LoopbackServer(LoopbackServerOptions options, Handler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  if (options_.tls) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, options_.tls->cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, options_.tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(ctx_);
      throw std::runtime_error("test server: cannot load the certificate");
    }
  }
  try {
    const std::string other = options_.address == "::1" ? "127.0.0.1" : "::1";
    for (int pick = 0;; ++pick) {
      listen_fd_ = listen_on(options_.address, options_.port, port_);
      if (options_.port != 0) break;
      held_fd_ = bind_to(other, port_, false);
      // A machine without the other loopback address has nothing to hold.
      if (held_fd_ >= 0 || errno != EADDRINUSE) break;
      ::close(std::exchange(listen_fd_, -1));
      if (pick == 20) throw std::runtime_error("test server: no port free on both loopback addresses");
    }
  } catch (...) {
    SSL_CTX_free(ctx_);
    throw;
  }
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  stop();
  SSL_CTX_free(ctx_);
}

void LoopbackServer::stop() {
  if (!stopping_.exchange(true)) {
    ::shutdown(listen_fd_, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_fd_ >= 0) ::shutdown(current_fd_, SHUT_RDWR);
  }
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  if (held_fd_ >= 0) {
    ::close(held_fd_);
    held_fd_ = -1;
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

int LoopbackServer::settle() {
  const LoopbackAddress server = make_loopback_address(options_.address, port_);
  const int fd = ::socket(server.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&server.storage), server.length) < 0)
    throw std::runtime_error("test server: probe connect failed");
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t probe = port_of(addr);
  ::shutdown(fd, SHUT_RDWR);  // the server sees end of stream at once
  ::close(fd);
  int before = -1;
  wait_until([&] {
    std::lock_guard<std::mutex> lock(mutex_);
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
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  while (!stopping_) {
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ++connections_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current_fd_ = fd;
      peer_ports_.push_back(port_of(peer));
      if (stopping_) ::shutdown(fd, SHUT_RDWR);
    }
    serve(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current_fd_ = -1;
    }
    ::close(fd);
  }
}

void LoopbackServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (ctx_) {
    ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      ERR_clear_error();
      SSL_free(ssl);
      return;
    }
    ++handshakes_;
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard<std::mutex> lock(mutex_);
    sni_.push_back(name ? name : "");
  } else if (options_.close_on_binary) {
    unsigned char first = 0;
    ssize_t n;
    do {
      n = ::recv(fd, &first, 1, MSG_PEEK);
    } while (n < 0 && errno == EINTR);
    if (n == 1 && !texty(first)) return;
  }
  ServerConn conn(*this, fd, ssl);
  try {
    handler_(conn);
  } catch (const std::exception&) {
    // The client went away mid-write; the test looks at what was recorded.
  }
  ++handled_;
  if (ssl) SSL_free(ssl);
}

}  // namespace zelvo::test
