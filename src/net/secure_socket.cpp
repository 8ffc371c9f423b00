#include "net/secure_socket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/tls_socket_bio.h"

namespace zelvo::net {

namespace {

using Clock = std::chrono::steady_clock;

struct FdGuard {
  int fd = -1;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

std::string where(const std::string& host, std::uint16_t port) { return host + ":" + std::to_string(port); }

// One non-blocking connect attempt; returns the socket or -1 with err set.
int try_connect(const addrinfo* ai, Clock::time_point deadline, int& err) {
  const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  FdGuard guard{fd};
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return guard.release();
  if (errno != EINPROGRESS && errno != EINTR) {
    err = errno;
    return -1;
  }
  if (!detail::wait_ready(fd, POLLOUT, deadline)) {
    err = ETIMEDOUT;
    return -1;
  }
  int so_error = 0;
  socklen_t len = sizeof so_error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) < 0) so_error = errno;
  if (so_error != 0) {
    err = so_error;
    return -1;
  }
  return guard.release();
}

// TCP connection to host:port, trying every address the name resolves to.
int tcp_connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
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
  const auto deadline = Clock::now() + timeout;
  int err = ECONNREFUSED;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    const int fd = try_connect(ai, deadline, err);
    if (fd >= 0) return fd;
    if (err == ETIMEDOUT && Clock::now() >= deadline) break;
  }
  const std::string why = err == ETIMEDOUT ? "timed out" : std::strerror(err);
  throw NetError("Could not connect to " + where(host, port) + ": " + why);
}

bool is_ip_literal(const std::string& host) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

CtxPtr make_client_context(const std::string& cafile) {
  CtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) throw NetError(detail::openssl_error_text("Could not set up TLS"));
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // A peer that drops the connection without close_notify ends the stream
  // like a TCP close; renegotiation stays off so a write never has to read.
  SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Strict X.509 checks; a trust anchor may end the chain even when it is an
  // intermediate rather than a self-signed root.
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT | X509_V_FLAG_PARTIAL_CHAIN);

  std::error_code ec;
  if (!cafile.empty() && std::filesystem::exists(cafile, ec)) {
    if (SSL_CTX_load_verify_locations(ctx.get(), cafile.c_str(), nullptr) != 1)
      throw NetError("Could not load the CA file " + cafile + ": " +
                     detail::openssl_error_text("unreadable certificates"));
  } else if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
    throw NetError("Could not load the system trust store: " + detail::openssl_error_text("unknown error"));
  }
  return ctx;
}

enum class Handshake { ok, verify_failed, failed };

// Runs the client handshake on fd within the deadline.
Handshake handshake(SSL* ssl, int fd, Clock::time_point deadline, std::string& error) {
  for (;;) {
    ERR_clear_error();
    const int r = SSL_connect(ssl);
    if (r == 1) return Handshake::ok;
    const int err = SSL_get_error(ssl, r);
    const int saved_errno = errno;
    short want = 0;
    if (err == SSL_ERROR_WANT_READ) want = POLLIN;
    if (err == SSL_ERROR_WANT_WRITE) want = POLLOUT;
    if (want) {
      if (!detail::wait_ready(fd, want, deadline)) {
        error = "the TLS handshake timed out";
        return Handshake::failed;
      }
      continue;
    }
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      error = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
      return Handshake::verify_failed;
    }
    if (err == SSL_ERROR_SYSCALL)
      error = saved_errno ? std::strerror(saved_errno) : "the server closed the connection during the TLS handshake";
    else
      error = detail::openssl_error_text("the TLS handshake failed");
    ERR_clear_error();
    return Handshake::failed;
  }
}

}  // namespace

std::string tls_host_key(const std::string& host, std::uint16_t port) {
  std::string h = host;
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return where(h, port);
}

bool InMemoryTlsHostMemory::known(const std::string& host, std::uint16_t port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_.count(tls_host_key(host, port)) > 0;
}

void InMemoryTlsHostMemory::remember(const std::string& host, std::uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.insert(tls_host_key(host, port));
}

JsonTlsHostMemory::JsonTlsHostMemory(nlohmann::json& record, std::function<void()> save)
    : record_(record), save_(std::move(save)) {}

bool JsonTlsHostMemory::known(const std::string& host, std::uint16_t port) const {
  if (!record_.is_object()) return false;
  const auto it = record_.find("tls_hosts");
  if (it == record_.end() || !it->is_array()) return false;
  const std::string key = tls_host_key(host, port);
  return std::any_of(it->begin(), it->end(), [&](const nlohmann::json& v) { return v.is_string() && v == key; });
}

void JsonTlsHostMemory::remember(const std::string& host, std::uint16_t port) {
  if (known(host, port) || !record_.is_object()) return;
  auto& list = record_["tls_hosts"];
  if (!list.is_array()) list = nlohmann::json::array();
  list.push_back(tls_host_key(host, port));
  if (save_) save_();
}

std::string downgrade_refused_text(const std::string& host, std::uint16_t port) {
  return "The server at " + where(host, port) +
         " used encryption before, but the secure connection could not be set up this time; "
         "not connecting without encryption";
}

std::shared_ptr<Connection> create_secure_socket(const ServerEndpoint& server, TlsHostMemory* memory,
                                                 const ConnectOptions& options) {
  CtxPtr ctx = make_client_context(server.cafile);
  FdGuard fd{tcp_connect(server.host, server.port, options.timeout)};

  SslPtr ssl(SSL_new(ctx.get()));
  if (!ssl) throw NetError(detail::openssl_error_text("Could not set up TLS"));
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
  if (is_ip_literal(server.host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, server.host.c_str()) != 1)
      throw NetError("Could not set up TLS for " + server.host);
  } else {
    // Server name indication and the name the certificate must carry.
    if (SSL_set_tlsext_host_name(ssl.get(), server.host.c_str()) != 1 ||
        SSL_set1_host(ssl.get(), server.host.c_str()) != 1)
      throw NetError("Could not set up TLS for " + server.host);
  }
  BIO* bio = detail::make_socket_bio(fd.fd);
  SSL_set_bio(ssl.get(), bio, bio);

  std::string error;
  switch (handshake(ssl.get(), fd.fd, Clock::now() + options.timeout, error)) {
    case Handshake::ok:
      if (memory) memory->remember(server.host, server.port);
      return Connection::from_tls(fd.release(), ssl.release());
    case Handshake::verify_failed:
      throw NetError(error);
    case Handshake::failed:
      break;
  }
  ssl.reset();
  ::close(fd.release());
  if (memory && memory->known(server.host, server.port))
    throw NetError(downgrade_refused_text(server.host, server.port) + " (" + error + ")");
  // The server cannot speak TLS at all: talk to it in plain TCP.
  return Connection::from_fd(tcp_connect(server.host, server.port, options.timeout));
}

}  // namespace zelvo::net
