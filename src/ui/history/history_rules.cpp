/*
 * Turns the day files of the chat log back into entries and searches them. Listing a contact's
 * folder gives the dates; reading a day loads the whole file and notes the offset where each entry
 * begins; the fields are parsed from that byte range when an entry is asked for. HistoryReader
 * does this day by day for one contact, with days_[n] belonging to dates_[n]. search_history
 * instead lists the days of the contacts first, then loads one at a time and keeps parsed copies
 * of the hits. A failed read comes back as text in the day, not as an exception.
 */
#include "ui/history/history_rules.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "common/format.h"
#include "common/utf8.h"
#include "transfer/transfer_texts.h"
#include "ui/chat/chat_log_rules.h"
#include "ui/chat/chat_rules.h"
#include "ui/main/contact_rules.h"

namespace zelvo::ui {

namespace fs = std::filesystem;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks nothing: history_file_date has tested every character as a digit before it passes at most
// four of them.
int number(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// The month must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string utf8_name(const fs::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

// Where the line that begins at `begin` ends (its line feed, or the end).
std::size_t line_end(std::string_view text, std::size_t begin) {
  const std::size_t end = text.find('\n', begin);
  return end == std::string_view::npos ? text.size() : end;
}

// The line without its line end (LF, CR LF, or a CR left at the very end).
std::string_view line_at(std::string_view text, std::size_t begin) {
  std::string_view line = text.substr(begin, line_end(text, begin) - begin);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// "[<time>] <sender>: <text>": where the time ends ("] ") and where the
// sender ends (": "), or nullopt for a line that begins no entry.
struct EntryHead {
  std::size_t time_end;
  std::size_t sender_end;
};

// In "[10:05] Ann: hi: you" time_end is 6 and sender_end is 11. The search for ": " starts after
// the time, and the first one found ends the sender, so later ones stay in the text.
std::optional<EntryHead> entry_head(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t time_end = line.find("] ");
  if (time_end == std::string_view::npos) return std::nullopt;
  const std::size_t sender_end = line.find(": ", time_end + 2);
  if (sender_end == std::string_view::npos) return std::nullopt;
  return EntryHead{time_end, sender_end};
}

// The text with every byte that is not part of valid UTF-8 as U+FFFD.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i++]));
      continue;
    }
    std::size_t len = 1;
    const char32_t cp = common::decode_utf8(p + i, text.size() - i, len);
    // A genuine U+FFFD in the text is three bytes long, so the length of 1 tells a bad byte from
    // it.
    if (cp == 0xFFFD && len == 1) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

#ifdef _WIN32
std::FILE* open_for_reading(const fs::path& file) { return _wfopen(file.c_str(), L"rb"); }
#else
std::FILE* open_for_reading(const fs::path& file) { return std::fopen(file.c_str(), "rb"); }
#endif

// The whole file, or the text of the failure.
std::optional<std::string> read_whole(const fs::path& file, std::string& bytes) {
  std::error_code ec;
  // On some systems a directory opens like a file and fails only when read, so it is turned away
  // first.
  if (fs::is_directory(file, ec)) return std::make_error_code(std::errc::is_a_directory).message();
  std::FILE* in = open_for_reading(file);
  if (!in) return errno_text(errno);
  // The size only saves reallocations. If it is unknown or the file grows meanwhile, the loop
  // below still reads to the end.
  const std::uintmax_t size = fs::file_size(file, ec);
  if (!ec) bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, UINT32_MAX)));
  std::optional<std::string> failure;
  char chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
    bytes.append(chunk, got);
    // Entry offsets are kept in 32 bits, so a longer file could not be indexed.
    if (bytes.size() > UINT32_MAX) {
      failure = "the file is too large";
      break;
    }
    if (got < sizeof chunk) {
      // Taken before fclose, which may change errno.
      if (std::ferror(in)) failure = errno_text(errno);
      break;
    }
  }
  std::fclose(in);
  // No partial text is kept, and its memory is given back too.
  if (failure) {
    bytes.clear();
    bytes.shrink_to_fit();
  }
  return failure;
}

// The part of a raw entry that find looks in (sender and text), for a
// quick look before the entry is made; the time is skipped.
std::size_t searched_from(std::string_view raw) {
  const auto head = entry_head(line_at(raw, 0));
  return head ? head->time_end + 2 : 0;
}

// Appends the day's matching entries, newest first.
void search_day(const HistoryDay& day, const std::string& contact, std::string_view query,
                std::vector<HistoryHit>& hits) {
  const std::string lowered = lower_text(day.bytes);
  std::vector<std::size_t> found;  // entry indexes, oldest first
  // A match in the raw bytes only makes a candidate: it may lie in the ": " after the sender or in
  // a line's indent, which are not part of the parsed fields. The parsed entry decides.
  const auto check = [&](std::size_t index) {
    const HistoryEntry entry = day.entry(index);
    if (history_entry_matches(entry, query)) found.push_back(index);
  };
  if (lowered.size() != day.bytes.size()) {
    // Some character changed its length when lower-cased: entry by entry.
    for (std::size_t index = 0; index < day.entry_count(); ++index)
      if (lower_text(day.raw_entry(index)).find(query) != std::string::npos) check(index);
  } else {
    const std::string_view text(lowered);
    std::size_t at = text.find(query);
    while (at != std::string_view::npos) {
      // Finds the first start beyond the match; the entry before it holds the match. With starts
      // 0, 40, 90 and a match at 57, next points to 90, so index is 1 and the range is 40 to 90.
      // The first start is 0, so index cannot fall below zero.
      const auto next = std::upper_bound(day.starts.begin(), day.starts.end(), static_cast<std::uint32_t>(at));
      const std::size_t index = static_cast<std::size_t>(next - day.starts.begin()) - 1;
      const std::size_t begin = day.starts[index];
      const std::size_t end = next == day.starts.end() ? text.size() : *next;
      const std::size_t from = begin + searched_from(text.substr(begin, end - begin));
      // A first match inside the time does not count, but the same entry may hold another one
      // further on.
      if (at >= from || text.substr(from, end - from).find(query) != std::string_view::npos) check(index);
      // Goes on at the next entry, so an entry with several matches is checked once and the
      // indexes stay in ascending order.
      at = text.find(query, end);
    }
  }
  for (auto index = found.rbegin(); index != found.rend(); ++index)
    hits.push_back({contact, day.date, *index, day.entry(*index)});
}

}  // namespace

std::optional<std::string> history_file_date(std::string_view name) {
  // The length is tested first, which makes the fixed positions below valid to read.
  if (name.size() != 14 || !name.ends_with(".txt") || name[4] != '-' || name[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(name[i])) return std::nullopt;
  const int year = number(name.substr(0, 4));
  const int month = number(name.substr(5, 2));
  const int day = number(name.substr(8, 2));
  // The month is tested before days_in_month uses it as an index. February 29 passes for 2024 but
  // not for 2023.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return std::string(name.substr(0, 10));
}

std::string history_day_heading(std::string_view date) {
  const auto formatted = common::try_format_timestamp(std::string(date) + "T00:00:00");
  if (!formatted) return std::string(date);
  // Cuts off the time of day; without " at " in the text, rfind gives npos and the whole of it is
  // kept.
  return formatted->substr(0, formatted->rfind(" at "));
}

std::string history_time_cell(std::string_view time, std::string_view day_heading) {
  const std::string prefix = std::string(day_heading) + " at ";
  // The time must be longer than the prefix, or the cell would come out empty.
  if (time.size() > prefix.size() && time.starts_with(prefix)) return std::string(time.substr(prefix.size()));
  return std::string(time);
}

std::string history_unreadable_text(std::string_view date, std::string_view reason) {
  return "Could not read " + std::string(date) + ": " + std::string(reason);
}

std::string no_history_text(std::string_view shown_contact) {
  return "No saved history with " + std::string(shown_contact) + ".";
}

namespace {

// 1000 as "1,000".
std::string grouped(std::size_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so an insertion does not shift the places still to come: 1234567 becomes
  // 1234,567 and then 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

std::string history_found_text(std::size_t hits, bool more) {
  if (more) return "More than " + grouped(hits) + " entries found";
  return grouped(hits) + (hits == 1 ? " entry found" : " entries found");
}

std::string more_history_found_text(std::size_t limit) {
  return "More entries were found; the newest " + grouped(limit) + " are shown.";
}

fs::path history_folder(const fs::path& home, const std::string& contact) {
  // Derived from the path of a log file, so that the folder layout is decided in chat_log_path
  // alone.
  return chat_log_path(home, contact, "").parent_path();
}

std::vector<std::string> history_dates(const fs::path& home, const std::string& contact) {
  std::vector<std::string> dates;
  if (refused_contact_dir_name(contact)) return dates;
  std::error_code ec;
  // An error ends the listing without throwing; dates found before it are kept.
  for (fs::directory_iterator it(history_folder(home, contact), ec), end; !ec && it != end; it.increment(ec)) {
    if (auto date = history_file_date(utf8_name(it->path()))) dates.push_back(std::move(*date));
  }
  // Year, month and day have fixed widths, so text order is date order.
  std::sort(dates.begin(), dates.end(), std::greater<>());
  return dates;
}

// For text that is not empty the first start is 0 and the rest ascend, so the entries cover the
// text without gaps; raw_entry and search_day rely on this. Offsets fit 32 bits because read_whole
// limits the size.
std::vector<std::uint32_t> history_entry_starts(std::string_view text) {
  std::vector<std::uint32_t> starts;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = line_end(text, begin);
    // Lines before the first entry make one of their own.
    if (starts.empty() || entry_head(line_at(text, begin))) starts.push_back(static_cast<std::uint32_t>(begin));
    begin = end + 1;
  }
  starts.shrink_to_fit();
  return starts;
}

HistoryEntry parse_history_entry(std::string_view raw) {
  HistoryEntry entry;
  const std::string_view first = line_at(raw, 0);
  std::string text;
  if (const auto head = entry_head(first)) {
    entry.time = valid_utf8(first.substr(1, head->time_end - 1));
    entry.sender = valid_utf8(first.substr(head->time_end + 2, head->sender_end - head->time_end - 2));
    text = first.substr(head->sender_end + 2);
  } else {
    text = first;
  }
  // Empty lines inside an entry are kept as line feeds, while the last line end adds nothing.
  for (std::size_t begin = line_end(raw, 0) + 1; begin < raw.size(); begin = line_end(raw, begin) + 1) {
    std::string_view line = line_at(raw, begin);
    // Only one indent is taken off, so further leading spaces remain part of the text.
    if (line.starts_with(LOG_CONTINUATION_INDENT)) line.remove_prefix(LOG_CONTINUATION_INDENT.size());
    text.append("\n").append(line);
  }
  entry.text = valid_utf8(text);
  return entry;
}

// The view points into bytes and holds only while the day lives unchanged. An index out of range
// throws from at().
std::string_view HistoryDay::raw_entry(std::size_t index) const {
  const std::size_t begin = starts.at(index);
  const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : bytes.size();
  return std::string_view(bytes).substr(begin, end - begin);
}

HistoryDay read_history_day(const fs::path& home, const std::string& contact, const std::string& date) {
  HistoryDay day;
  day.date = date;
  if (auto refused = refused_contact_dir_name(contact)) {
    day.error = std::move(*refused);
    return day;
  }
  day.error = read_whole(chat_log_path(home, contact, date), day.bytes);
  if (!day.error) day.starts = history_entry_starts(day.bytes);
  return day;
}

// The dates are listed from home_ and contact_, which must therefore stay declared before dates_
// in the class.
HistoryReader::HistoryReader(fs::path home, std::string contact)
    : home_(std::move(home)), contact_(std::move(contact)), dates_(history_dates(home_, contact_)) {}

const HistoryDay* HistoryReader::read_older_day() {
  if (all_read()) return nullptr;
  // The number of days read is also the index of the next date. Growing days_ may move its
  // elements, so a pointer or reference to an earlier day must not be kept across this call.
  days_.push_back(read_history_day(home_, contact_, dates_[days_.size()]));
  return &days_.back();
}

std::optional<std::size_t> HistoryReader::read_until(std::string_view date) {
  const auto found = std::find(dates_.begin(), dates_.end(), date);
  if (found == dates_.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(found - dates_.begin());
  while (days_.size() <= index) read_older_day();
  return index;
}

std::size_t HistoryReader::bytes_held() const {
  std::size_t held = 0;
  for (const auto& day : days_) held += day.bytes_held();
  return held;
}

bool history_entry_matches(const HistoryEntry& entry, std::string_view lowered_query) {
  // Searching for an empty string would match every entry.
  if (lowered_query.empty()) return false;
  // The line feed keeps a query from matching across the end of the sender and the start of the
  // text.
  return lower_text(transfer::shown_name(entry.sender) + "\n" + shown_message_text(entry.text)).find(lowered_query) !=
         std::string::npos;
}

HistorySearch search_history(const fs::path& home, std::string_view query, std::size_t limit,
                             const std::atomic<bool>& cancel) {
  HistorySearch result;
  if (query.empty()) return result;
  struct Day {
    std::string date;
    std::string contact;
  };
  std::vector<Day> days;
  std::error_code ec;
  // The name "x" only serves to build a contact's folder; its parent is the folder that is listed.
  const fs::path chats = history_folder(home, "x").parent_path();
  for (fs::directory_iterator it(chats, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string contact = utf8_name(it->path());
    for (auto& date : history_dates(home, contact)) days.push_back({std::move(date), contact});
  }
  // Newest first across contacts, so the limit drops the oldest days; the contact name settles
  // equal dates.
  std::sort(days.begin(), days.end(),
            [](const Day& a, const Day& b) { return a.date != b.date ? a.date > b.date : a.contact < b.contact; });
  for (const auto& [date, contact] : days) {
    // Looked at once per day: a day already begun is finished, and the hits so far are returned.
    // Relaxed order is enough, as the flag guards no other data.
    if (cancel.load(std::memory_order_relaxed)) {
      result.cancelled = true;
      break;
    }
    const HistoryDay day = read_history_day(home, contact, date);
    if (day.error) continue;
    search_day(day, contact, query, result.hits);
    // Exactly limit hits do not stop the search; one more proves there are more. With a limit of
    // 1000, 990 hits and a day with 15 make 1005, and the 5 oldest of that day are cut.
    if (result.hits.size() > limit) {
      result.hits.resize(limit);
      result.more = true;
      break;
    }
  }
  return result;
}

}  // namespace zelvo::ui
