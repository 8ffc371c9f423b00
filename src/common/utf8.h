#pragma once
// Reading UTF-8 one character at a time, for the writers that must never
// pass a broken sequence on (the wire writer, the history log).
#include <cstddef>

namespace zelvo::common {

// Decodes one UTF-8 sequence at p (n > 0 bytes available). Returns the code
// point and sets len; an invalid or cut-off sequence (an overlong form, a
// surrogate, a code point above U+10FFFF) gives U+FFFD with len 1.
inline char32_t decode_utf8(const unsigned char* p, std::size_t n, std::size_t& len) {
  const unsigned char c = p[0];
  len = 1;
  if (c < 0x80) return c;
  std::size_t need;
  char32_t cp;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return 0xFFFD;
  }
  if (n < need + 1) return 0xFFFD;
  for (std::size_t k = 1; k <= need; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = need + 1;
  return cp;
}

}  // namespace zelvo::common
