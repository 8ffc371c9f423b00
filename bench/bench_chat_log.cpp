// The chat history log: 10,000 entries written the way a chat window writes
// them (path, name check, directories, open, append, close for every entry),
// against a plain append of the same bytes to one open file, measured in the
// same run.
#include "ui/chat/chat_log_rules.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int ENTRIES = 10000;

std::vector<std::string> entries() {
  std::vector<std::string> out;
  out.reserve(ENTRIES);
  for (int i = 0; i < ENTRIES; ++i)
    out.push_back(zelvo::ui::chat_log_entry("Monday, March 3rd, 2025 at 4:05 PM", i % 2 ? "alice" : "bob",
                                            "See you at four, bring the notes " + std::to_string(i)));
  return out;
}

std::size_t bytes_of(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.size();
  return n;
}

fs::path scratch() { return fs::temp_directory_path() / ("zelvo-bench-log-" + std::to_string(::getpid())); }

void BM_PlainAppend(benchmark::State& state) {
  const auto lines = entries();
  const fs::path file = scratch() / "plain.txt";
  fs::create_directories(file.parent_path());
  for (auto _ : state) {
    std::FILE* out = std::fopen(file.c_str(), "ab");
    for (const auto& line : lines) std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
  }
  fs::remove_all(scratch());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_of(lines)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ENTRIES);
}
BENCHMARK(BM_PlainAppend)->Unit(benchmark::kMillisecond);

void BM_HistoryLog(benchmark::State& state) {
  const auto lines = entries();
  const fs::path home = scratch();
  for (auto _ : state) {
    for (const auto& line : lines) zelvo::ui::save_chat_log_entry(home, "bob", "2025-03-03", line);
  }
  fs::remove_all(scratch());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_of(lines)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ENTRIES);
}
BENCHMARK(BM_HistoryLog)->Unit(benchmark::kMillisecond);

}  // namespace
