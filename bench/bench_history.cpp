// Reading the chat history back, on years of it: one contact's 100,000
// entries over 1,000 day files, and 1,000,000 entries over ten contacts.
// Each figure has its baseline in the same run: the same files read with a
// plain loop (fread, and a plain search of the bytes for the search).
//   BM_PlainRead/BM_OpenHistory: what the history window does when it opens
//     (the day files listed, the newest days read until 200 rows, their
//     entries made), against reading every file of the contact;
//   BM_ReadWholeHistory: every day read; its counter memory_x is the memory
//     the reader holds over the size of the files;
//   BM_PlainSearch/BM_SearchHistory: a word in ten entries of the million,
//     so the whole history is searched.
#include "ui/history/history_rules.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/chat/chat_log_rules.h"

namespace {

namespace fs = std::filesystem;

constexpr int CONTACTS = 10;
constexpr int DAYS = 1000;
constexpr int ENTRIES_PER_DAY = 100;  // 100,000 a contact, 1,000,000 in all
constexpr const char* RARE_WORD = "Zanzibar";

std::string contact_name(int contact) { return "contact" + std::to_string(contact); }

std::string date_of(int day) {
  // 1,000 days from 2024-01-01, calendar-correct enough for file names.
  static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 2024, month = 0, rest = day;
  for (;;) {
    const int in_month = month == 1 && year % 4 != 0 ? 28 : month_days[month];
    if (rest < in_month) break;
    rest -= in_month;
    if (++month == 12) month = 0, ++year;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month + 1, rest + 1);
  return text;
}

struct Corpus {
  ~Corpus() {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  fs::path home;
  std::vector<fs::path> files;        // every day file
  std::vector<fs::path> first_files;  // those of the first contact
  std::size_t first_bytes = 0;
};

const Corpus& corpus() {
  static const Corpus made = [] {
    Corpus c;
    c.home = fs::temp_directory_path() / "zelvo-bench-history";
    fs::remove_all(c.home);
    for (int contact = 0; contact < CONTACTS; ++contact) {
      const std::string name = contact_name(contact);
      for (int day = 0; day < DAYS; ++day) {
        const std::string date = date_of(day);
        std::string text;
        for (int i = 0; i < ENTRIES_PER_DAY; ++i) {
          const bool rare = (contact * DAYS + day) % 997 == 0 && i == 7;
          text += zelvo::ui::chat_log_entry(
              date + "T16:05:09", i % 2 ? "alice" : name,
              "See you at four, bring the notes " + std::to_string(i) + (rare ? std::string(" from ") + RARE_WORD : "") +
                  (i % 10 == 0 ? "\nand a second line" : ""));
        }
        const fs::path file = zelvo::ui::chat_log_path(c.home, name, date);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        c.files.push_back(file);
        if (contact == 0) {
          c.first_files.push_back(file);
          c.first_bytes += text.size();
        }
      }
    }
    return c;
  }();
  return made;
}

std::string read_plain(const fs::path& file) {
  std::string bytes;
  std::FILE* in = std::fopen(file.string().c_str(), "rb");
  if (!in) return bytes;
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.append(chunk, got);
  std::fclose(in);
  return bytes;
}

void BM_PlainRead(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    std::size_t lines = 0;
    for (const auto& file : c.first_files) {
      const std::string bytes = read_plain(file);
      for (char ch : bytes) lines += ch == '\n';
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.first_bytes));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_OpenHistory(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    zelvo::ui::HistoryReader reader(c.home, contact_name(0));
    std::size_t rows = 0;
    std::size_t text = 0;
    while (rows < 200) {
      const auto* day = reader.read_older_day();
      if (!day) break;
      rows += 1 + day->entry_count();
      for (std::size_t i = 0; i < day->entry_count(); ++i) text += day->entry(i).text.size();
    }
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_OpenHistory)->Unit(benchmark::kMillisecond);

void BM_ReadWholeHistory(benchmark::State& state) {
  const Corpus& c = corpus();
  std::size_t held = 0;
  for (auto _ : state) {
    zelvo::ui::HistoryReader reader(c.home, contact_name(0));
    while (reader.read_older_day()) {
    }
    held = reader.bytes_held();
    benchmark::DoNotOptimize(held);
  }
  state.counters["memory_x"] = static_cast<double>(held) / static_cast<double>(c.first_bytes);
  state.counters["file_mib"] = static_cast<double>(c.first_bytes) / (1 << 20);
}
BENCHMARK(BM_ReadWholeHistory)->Unit(benchmark::kMillisecond);

void BM_PlainSearch(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    std::size_t found = 0;
    for (const auto& file : c.files) {
      const std::string bytes = read_plain(file);
      for (auto at = bytes.find(RARE_WORD); at != std::string::npos; at = bytes.find(RARE_WORD, at + 1)) ++found;
    }
    benchmark::DoNotOptimize(found);
    state.counters["found"] = static_cast<double>(found);
  }
}
BENCHMARK(BM_PlainSearch)->Unit(benchmark::kMillisecond);

void BM_SearchHistory(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::atomic<bool> cancel{false};
  for (auto _ : state) {
    const auto result = zelvo::ui::search_history(c.home, "zanzibar", 1000, cancel);
    state.counters["found"] = static_cast<double>(result.hits.size());
  }
}
BENCHMARK(BM_SearchHistory)->Unit(benchmark::kMillisecond);

// A word in every entry: the search stops at the limit.
void BM_SearchCommonWord(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::atomic<bool> cancel{false};
  for (auto _ : state) {
    const auto result = zelvo::ui::search_history(c.home, "notes", 1000, cancel);
    state.counters["found"] = static_cast<double>(result.hits.size());
  }
}
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMillisecond);

}  // namespace
