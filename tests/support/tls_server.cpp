#include "tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <csignal>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvo::test {

namespace {

int listen_on(std::uint16_t port, std::uint16_t& bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 16) < 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  return fd;
}

bool texty(unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::uint16_t unused_port() {
  std::uint16_t port = 0;
  ::close(listen_on(0, port));
  return port;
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
    listen_fd_ = listen_on(options_.port, port_);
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
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0)
    throw std::runtime_error("test server: probe connect failed");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t probe = ntohs(addr.sin_port);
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
    sockaddr_in peer{};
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
      peer_ports_.push_back(ntohs(peer.sin_port));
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
