// base64 against a plain memcpy of the same buffer, measured in the same run.
#include "common/base64.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The generator's seed is fixed, so equal sizes give equal bytes in each benchmark and on each
// run. The cast keeps the low 8 bits of every 32-bit draw, so all byte values can occur.
std::vector<char> input(std::size_t n) {
  std::vector<char> v(n);
  std::mt19937 gen(1);
  for (auto& c : v) c = static_cast<char>(gen());
  return v;
}

void BM_Memcpy(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto in = input(n);
  std::vector<char> out(n);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Encode(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto in = input(n);
  // Sized once, before the timed loop, because the encoder writes through a bare pointer and the
  // allocation must not count as encoding time.
  std::string out(zelvo::common::base64_encoded_size(n), '\0');
  for (auto _ : state) {
    zelvo::common::base64_encode_to(in.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Decode(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto in = input(n);
  const auto text = zelvo::common::base64_encode(in.data(), n);
  std::vector<std::uint8_t> out(zelvo::common::base64_decoded_capacity(text.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(zelvo::common::base64_decode_to(text, out.data()));
    benchmark::ClobberMemory();
  }
  // Counts the n decoded bytes, not the Base64 text, which is about a third longer, so the rate
  // has the same unit as BM_Memcpy and BM_Encode.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_Encode)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_Decode)->Arg(1 << 20)->Arg(64 << 20);
