#pragma once
// Small helpers shared by the fuzz targets.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zelvo::fuzz {

// Stops the run with a message the fuzzer reports as a crash.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Chunk sizes and other choices drawn from the input itself, so that the
// seeds stay plain lines and files and every run of an input is the same.
class Choices {
 public:
  explicit Choices(std::string_view bytes) {
    for (const char c : bytes) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  }
  // A number in [low, high].
  std::size_t between(std::size_t low, std::size_t high) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return low + static_cast<std::size_t>((state_ >> 33) % (high - low + 1));
  }

 private:
  std::uint64_t state_ = 0xCBF29CE484222325ull;
};

}  // namespace zelvo::fuzz
