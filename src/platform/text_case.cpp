/*
 * Maps one code point through the system's case tables; on Windows it goes through UTF-16, and a
 * value without a usable single-character result comes back unchanged.
 */
#include "platform/text_case.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cwctype>
#if defined(__GLIBC__)
#include <locale.h>
#include <wctype.h>
#endif
#endif

namespace zelvo::platform {

#ifdef _WIN32

char32_t lower_case(char32_t cp) {
  wchar_t in[2];
  int length = 1;
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    // UTF-16 needs two units here: U+10400 gives v = 0x400 and so D801 DC00; its lower case D801
    // DC28 is joined below as 0x10000 + 0x400 + 0x28 = U+10428.
    const char32_t v = cp - 0x10000;
    in[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    length = 2;
  } else if (cp < 0xD800 || (cp > 0xDFFF && cp < 0x10000)) {
    in[0] = static_cast<wchar_t>(cp);
  } else {
    return cp;
  }
  wchar_t out[4] = {};
  const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, length, out, 4, nullptr, nullptr, 0);
  if (written == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF)) return out[0];
  if (written == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
  return cp;
}

#else

char32_t lower_case(char32_t cp) {
#if defined(__GLIBC__)
  // Created once and kept for the life of the process; if it cannot be made, the process's current
  // locale decides below.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
#endif
  return static_cast<char32_t>(std::towlower(static_cast<wint_t>(cp)));
}

#endif

}  // namespace zelvo::platform
