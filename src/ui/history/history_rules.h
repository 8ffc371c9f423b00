#pragma once
// Reading the chat history log back: the day files of a contact, newest day
// first, each parsed into entries as the history window and the search show
// them. No wx here.
//
// A day is read whole when it is first needed and kept as its bytes and the
// offset of each entry; the fields of an entry are made when it is shown.
// So the memory a history takes stays near the size of the days read, and
// days nobody scrolled to are never read.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::ui {

// One entry of a day file as shown: time and sender as written, the text
// with its continuation lines joined by line feeds. Bytes that are not UTF-8
// come out as U+FFFD. Lines before the first entry of a file make an entry
// of their own with an empty time and sender.
struct HistoryEntry {
  std::string time;
  std::string sender;
  std::string text;
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// "2026-12-14" for "2026-12-14.txt"; nullopt for any other name, a date
// that is not on the calendar included.
std::optional<std::string> history_file_date(std::string_view file_name);

// The row that begins a day: "Monday, December 14th, 2026", as the dates of
// the chat window are written.
std::string history_day_heading(std::string_view date);

// What an entry's time cell shows under its day's row: the time of day
// ("10:05 AM") when the entry's time is on that day ("Monday, December 14th,
// 2026 at 10:05 AM"); otherwise the whole time (an entry written just after
// midnight with the day before's time, a time kept as received).
std::string history_time_cell(std::string_view time, std::string_view day_heading);

// The row of a day that could not be read: "Could not read 2026-12-14: <reason>".
std::string history_unreadable_text(std::string_view date, std::string_view reason);

// The only row of a history with no saved day.
std::string no_history_text(std::string_view shown_contact);

// What a search of every history says it found: "1 entry found", "12
// entries found", "More than 1,000 entries found" when it stopped at the limit.
std::string history_found_text(std::size_t hits, bool more);
// The last row of a search that stopped at the limit.
std::string more_history_found_text(std::size_t limit);

// Where a contact's day files live (the folder the chat window writes to).
std::filesystem::path history_folder(const std::filesystem::path& home, const std::string& contact);

// The dates of the contact's day files, newest first. Empty when there are
// none, when the folder cannot be listed, and for a name the log refuses.
std::vector<std::string> history_dates(const std::filesystem::path& home, const std::string& contact);

// The entries of a day file's text, where each begins (byte offsets, in
// file order). A line begins an entry when it reads "[<time>] <sender>: ...";
// every other line continues the entry before it, whether it carries the
// two-space indent this program writes or none (older files).
std::vector<std::uint32_t> history_entry_starts(std::string_view day_text);

// The entry that spans `raw` (from one start to the next, line ends
// included): LF or CR LF, with or without a last line end.
HistoryEntry parse_history_entry(std::string_view raw);

// A day file read whole, with its entries found.
struct HistoryDay {
  std::string date;
  std::optional<std::string> error;   // why it could not be read; then no entries
  std::string bytes;                  // the file as read
  std::vector<std::uint32_t> starts;  // where each entry begins in `bytes`

  std::size_t entry_count() const { return starts.size(); }
  std::string_view raw_entry(std::size_t index) const;
  HistoryEntry entry(std::size_t index) const { return parse_history_entry(raw_entry(index)); }
  // The memory the day keeps.
  std::size_t bytes_held() const { return bytes.capacity() + starts.capacity() * sizeof(std::uint32_t); }
};

// Reads one day file of the contact; a file that cannot be read gives a day
// with its error set (the text of the failure) and no entries.
HistoryDay read_history_day(const std::filesystem::path& home, const std::string& contact, const std::string& date);

// The history of one contact, read a day at a time, newest day first.
class HistoryReader {
 public:
  HistoryReader(std::filesystem::path home, std::string contact);

  const std::string& contact() const { return contact_; }
  // Every saved day, newest first; known from the folder without reading a file.
  const std::vector<std::string>& dates() const { return dates_; }
  std::size_t days_read() const { return days_.size(); }
  bool all_read() const { return days_.size() == dates_.size(); }
  // Reads the next older day; nullptr when all are read.
  const HistoryDay* read_older_day();
  // The index-th newest day, read already.
  const HistoryDay& day(std::size_t index) const { return days_.at(index); }
  // Reads older days until `date` is read; its index, or nullopt for a day
  // that has no file.
  std::optional<std::size_t> read_until(std::string_view date);
  std::size_t bytes_held() const;

 private:
  std::filesystem::path home_;
  std::string contact_;
  std::vector<std::string> dates_;
  std::vector<HistoryDay> days_;
};

// Searching every contact's history.
struct HistoryHit {
  std::string contact;
  std::string date;
  std::size_t entry = 0;  // index of the entry in its day file
  HistoryEntry shown;
  friend bool operator==(const HistoryHit&, const HistoryHit&) = default;
};

struct HistorySearch {
  std::vector<HistoryHit> hits;  // newest day first, the newest entry of a day first
  bool more = false;             // more entries matched than were kept
  bool cancelled = false;
};

// Whether the entry holds the query (already lower-cased, lower_text), in
// its sender or its text, as find in the chat window matches a row.
bool history_entry_matches(const HistoryEntry& entry, std::string_view lowered_query);

// Entries of every contact's days that hold the query, at most `limit`.
// Stops early, with `cancelled` set, once `cancel` is true. An empty query
// finds nothing.
HistorySearch search_history(const std::filesystem::path& home, std::string_view lowered_query, std::size_t limit,
                             const std::atomic<bool>& cancel);

}  // namespace zelvo::ui
