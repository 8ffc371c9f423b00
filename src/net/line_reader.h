#pragma once
// Buffered line splitting for the server stream. A line ends at LF, CRLF or a
// lone CR; there is no maximum length, and the work per byte is constant, so
// a line of hundreds of megabytes costs no more than copying it a few times.
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

namespace zelvo::net {

// A non-owning reference to "read up to cap bytes into buf; 0 means end of
// stream" (exceptions pass through).
class ReadSomeRef {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ReadSomeRef>>>
  ReadSomeRef(F&& f)  // NOLINT: implicit on purpose, like a function reference
      : obj_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, char* buf, std::size_t cap) -> std::size_t {
          return (*static_cast<std::remove_reference_t<F>*>(o))(buf, cap);
        }) {}
  std::size_t operator()(char* buf, std::size_t cap) const { return call_(obj_, buf, cap); }

 private:
  void* obj_;
  std::size_t (*call_)(void*, char*, std::size_t);
};

class LineReader {
 public:
  static constexpr std::size_t kChunk = 64 * 1024;

  // Next line without its terminator, pulling more bytes from read_some as
  // needed. Returns false at end of stream once every buffered line (and a
  // last unterminated one) has been returned.
  bool next(std::string& line, ReadSomeRef read_some);

  // Bytes received but not yet returned as lines.
  std::size_t buffered() const { return buf_.size() - start_; }

 private:
  bool take_line(std::string& line);

  std::string buf_;
  std::size_t start_ = 0;     // first byte of the current line
  std::size_t scanned_ = 0;   // bytes from start_ already known to hold no terminator
  bool skip_lf_ = false;      // the last line ended with CR: drop one LF that follows
  bool eof_ = false;
};

}  // namespace zelvo::net
