#pragma once
// Opening a connection to the chat server: TCP, then TLS with certificate and
// host-name verification; a plain TCP reconnect when the server cannot speak
// TLS at all, except towards a host and port that completed a verified TLS
// session before (downgrade guard) and when the configuration names a CA
// file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "net/connection.h"

namespace zelvo::net {

// Where to connect; filled from the server configuration file.
struct ServerEndpoint {
  std::string host;
  std::uint16_t port = 2005;
  std::string cafile;  // empty, or a file that may or may not exist
};

// Remembers every host and port that completed a verified TLS handshake, so
// a later failure there is never answered by falling back to plain TCP. The
// application backs it with the user settings member `tls_hosts` (an array of
// "host:port" strings, see tls_host_key).
struct TlsHostMemory {
  virtual ~TlsHostMemory() = default;
  virtual bool known(const std::string& host, std::uint16_t port) const = 0;
  virtual void remember(const std::string& host, std::uint16_t port) = 0;
};

// "host:port" with the host in lower case: the form stored in `tls_hosts`.
std::string tls_host_key(const std::string& host, std::uint16_t port);

// A memory that lives as long as the object (tests, or no settings at hand).
class InMemoryTlsHostMemory : public TlsHostMemory {
 public:
  bool known(const std::string& host, std::uint16_t port) const override;
  void remember(const std::string& host, std::uint16_t port) override;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> keys_;
};

// Backed by the member "tls_hosts" of the user settings record (an array of
// "host:port" strings; a missing or malformed member counts as empty). `save`
// runs after a new entry was added. Use on the thread that owns the record.
class JsonTlsHostMemory : public TlsHostMemory {
 public:
  JsonTlsHostMemory(nlohmann::json& record, std::function<void()> save);
  bool known(const std::string& host, std::uint16_t port) const override;
  void remember(const std::string& host, std::uint16_t port) override;

 private:
  nlohmann::json& record_;
  std::function<void()> save_;
};

struct ConnectOptions {
  // Bound on the TCP connect and, separately, on the TLS handshake.
  std::chrono::milliseconds timeout{15000};
  // When set, asked at least every ABANDON_CHECK while connecting and during
  // the handshake; once it returns true the attempt gives up with
  // NetError(ABANDONED_TEXT). A request someone stopped waiting for ends
  // soon even when the server never answers the connect.
  std::function<bool()> abandoned;
};

inline constexpr std::chrono::milliseconds ABANDON_CHECK{50};
inline constexpr const char* ABANDONED_TEXT = "The request was abandoned";

// Connects to the server. Returns a TLS connection, or a plain one when the
// TLS handshake failed for a reason other than certificate verification, the
// host and port are not in `memory` and `server.cafile` is empty. Throws NetError with a readable text
// when no connection can be made: name not found, refused, unreachable, time
// out, a CA file that exists but cannot be loaded, a failed verification
// ("certificate verify failed: ..."), or a failed handshake with a host that
// used encryption before or while a CA file is named. `memory` may be null (no guard, nothing stored).
std::shared_ptr<Connection> create_secure_socket(const ServerEndpoint& server, TlsHostMemory* memory,
                                                 const ConnectOptions& options = {});

// The text of the error raised when a host that used TLS before fails the
// handshake, e.g. for "localhost:2005".
std::string downgrade_refused_text(const std::string& host, std::uint16_t port);
// The same when the handshake fails and the configuration names a CA file
// (whether or not that file exists).
std::string ca_file_refuses_plain_text(const std::string& host, std::uint16_t port);

}  // namespace zelvo::net
