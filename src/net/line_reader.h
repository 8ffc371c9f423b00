#pragma once
// Buffered line splitting for the server stream. A line ends at LF, CRLF or a
// lone CR; there is no maximum length, and every byte is looked at once, so a
// line of hundreds of megabytes costs no more than copying it a few times.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zelvo::net {

// A non-owning reference to "read up to cap bytes into buf; 0 means end of
// stream" (exceptions pass through).
class ReadSomeRef {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ReadSomeRef>>>
  ReadSomeRef(F&& f)  // implicit on purpose, like a function reference
      : obj_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, char* buf, std::size_t cap) -> std::size_t {
          return (*static_cast<std::remove_reference_t<F>*>(o))(buf, cap);
        }) {}
  std::size_t operator()(char* buf, std::size_t cap) const { return call_(obj_, buf, cap); }

 private:
  void* obj_;
  std::size_t (*call_)(void*, char*, std::size_t);
};

// One line, held once: a long line keeps the reader's own buffer (handed
// over instead of copied), so a line of hundreds of megabytes is never in
// memory twice.
class LineBuffer {
 public:
  LineBuffer() = default;
  LineBuffer(LineBuffer&& other) noexcept { *this = std::move(other); }
  LineBuffer& operator=(LineBuffer&& other) noexcept {
    small_ = std::move(other.small_);
    big_ = std::move(other.big_);
    size_ = other.size_;
    // A short line lives in small_, whose characters may move with it.
    data_ = big_ ? other.data_ : small_.data();
    other.data_ = nullptr;
    other.size_ = 0;
    return *this;
  }

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }

 private:
  friend class LineReader;
  struct Free {
    void operator()(char* p) const;
  };
  std::string small_;
  std::unique_ptr<char, Free> big_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Looks at the bytes of a line that has not ended yet.
using UnfinishedLine = std::function<void(std::string_view held)>;

class LineReader {
 public:
  // Least free space offered to each read.
  static constexpr std::size_t kChunk = 64 * 1024;

  // Next line without its terminator, pulling more bytes from read_some as
  // needed. Returns false at end of stream once every buffered line (and a
  // last unterminated one) has been returned.
  bool next(std::string& line, ReadSomeRef read_some);
  // The same, but a line of at least kHandOver bytes takes the buffer with it.
  // `unfinished`, when given, is shown what the line holds so far before
  // each read that waits for more of it.
  bool next(LineBuffer& line, ReadSomeRef read_some, const UnfinishedLine* unfinished = nullptr);
  static constexpr std::size_t kHandOver = 1024 * 1024;

  // Bytes received but not yet returned as lines.
  std::size_t buffered() const { return len_ - start_; }

 private:
  // Finds the next whole line: [begin, begin + len) of buf_.
  bool find_line(std::size_t& begin, std::size_t& len);
  bool take_line(std::string& line);
  void hand_over(LineBuffer& line, std::size_t begin, std::size_t len);
  void make_room();

  struct Free {
    void operator()(char* p) const;
  };
  // malloc'd so that growing a large buffer can move pages instead of bytes
  // (realloc); never zero-filled: only [0, len_) is ever read.
  std::unique_ptr<char, Free> buf_;
  std::size_t cap_ = 0;
  std::size_t len_ = 0;
  std::size_t start_ = 0;    // first byte of the current line
  std::size_t scanned_ = 0;  // [start_, scanned_) holds no line end
  std::size_t last_line_ = 0;  // length of the line returned last
  bool skip_lf_ = false;     // the last line ended with CR: drop one LF that follows
  bool eof_ = false;
};

// First CR or LF in [p, end), or end.
const char* find_line_end(const char* p, const char* end);

}  // namespace zelvo::net
