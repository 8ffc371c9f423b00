#pragma once
// The session connection: a TLS or plain TCP stream with its line reader and
// its send lock. Always held as std::shared_ptr<Connection>: the GUI thread,
// the session listener and file-sender threads share one.
//
// Threads: one reader at a time (the login exchange, then the listener); any
// number of writers, each line written whole under the send lock; close()
// from any thread. The socket is non-blocking and every wait is a poll(), so
// close() (shutdown of the socket) wakes a blocked reader or writer at once.
// All calls into the TLS object go through one mutex that is never held
// while waiting, and the TLS object and the descriptor are released only by
// the destructor, i.e. when no thread can be inside a read or write any more.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/line_reader.h"
#include "platform/socket_handle.h"

typedef struct ssl_st SSL;

namespace zelvo::net {

struct NetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown when a bounded wait (login reply, one-shot reply) runs out.
struct TimeoutError : NetError {
  using NetError::NetError;
};

class Connection;

// Handed to the callback of Connection::with_send_lock: writes raw bytes while
// the send lock is held. The caller is responsible for producing whole lines.
class LockedWriter {
 public:
  void write(std::string_view bytes);

 private:
  friend class Connection;
  explicit LockedWriter(Connection& c) : conn_(c) {}
  Connection& conn_;
};

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // A plain, already-connected stream socket (TCP or a socketpair end). Takes
  // ownership of fd.
  static std::shared_ptr<Connection> from_fd(platform::socket_t fd);
  // A connected socket with a TLS object whose handshake has completed. Takes
  // ownership of both.
  static std::shared_ptr<Connection> from_tls(platform::socket_t fd, SSL* ssl);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One line without its terminator (LF, CRLF or a lone CR). Returns false at
  // end of stream, after the last buffered line, and once close() was called.
  // Throws NetError on a read failure. No time-out.
  bool read_line(std::string& line);
  // The same with a deadline; throws TimeoutError when it passes first.
  bool read_line(std::string& line, Clock::time_point deadline);
  // The same without a deadline; a long line is handed over, not copied.
  bool read_line(LineBuffer& line);

  // Appends "\n" and writes the whole line under the send lock. Throws
  // NetError when the connection is closed or broken.
  void send_line(std::string_view line);

  // Runs f(LockedWriter&) while holding the send lock, so that a line produced
  // piece by piece (file_data) goes out as one unit.
  template <class F>
  void with_send_lock(F&& f) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    LockedWriter w(*this);
    f(w);
  }

  // Any thread. Shuts the socket down in both directions: a read or write
  // blocked in another thread returns at once; later writes throw, later
  // reads report end of stream.
  void close();
  bool is_closed() const;
  bool is_tls() const { return ssl_ != nullptr; }

 private:
  Connection(platform::socket_t fd, SSL* ssl);
  friend class LockedWriter;

  std::size_t read_some(char* buf, std::size_t cap, std::optional<Clock::time_point> deadline);
  void write_all(std::string_view bytes);  // caller holds send_mutex_
  bool read_line_impl(std::string& line, std::optional<Clock::time_point> deadline);

  platform::socket_t fd_;
  SSL* ssl_;
  mutable std::mutex ssl_mutex_;  // every SSL_* call on ssl_
  std::mutex send_mutex_;         // one whole line at a time
  std::mutex read_mutex_;         // one reader at a time
  std::atomic_bool closed_{false};
  LineReader reader_;
};

inline void LockedWriter::write(std::string_view bytes) { conn_.write_all(bytes); }

}  // namespace zelvo::net
