#pragma once
// A real TCP server on a loopback address for the connection tests, TLS (with a
// certificate from TestPki) or plain. It accepts connections one after the
// other on its own thread and hands each to the test's handler; it records
// every accepted connection, the server name (SNI) of every completed TLS
// handshake and every line the handlers read.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The system's socket headers before OpenSSL's: on Windows they bring in
// wincrypt.h, whose macros OpenSSL's headers then undefine.
#include "platform/socket.h"

#include <openssl/types.h>

#include "tls_certs.h"

namespace zelvo::test {

// A numeric loopback address ("127.0.0.1", "::1") with a port, ready for
// bind or connect; throws on anything else.
struct LoopbackAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};
LoopbackAddress make_loopback_address(const std::string& address, std::uint16_t port);

class LoopbackServer;

// The server's end of one connection, blocking I/O.
class ServerConn {
 public:
  // Next line without its LF (a CR before it is kept); false at end of stream.
  bool read_line(std::string& line);
  // Reads lines until end of stream; returns them.
  std::vector<std::string> read_all_lines();
  void write(std::string_view bytes);
  // Closes the connection now (the client sees end of stream).
  void close();
  bool is_tls() const { return ssl_ != nullptr; }

 private:
  friend class LoopbackServer;
  ServerConn(LoopbackServer& server, platform::socket_t fd, SSL* ssl) : server_(server), fd_(fd), ssl_(ssl) {}
  long recv_some(char* buf, std::size_t cap);

  LoopbackServer& server_;
  platform::socket_t fd_;
  SSL* ssl_;
  std::string buffer_;
  bool eof_ = false;
};

struct LoopbackServerOptions {
  std::optional<CertFiles> tls;  // absent: a plain TCP server
  // Plain server only: a connection whose first byte is not text (a TLS
  // ClientHello, for one) is closed at once, as a line-based chat server does
  // when the bytes do not decode.
  bool close_on_binary = true;
  std::uint16_t port = 0;  // 0: any free port
  // "127.0.0.1" or "::1". With port 0 the server also holds its port, bound
  // but not listening, on the other loopback address: a client that walks the
  // addresses of "localhost" is refused there and reaches this server, never
  // another program that happens to listen on that port.
  std::string address = "127.0.0.1";
};

class LoopbackServer {
 public:
  using Handler = std::function<void(ServerConn&)>;

  LoopbackServer(LoopbackServerOptions options, Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Stops accepting, ends the connection in progress and joins the thread.
  void stop();

  int connections() const { return connections_.load(); }
  int handshakes() const { return handshakes_.load(); }      // completed TLS handshakes
  int handled() const { return handled_.load(); }            // handler calls that returned
  std::vector<std::string> sni() const;                      // per completed handshake
  std::vector<std::string> lines() const;                    // every line handlers read

  // Connects once more and waits until the server has accepted that probe;
  // returns how many connections it accepted before it. Every connection a
  // client made before the call is counted (accepts are in arrival order).
  // Also waits for those connections to be served to the end.
  int settle();

  // Polls cond until it holds or timeout passes; returns the last result.
  static bool wait_until(const std::function<bool()>& cond,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  friend class ServerConn;
  void run();
  void serve(platform::socket_t fd);

  LoopbackServerOptions options_;
  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  platform::socket_t listen_fd_ = platform::kInvalidSocket;
  platform::socket_t held_fd_ = platform::kInvalidSocket;  // the same port on the other loopback address, see address
  std::uint16_t port_ = 0;
  std::atomic_bool stopping_{false};
  std::atomic_int connections_{0};
  std::atomic_int handshakes_{0};
  std::atomic_int handled_{0};
  mutable std::mutex mutex_;
  platform::socket_t current_fd_ = platform::kInvalidSocket;
  std::vector<std::string> sni_;
  std::vector<std::string> lines_;
  std::vector<std::uint16_t> peer_ports_;
  std::thread thread_;
};

// A port on 127.0.0.1 where connects are refused: held bound, not listening,
// for the life of the process, so that nothing started beside it takes it.
std::uint16_t unused_port();

// A port on 127.0.0.1 that was free a moment ago (bound and released), for a
// listener the program under test opens itself. Another process may take it
// meanwhile: only for listeners whose failure to open is harmless.
std::uint16_t free_port();

// A port on 127.0.0.1 held bound (with address reuse, not listening) while
// the object lives, for a listener the program under test opens on it
// itself: nothing else gets the port meanwhile (no other bind to port 0, no
// outgoing connection), connects to it are refused, and the program's own
// bind with address reuse takes it. On Windows, where the program binds for
// exclusive use, the port is released at once as free_port() does.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  platform::socket_t fd_ = platform::kInvalidSocket;
  std::uint16_t port_ = 0;
};

// Whether this machine's "localhost" resolves to `address` ("::1",
// "127.0.0.1"). The standard hosts file names both; ./test.sh runs the tests
// with it.
bool localhost_resolves_to(const std::string& address);

// A listener on address:port whose accept queue is full: a connect to it is
// never answered (the SYN is dropped), as with a server that has stopped
// accepting. Port 0 picks a free one.
class SilentListener {
 public:
  explicit SilentListener(const std::string& address, std::uint16_t port = 0);
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  void release();
  platform::socket_t listen_fd_ = platform::kInvalidSocket;
  platform::socket_t queued_fd_ = platform::kInvalidSocket;  // the one connection that fills the queue
  std::uint16_t port_ = 0;
};

}  // namespace zelvo::test
