#pragma once
// Lower case of one Unicode character, the same whatever the user's locale
// settings: glibc's "C.UTF-8" case tables on Linux, the invariant locale's on
// Windows (whose C library knows only ASCII in its "C" locale).
namespace zelvo::platform {

char32_t lower_case(char32_t cp);

}  // namespace zelvo::platform
