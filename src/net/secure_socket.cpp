/*
 * Opens the client's connection to a server: a verified TLS session if possible, else a plain TCP
 * one under strict conditions. create_secure_socket builds the TLS context first, so a CA file
 * that cannot be loaded fails before any network traffic, then connects and runs the handshake on
 * that socket. The handshake's outcome decides the rest: success records the host in the
 * TlsHostMemory, a bad certificate or an abandoned attempt throws, and another failure may lead to
 * a second, plain connect. That last step is refused when the memory knows the host or a CA file
 * is named. Guards own the socket and the TLS objects until a Connection takes them over.
 */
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

#include "net/tcp_connect.h"
#include "net/tls_socket_bio.h"
#include "platform/socket.h"
#include "platform/trust_store.h"

namespace zelvo::net {

namespace {

using Clock = std::chrono::steady_clock;

// Owns a socket until release() hands it on; a throw in between closes it. After release() the
// destructor does nothing, so the socket is not closed twice.
struct FdGuard {
  platform::socket_t fd = platform::kInvalidSocket;
  ~FdGuard() {
    if (fd != platform::kInvalidSocket) platform::close_socket(fd);
  }
  platform::socket_t release() { return std::exchange(fd, platform::kInvalidSocket); }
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

// Decides by parsing, without a name lookup. The 16 bytes hold the larger of the two results, an
// IPv6 address; an IPv4 one needs 4.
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
  // A write may finish with part of the data sent, and a retried write may pass the same bytes
  // from another address, which OpenSSL otherwise rejects.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Strict X.509 checks; a trust anchor may end the chain even when it is an
  // intermediate rather than a self-signed root.
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT | X509_V_FLAG_PARTIAL_CHAIN);

  std::error_code ec;
  // The configured name is UTF-8; a plain std::string would be read in the
  // ANSI code page on Windows.
  const std::filesystem::path cafile_path(std::u8string(cafile.begin(), cafile.end()));
  // With ec, a path that cannot be examined counts as missing instead of throwing. Both cases use
  // the system's trust store, yet the configured name still rules out plain TCP later on.
  if (!cafile.empty() && std::filesystem::exists(cafile_path, ec)) {
    if (SSL_CTX_load_verify_locations(ctx.get(), cafile.c_str(), nullptr) != 1)
      throw NetError("Could not load the CA file " + cafile + ": " +
                     detail::openssl_error_text("unreadable certificates"));
  } else if (!platform::load_system_trust_store(ctx.get())) {
    throw NetError("Could not load the system trust store: " + detail::openssl_error_text("unknown error"));
  }
  return ctx;
}

// Only `failed` can lead on to a plain connection; `verify_failed` and `abandoned` both end the
// attempt with a NetError.
enum class Handshake { ok, verify_failed, failed, abandoned };

// Runs the client handshake on fd within the deadline.
Handshake handshake(SSL* ssl, platform::socket_t fd, Clock::time_point deadline, std::string& error,
                    const std::function<bool()>& abandoned) {
  for (;;) {
    if (abandoned && abandoned()) return Handshake::abandoned;
    // SSL_get_error also looks at this thread's error queue, so an entry left by an earlier call
    // could make a mere "want read" look like a fatal error.
    ERR_clear_error();
    const int r = SSL_connect(ssl);
    if (r == 1) return Handshake::ok;
    const int err = SSL_get_error(ssl, r);
    // Saved at once, because later calls may overwrite the thread's last socket error before the
    // text is made.
    const int saved_errno = platform::last_socket_error();
    short want = 0;
    if (err == SSL_ERROR_WANT_READ) want = POLLIN;
    if (err == SSL_ERROR_WANT_WRITE) want = POLLOUT;
    if (want) {
      // With `abandoned` set, waits are cut into slices of ABANDON_CHECK, 50 ms: with 15000 ms
      // allowed and 14980 gone, the last slice is 20 ms. A slice that ends early just loops and
      // asks again; only a passed deadline is a time-out.
      const auto until = abandoned ? std::min(deadline, Clock::now() + ABANDON_CHECK) : deadline;
      if (!detail::wait_ready(fd, want, until) && Clock::now() >= deadline) {
        error = "the TLS handshake timed out";
        return Handshake::failed;
      }
      continue;
    }
    // Looked at before the general error, since a rejected certificate also surfaces as an
    // ordinary handshake failure and would otherwise be reported as `failed`, which permits the
    // plain fallback.
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      error = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
      return Handshake::verify_failed;
    }
    if (err == SSL_ERROR_SYSCALL)
      error = saved_errno ? platform::socket_error_text(saved_errno) : "the server closed the connection during the TLS handshake";
    else
      error = detail::openssl_error_text("the TLS handshake failed");
    ERR_clear_error();
    return Handshake::failed;
  }
}

}  // namespace

// "Chat.Example" and 2005 give "chat.example:2005", so spelling in another case finds the same
// entry. The lambda takes unsigned char because tolower is undefined for negative values.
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
  // Entries that are not strings are passed over. The stored text is compared as it stands, so an
  // entry containing capitals never matches.
  return std::any_of(it->begin(), it->end(), [&](const nlohmann::json& v) { return v.is_string() && v == key; });
}

void JsonTlsHostMemory::remember(const std::string& host, std::uint16_t port) {
  // A known host returns here, so no duplicate is added and `save` does not run. A record that is
  // not an object, null included, is left unchanged.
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

std::string ca_file_refuses_plain_text(const std::string& host, std::uint16_t port) {
  return "The secure connection to the server at " + where(host, port) +
         " could not be set up, and the configuration names a CA file; not connecting without encryption";
}

std::shared_ptr<Connection> create_secure_socket(const ServerEndpoint& server, TlsHostMemory* memory,
                                                 const ConnectOptions& options) {
  // SSL_new takes its own reference to the context, so the session outlives this local pointer.
  CtxPtr ctx = make_client_context(server.cafile);
  FdGuard fd{tcp_connect(server.host, server.port, options.timeout, options.abandoned)};

  SslPtr ssl(SSL_new(ctx.get()));
  if (!ssl) throw NetError(detail::openssl_error_text("Could not set up TLS"));
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl.get());
  // For an address, the certificate must carry that IP address, and no server name is sent, as
  // that extension allows only DNS names.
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
  // The session now owns the BIO; passing the same one for reading and writing hands over a single
  // reference.
  SSL_set_bio(ssl.get(), bio, bio);

  std::string error;
  switch (handshake(ssl.get(), fd.fd, Clock::now() + options.timeout, error, options.abandoned)) {
    case Handshake::ok:
      // Reached only after verification succeeded. Should remember() throw, the guards still own
      // socket and session and free both.
      if (memory) memory->remember(server.host, server.port);
      return Connection::from_tls(fd.release(), ssl.release());
    case Handshake::verify_failed:
      throw NetError(error);
    case Handshake::abandoned:
      throw NetError(ABANDONED_TEXT);
    case Handshake::failed:
      break;
  }
  // The session goes first, while the socket its BIO uses is still open. The socket cannot be
  // reused for plain text, as handshake bytes have already passed over it; the fallback connects
  // anew with a full timeout of its own.
  ssl.reset();
  platform::close_socket(fd.release());
  if (memory && memory->known(server.host, server.port))
    throw NetError(downgrade_refused_text(server.host, server.port) + " (" + error + ")");
  // A configuration that names a CA file asks for verified TLS: the first
  // login must not go out in the clear.
  if (!server.cafile.empty()) throw NetError(ca_file_refuses_plain_text(server.host, server.port) + " (" + error + ")");
  // The server cannot speak TLS at all: talk to it in plain TCP.
  return Connection::from_fd(tcp_connect(server.host, server.port, options.timeout, options.abandoned));
}

}  // namespace zelvo::net
