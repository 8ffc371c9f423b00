#pragma once
// The session connection: a TLS or plain TCP stream with its line reader and
// its writer. Always held as std::shared_ptr<Connection>: the GUI thread,
// the session listener and file-sender threads share one.
//
// Threads: one reader at a time (the login exchange, then the listener); one
// writer at a time, which owns the send side: send_line from any thread hands
// it a whole line and returns without waiting on the network, and lines go
// out whole, in the order they were handed over. A line the socket takes at
// once is written by the caller; otherwise the line waits in the queue and a
// writer worker (or the thread that holds the writer's turn) writes it.
// close() from any thread. The socket is non-blocking and every wait is a
// poll(), so close() (shutdown of the socket) wakes a blocked reader or
// writer at once; lines still queued are dropped. All calls into the TLS
// object go through one mutex that is never held while waiting, and the TLS
// object and the descriptor are released only by the destructor, i.e. when
// no thread can be inside a read or write any more.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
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
// its thread holds the writer's turn. The caller is responsible for producing
// whole lines.
class LockedWriter {
 public:
  void write(std::string_view bytes);

 private:
  friend class Connection;
  explicit LockedWriter(Connection& c) : conn_(c) {}
  Connection& conn_;
};

class Connection : public std::enable_shared_from_this<Connection> {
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
  // `unfinished` sees a long line grow (LineReader::next).
  bool read_line(LineBuffer& line, const UnfinishedLine* unfinished = nullptr);

  // Appends "\n" and hands the whole line to the writer; never waits on the
  // network. Throws NetError when the connection is closed, or broken by an
  // earlier write; a write that fails later breaks the connection for every
  // later call (and the reader sees the end of the stream).
  void send_line(std::string_view line);

  // Waits for the writer's turn (lines handed over earlier go out first),
  // then runs f(LockedWriter&) on the calling thread, so that a line produced
  // piece by piece (file_data) goes out as one unit; lines handed to
  // send_line meanwhile go out after it. A worker's call: the wait is on the
  // network. Throws NetError when the connection is closed or breaks.
  template <class F>
  void with_send_lock(F&& f) {
    take_turn();
    try {
      LockedWriter w(*this);
      f(w);
    } catch (...) {
      end_turn_after_failure();
      throw;
    }
    drain_queue();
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
  // Writes what the socket takes without waiting; sets `want` to the readiness
  // to wait for when it stopped short. Throws NetError on failure.
  std::size_t write_available(std::string_view bytes, short& want);
  void write_all(std::string_view bytes);  // caller holds the writer's turn
  bool read_line_impl(std::string& line, std::optional<Clock::time_point> deadline);

  // The writer's turn (writing_), handed from one holder to the next.
  void throw_if_unusable() const;  // caller holds queue_mutex_
  void take_turn();
  // Writes the queued lines, then gives the turn up. A write failure breaks
  // the connection and drops what is queued.
  void drain_queue();
  // The turn holder's work ended with an exception: a NetError (or a closed
  // connection) breaks the connection; any other left the stream line-framed,
  // so the queued lines still go out.
  void end_turn_after_failure();
  void break_connection(const std::string& why);

  platform::socket_t fd_;
  SSL* ssl_;
  mutable std::mutex ssl_mutex_;  // every SSL_* call on ssl_
  std::mutex read_mutex_;         // one reader at a time
  std::atomic_bool closed_{false};
  mutable std::mutex queue_mutex_;       // guards the four below
  std::condition_variable turn_free_;    // writing_ became false, or the connection ended
  bool writing_ = false;                 // some thread holds the writer's turn
  std::deque<std::string> queue_;        // whole lines (or a line's unwritten rest) to write, in order
  std::string broken_;                   // why a write failed; empty while none has
  LineReader reader_;
};

inline void LockedWriter::write(std::string_view bytes) { conn_.write_all(bytes); }

}  // namespace zelvo::net
