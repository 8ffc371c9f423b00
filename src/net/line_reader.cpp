#include "net/line_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo::net {

namespace {
// Capacity kept in any case once the buffer is empty.
constexpr std::size_t kKeepCapacity = 1024 * 1024;
}  // namespace

void LineReader::Free::operator()(char* p) const { std::free(p); }
void LineBuffer::Free::operator()(char* p) const { std::free(p); }

const char* find_line_end(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  auto mask = [&](const char* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
  };
  while (end - p >= 64) {
    const int m0 = mask(p), m1 = mask(p + 16), m2 = mask(p + 32), m3 = mask(p + 48);
    if (m0 | m1 | m2 | m3) {
      if (m0) return p + __builtin_ctz(static_cast<unsigned>(m0));
      if (m1) return p + 16 + __builtin_ctz(static_cast<unsigned>(m1));
      if (m2) return p + 32 + __builtin_ctz(static_cast<unsigned>(m2));
      return p + 48 + __builtin_ctz(static_cast<unsigned>(m3));
    }
    p += 64;
  }
  while (end - p >= 16) {
    if (const int m = mask(p)) return p + __builtin_ctz(static_cast<unsigned>(m));
    p += 16;
  }
#endif
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}

bool LineReader::next(std::string& line, ReadSomeRef read_some) {
  for (;;) {
    if (take_line(line)) return true;
    if (eof_) {
      if (start_ < len_) {  // a last line without a terminator
        line.assign(buf_.get() + start_, len_ - start_);
        start_ = scanned_ = len_;
        return true;
      }
      return false;
    }
    make_room();
    const std::size_t n = read_some(buf_.get() + len_, cap_ - len_);
    if (n == 0)
      eof_ = true;
    else
      len_ += n;
  }
}

bool LineReader::find_line(std::size_t& begin, std::size_t& len) {
  char* const b = buf_.get();
  if (skip_lf_) {
    if (start_ == len_) return false;
    if (b[start_] == '\n') ++start_;
    skip_lf_ = false;
  }
  const std::size_t from = std::max(scanned_, start_);
  const char* e = find_line_end(b + from, b + len_);
  if (e == b + len_) {
    scanned_ = len_;
    return false;
  }
  const auto pos = static_cast<std::size_t>(e - b);
  begin = start_;
  len = pos - start_;
  last_line_ = len;
  start_ = pos + 1;
  if (*e == '\r') {
    if (start_ < len_) {
      if (b[start_] == '\n') ++start_;
    } else {
      skip_lf_ = true;  // the LF of a CRLF may still be on its way
    }
  }
  scanned_ = start_;
  return true;
}

bool LineReader::next(LineBuffer& line, ReadSomeRef read_some, const UnfinishedLine* unfinished) {
  for (;;) {
    std::size_t begin = 0, len = 0;
    if (find_line(begin, len)) {
      hand_over(line, begin, len);
      return true;
    }
    if (eof_) {
      if (start_ < len_) {  // a last line without a terminator
        begin = start_;
        len = len_ - start_;
        start_ = scanned_ = len_;
        hand_over(line, begin, len);
        return true;
      }
      return false;
    }
    if (unfinished && *unfinished && len_ > start_) (*unfinished)(std::string_view(buf_.get() + start_, len_ - start_));
    make_room();
    const std::size_t n = read_some(buf_.get() + len_, cap_ - len_);
    if (n == 0)
      eof_ = true;
    else
      len_ += n;
  }
}

bool LineReader::take_line(std::string& line) {
  std::size_t begin = 0, len = 0;
  if (!find_line(begin, len)) return false;
  line.assign(buf_.get() + begin, len);
  return true;
}

void LineReader::hand_over(LineBuffer& line, std::size_t begin, std::size_t len) {
  if (len < kHandOver) {
    line.big_.reset();
    line.small_.assign(buf_.get() + begin, len);
    line.data_ = line.small_.data();
    line.size_ = len;
    return;
  }
  // The bytes after the line (at most what the last reads brought) move to a
  // fresh buffer; the line stays where it is and leaves with the old one.
  const std::size_t rest = len_ - start_;
  const std::size_t new_cap = rest + 2 * kChunk;
  char* fresh = static_cast<char*>(std::malloc(new_cap));
  if (!fresh) throw std::bad_alloc();
  std::memcpy(fresh, buf_.get() + start_, rest);
  line.small_.clear();
  line.small_.shrink_to_fit();
  line.big_.reset(buf_.release());
  line.data_ = line.big_.get() + begin;
  line.size_ = len;
  buf_.reset(fresh);
  cap_ = new_cap;
  scanned_ -= std::min(scanned_, start_);
  len_ = rest;
  start_ = 0;
}

void LineReader::make_room() {
  if (start_ == len_) {
    start_ = len_ = scanned_ = 0;
    // A buffer that grew for very long lines is kept while such lines keep
    // coming, and given back once the lines are short again.
    if (cap_ > kKeepCapacity && last_line_ < cap_ / 8) {
      buf_.reset();
      cap_ = 0;
    }
  }
  if (cap_ - len_ >= kChunk) return;
  // The unread bytes move to the front only when they are no more than the
  // bytes already consumed, so a byte is moved once per line it follows at
  // most; otherwise the buffer doubles through realloc, which can remap the
  // pages of a large buffer instead of copying them.
  const std::size_t keep = len_ - start_;
  if (start_ > 0 && start_ >= keep) {
    std::memmove(buf_.get(), buf_.get() + start_, keep);
    scanned_ -= std::min(scanned_, start_);
    len_ = keep;
    start_ = 0;
  }
  if (cap_ - len_ < kChunk) {
    const std::size_t new_cap = std::max(cap_ * 2, len_ + 2 * kChunk);
    char* bigger = static_cast<char*>(std::realloc(buf_.get(), new_cap));
    if (!bigger) throw std::bad_alloc();
    (void)buf_.release();
    buf_.reset(bigger);
    cap_ = new_cap;
  }
}

}  // namespace zelvo::net
