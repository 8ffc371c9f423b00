/*
 * Carries text lines over a non-blocking socket, plain or TLS. Reads pass from read_line through
 * the LineReader to read_some, which tries the socket first and polls when it has nothing to give.
 * Writes start in send_line, which writes at once or queues; writing_, guarded by queue_mutex_,
 * marks the one thread that may write, and its holder empties the queue before giving the turn up.
 * closed_ stops both directions, while broken_ keeps the first write failure and stops later
 * writes. The detail functions give OpenSSL a BIO over the platform's socket calls, plus the
 * waiting and error-text helpers.
 */
#include "net/connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "common/worker_threads.h"
#include "net/tls_socket_bio.h"

namespace zelvo::net {

namespace detail {
namespace {

using platform::socket_t;

// After a negative result OpenSSL looks at the retry flags: with the write flag set, SSL_get_error
// says WANT_WRITE, otherwise a real failure. Stale flags are therefore cleared first, and only
// would-block sets one.
int bio_write(BIO* b, const char* data, int len) {
  BIO_clear_retry_flags(b);
  const socket_t fd = *static_cast<socket_t*>(BIO_get_data(b));
  for (;;) {
    const long n = platform::send_some(fd, data, static_cast<std::size_t>(len));
    if (n >= 0) return static_cast<int>(n);
    const int error = platform::last_socket_error();
    if (platform::is_interrupted(error)) continue;
    if (platform::is_would_block(error)) BIO_set_retry_write(b);
    return -1;
  }
}

int bio_read(BIO* b, char* data, int len) {
  BIO_clear_retry_flags(b);
  const socket_t fd = *static_cast<socket_t*>(BIO_get_data(b));
  for (;;) {
    const long n = platform::recv_some(fd, data, static_cast<std::size_t>(len));
    // Zero is the peer's end of stream; it goes up without a retry flag, so it is not taken for a
    // reason to wait.
    if (n >= 0) return static_cast<int>(n);
    const int error = platform::last_socket_error();
    if (platform::is_interrupted(error)) continue;
    if (platform::is_would_block(error)) BIO_set_retry_read(b);
    return -1;
  }
}

int bio_puts(BIO* b, const char* s) { return bio_write(b, s, static_cast<int>(std::strlen(s))); }

// OpenSSL flushes its BIO during a handshake and takes 0 as failure, so flush has to answer 1.
long bio_ctrl(BIO*, int cmd, long, void*) {
  switch (cmd) {
    case BIO_CTRL_FLUSH:
      return 1;  // nothing is buffered here
    default:
      return 0;
  }
}

// BIO_new calls this before the descriptor is known. While init is 0 OpenSSL refuses to read or
// write through the BIO.
int bio_create(BIO* b) {
  BIO_set_data(b, new socket_t(platform::kInvalidSocket));
  BIO_set_init(b, 0);
  return 1;
}

// Frees the slot that held the number; the socket itself stays open, since the BIO does not own
// it.
int bio_destroy(BIO* b) {
  delete static_cast<socket_t*>(BIO_get_data(b));
  BIO_set_data(b, nullptr);
  return 1;
}

BIO_METHOD* socket_bio_method() {
  // Built on first use, once even with several threads, and shared by the BIOs made here.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zelvo socket");
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_puts(m, bio_puts);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    BIO_meth_set_destroy(m, bio_destroy);
    return m;
  }();
  return method;
}

}  // namespace

BIO* make_socket_bio(socket_t fd) {
  BIO* b = BIO_new(socket_bio_method());
  if (!b) throw NetError(openssl_error_text("Could not create a TLS stream"));
  *static_cast<socket_t*>(BIO_get_data(b)) = fd;
  BIO_set_init(b, 1);
  return b;
}

void set_nonblocking(socket_t fd) {
  if (!platform::set_nonblocking(fd)) throw NetError(platform::socket_error_text(platform::last_socket_error()));
}

// True means the caller should retry its read or write, false that the deadline has passed;
// time_point::max() waits without limit. An interrupted poll recomputes the time left, so signals
// do not stretch the wait.
bool wait_ready(socket_t fd, short events, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  for (;;) {
    int timeout_ms = -1;
    if (deadline != steady_clock::time_point::max()) {
      // The cast cuts fractions off, so 0.4 ms left would give 0 and make poll spin; adding 1
      // waits 1 ms instead. A deadline missed by 1 ms or more gives 0 or less.
      const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count() + 1;
      if (left <= 0) return false;
      timeout_ms = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    platform::PollEntry p{fd, events, 0};
    const int r = platform::poll_sockets(&p, 1, timeout_ms);
    if (r > 0) return true;  // readiness, hang-up or error: the next call tells which
    if (r < 0) {
      const int error = platform::last_socket_error();
      if (!platform::is_interrupted(error)) throw NetError(platform::socket_error_text(error));
    }
    // A timeout capped at INT_MAX can run out before the deadline, so the clock decides and the
    // loop waits for the rest.
    if (r == 0 && deadline != steady_clock::time_point::max() && steady_clock::now() >= deadline) return false;
  }
}

// A time-out on the result may be just the end of a slice, so callers check their own deadline:
// with 250 ms left, a sliced read waits about 100, 100 and 50 ms.
std::chrono::steady_clock::time_point read_wait_until(std::chrono::steady_clock::time_point until) {
#ifdef _WIN32
  // WSAPoll does not wake when another thread shuts the socket down: a read
  // waits in slices, so it sees a local close within one.
  const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  return slice < until ? slice : until;
#else
  return until;
#endif
}

// Empties this thread's OpenSSL error queue and keeps the newest entry, so nothing is left to
// confuse a later SSL_get_error.
std::string openssl_error_text(const char* fallback) {
  unsigned long last = 0;
  while (const unsigned long e = ERR_get_error()) last = e;
  if (!last) return fallback;
  if (const char* reason = ERR_reason_error_string(last)) return reason;
  char buf[256];
  ERR_error_string_n(last, buf, sizeof buf);
  return buf;
}

}  // namespace detail

namespace {

constexpr const char* kClosedText = "The connection is closed";

// Raised inside a read when close() was called; the reader reports end of stream.
struct ClosedLocally {};

using detail::read_wait_until;
using detail::wait_ready;

}  // namespace

Connection::Connection(platform::socket_t fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

Connection::~Connection() {
  // The TLS object goes first, while its descriptor is still open.
  if (ssl_) SSL_free(ssl_);
  if (fd_ != platform::kInvalidSocket) platform::close_socket(fd_);
}

// Ownership starts with the call, so a failure to switch the mode closes fd before the exception
// leaves.
std::shared_ptr<Connection> Connection::from_fd(platform::socket_t fd) {
  try {
    detail::set_nonblocking(fd);
  } catch (...) {
    platform::close_socket(fd);
    throw;
  }
  return std::shared_ptr<Connection>(new Connection(fd, nullptr));
}

// Does not set the mode as from_fd does: fd must already be non-blocking, or a TLS call could wait
// with ssl_mutex_ held.
std::shared_ptr<Connection> Connection::from_tls(platform::socket_t fd, SSL* ssl) {
  return std::shared_ptr<Connection>(new Connection(fd, ssl));
}

bool Connection::is_closed() const { return closed_.load(); }

void Connection::close() {
  // Set before the shutdown, so a thread woken by it finds closed_ true and does not take the
  // local close for the peer's.
  if (closed_.exchange(true)) return;
  // Wakes every poll() on this socket; the descriptor itself stays valid
  // until the destructor, so no thread can end up using a reused number.
  platform::shutdown_socket(fd_);
  {
    // A thread waiting for the writer's turn checks closed_ under this lock.
    std::lock_guard<std::mutex> lock(queue_mutex_);
  }
  turn_free_.notify_all();
}

// Returns the bytes read, or 0 at the peer's end of stream. The read comes before any poll because
// OpenSSL may hold decrypted bytes that polling the socket cannot show.
std::size_t Connection::read_some(char* buf, std::size_t cap, std::optional<Clock::time_point> deadline) {
  const auto until = deadline.value_or(Clock::time_point::max());
  for (;;) {
    if (closed_) throw ClosedLocally{};
    short want = POLLIN;
    if (ssl_) {
      std::unique_lock<std::mutex> lock(ssl_mutex_);
      // SSL_get_error also consults the thread's error queue; an old entry would turn a mere
      // would-block into a TLS failure.
      ERR_clear_error();
      std::size_t got = 0;
      const int r = SSL_read_ex(ssl_, buf, cap, &got);
      if (r == 1) return got;
      const int err = SSL_get_error(ssl_, r);
      // Saved at once, before later calls can overwrite it.
      const int saved_errno = platform::last_socket_error();
      std::string text = err == SSL_ERROR_SSL ? detail::openssl_error_text("TLS error") : std::string();
      lock.unlock();
      switch (err) {
        case SSL_ERROR_ZERO_RETURN:
          if (closed_) throw ClosedLocally{};
          return 0;
        case SSL_ERROR_WANT_READ:
          break;
        // A TLS read may have protocol data of its own to send first.
        case SSL_ERROR_WANT_WRITE:
          want = POLLOUT;
          break;
        case SSL_ERROR_SYSCALL:
          if (closed_) throw ClosedLocally{};
          if (saved_errno == 0) return 0;
          throw NetError(platform::socket_error_text(saved_errno));
        default:
          if (closed_) throw ClosedLocally{};
          throw NetError(text.empty() ? "TLS error" : text);
      }
    } else {
      const long n = platform::recv_some(fd_, buf, cap);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) {
        if (closed_) throw ClosedLocally{};
        return 0;
      }
      const int error = platform::last_socket_error();
      if (platform::is_interrupted(error)) continue;
      if (!platform::is_would_block(error)) {
        if (closed_) throw ClosedLocally{};
        throw NetError(platform::socket_error_text(error));
      }
    }
    // Readiness promises no data: part of a TLS record ends in WANT_READ again, and the loop waits
    // once more.
    if (!wait_ready(fd_, want, read_wait_until(until)) && Clock::now() >= until)
      throw TimeoutError("Timed out waiting for the server's reply");
  }
}

bool Connection::read_line_impl(std::string& line, std::optional<Clock::time_point> deadline) {
  // Held through the waits too, so a second reader blocks until this line is done. After a
  // TimeoutError the bytes received so far stay in reader_, and the next call completes the line.
  std::lock_guard<std::mutex> lock(read_mutex_);
  if (closed_) return false;
  try {
    return reader_.next(line, [&](char* buf, std::size_t cap) { return read_some(buf, cap, deadline); });
  } catch (const ClosedLocally&) {
    return false;
  }
}

bool Connection::read_line(std::string& line) { return read_line_impl(line, std::nullopt); }

bool Connection::read_line(std::string& line, Clock::time_point deadline) {
  return read_line_impl(line, deadline);
}

// `unfinished` runs on this thread with read_mutex_ held, so it must not call read_line on the
// same connection.
bool Connection::read_line(LineBuffer& line, const UnfinishedLine* unfinished) {
  std::lock_guard<std::mutex> lock(read_mutex_);
  if (closed_) return false;
  try {
    return reader_.next(
        line, [&](char* buf, std::size_t cap) { return read_some(buf, cap, std::nullopt); }, unfinished);
  } catch (const ClosedLocally&) {
    return false;
  }
}

void Connection::throw_if_unusable() const {
  if (closed_) throw NetError(kClosedText);
  if (!broken_.empty()) throw NetError(broken_);
}

void Connection::send_line(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    throw_if_unusable();
    // The holder finds the queue empty and clears writing_ under this same lock, so a line added
    // here is seen by it, unless the connection ends first.
    if (writing_) {
      queue_.push_back(std::move(whole));
      return;
    }
    writing_ = true;
  }
  // The turn is ours and nothing is queued: what the socket takes now goes
  // out from here, in one write, so a short line is one segment on the wire.
  std::size_t done = 0;
  try {
    short want = 0;
    done = write_available(whole, want);
  } catch (const NetError& e) {
    // Also gives up the turn, which would otherwise stay taken and block later writers.
    break_connection(e.what());
    throw;
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (done < whole.size()) {
    // The rest is written exactly as it stands (a TLS record cut short must be
    // offered again with the same bytes).
    whole.erase(0, done);
    // At the front, since other threads may have queued lines meanwhile: if the socket took 4
    // bytes of "hello\n", "o\n" must precede them.
    queue_.push_front(std::move(whole));
  }
  // Lines queued during the write keep the turn taken even when this one went out whole.
  if (queue_.empty()) {
    writing_ = false;
    turn_free_.notify_all();
    return;
  }
  // The turn passes to a writer worker, which waits on the network instead of
  // this thread. The ending program closes the connection to stop it.
  common::start_worker([self = shared_from_this()] { self->drain_queue(); },
                       [self = weak_from_this()] {
                         if (auto conn = self.lock()) conn->close();
                       });
}

void Connection::take_turn() {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  // Closing or breaking ends the wait too, and throw_if_unusable then reports it. Of several
  // threads woken, the first to get the lock sets writing_ and the others wait on.
  turn_free_.wait(lock, [&] { return !writing_ || closed_ || !broken_.empty(); });
  throw_if_unusable();
  writing_ = true;
}

// The caller must hold the turn. Each line is taken out under the lock but written without it, so
// send_line can queue while this thread waits on the network.
void Connection::drain_queue() {
  for (;;) {
    std::string next;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (queue_.empty() || closed_ || !broken_.empty()) {
        queue_.clear();
        writing_ = false;
        turn_free_.notify_all();
        return;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      write_all(next);
    } catch (const NetError& e) {
      break_connection(e.what());
      return;
    }
  }
}

// Call only from a catch block: the bare throw raises the current exception again to sort it by
// type, and without one the program terminates.
void Connection::end_turn_after_failure() {
  try {
    throw;
  } catch (const NetError& e) {
    break_connection(e.what());
    return;
  } catch (...) {
  }
  if (closed_)
    break_connection(kClosedText);
  else
    drain_queue();
}

void Connection::break_connection(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // The first reason stays. An empty one is replaced, because an empty broken_ means that no
    // write has failed.
    if (broken_.empty()) broken_ = why.empty() ? std::string(kClosedText) : why;
    queue_.clear();
    writing_ = false;
  }
  turn_free_.notify_all();
}

// Returns how many bytes were taken: of 10, if the socket takes 6 and then would block, the result
// is 6 and the caller keeps the last 4.
std::size_t Connection::write_available(std::string_view bytes, short& want) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  want = POLLOUT;
  while (left > 0) {
    if (closed_) throw NetError(kClosedText);
    if (ssl_) {
      std::unique_lock<std::mutex> lock(ssl_mutex_);
      ERR_clear_error();
      std::size_t written = 0;
      const int r = SSL_write_ex(ssl_, p, left, &written);
      if (r == 1) {
        p += written;
        left -= written;
        continue;
      }
      const int err = SSL_get_error(ssl_, r);
      const int saved_errno = platform::last_socket_error();
      std::string text = err == SSL_ERROR_SSL ? detail::openssl_error_text("TLS error") : std::string();
      lock.unlock();
      // A shutdown by close() surfaces as a write error, so the local close is checked before the
      // error is sorted.
      if (closed_) throw NetError(kClosedText);
      switch (err) {
        case SSL_ERROR_WANT_WRITE:
          return bytes.size() - left;
        case SSL_ERROR_WANT_READ:
          want = POLLIN;
          return bytes.size() - left;
        case SSL_ERROR_SYSCALL:
          throw NetError(saved_errno ? platform::socket_error_text(saved_errno) : kClosedText);
        default:
          throw NetError(text.empty() ? "TLS error" : text);
      }
    } else {
      const long n = platform::send_some(fd_, p, left);
      if (n > 0) {
        p += n;
        left -= static_cast<std::size_t>(n);
        continue;
      }
      // The system error has meaning only after a negative result; 0 bytes sent counts as a reason
      // to wait.
      const int error = n < 0 ? platform::last_socket_error() : 0;
      if (n < 0 && platform::is_interrupted(error)) continue;
      if (n < 0 && !platform::is_would_block(error)) {
        if (closed_) throw NetError(kClosedText);
        throw NetError(platform::socket_error_text(error));
      }
      return bytes.size() - left;
    }
  }
  return bytes.size();
}

void Connection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    short want = POLLOUT;
    bytes.remove_prefix(write_available(bytes, want));
    if (bytes.empty()) return;
    // A writer waiting for SSL_read's progress (never expected with
    // renegotiation off) re-checks now and then instead of relying on the
    // reader's wake-up; elsewhere the wait is sliced where the system's poll
    // does not wake on a local shutdown.
    const auto until = want == POLLIN ? Clock::now() + std::chrono::milliseconds(50) : Clock::time_point::max();
    // The result is not needed: after readiness or a finished slice the loop tries again, and
    // write_available checks closed_ first.
    wait_ready(fd_, want, read_wait_until(until));
  }
}

}  // namespace zelvo::net
