/*
 * Builds display text for ISO 8601 date-times, day ordinals and byte sizes, and writes local clock
 * time in ISO form. The timestamp formatters first run parse_iso, which moves a Cursor over the
 * text and accepts it only if nothing is left over. Seconds and zone are checked for form and then
 * dropped, so the output depends on the written date, hour and minute. The replaceable clock is
 * the only changeable state shared between calls, and a mutex guards it.
 */
#include "common/format.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

namespace zelvo::common {
namespace {

constexpr const char* WEEKDAYS[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                    "Friday", "Saturday", "Sunday"};
constexpr const char* MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};

struct WallClock {
  int year, month, day, hour, minute;
};

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects m from 1 to 12, since it indexes the table directly.
int days_in_month(int y, int m) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : DAYS[m - 1];
}

// 0 = Monday. Counts days from 1970-01-01 (a Thursday) with the civil calendar.
int weekday(int y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end and keeps it from shifting
  // later months.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Five months from March on span 153 days, so this integer formula gives the days before the
  // month without a table.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year cycle has 146097 days, and 719468 moves the origin to 1970-01-01. For 2025-03-03,
  // era 5 and doe 9133 give day 20150.
  const long days = static_cast<long>(era) * 146097 + doe - 719468;
  // Day 0 was a Thursday, index 3, hence the + 3; the + 7 keeps the remainder of earlier dates
  // from being negative. Day 20150 leaves 4, and (4 + 7 + 3) % 7 = 0, a Monday.
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

// Reads a text from left to right. A failed digits, eat or eat_any leaves the position unchanged,
// so the caller can try another form. It holds only a view, so the text must outlive it.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool digits(int count, int& out) {
    // pos_ never passes the end, so this unsigned subtraction cannot wrap.
    if (s_.size() - pos_ < static_cast<size_t>(count)) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
      const char c = s_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos_ += count;
    out = v;
    return true;
  }
  bool eat(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool eat_any(std::string_view set) {
    if (pos_ < s_.size() && set.find(s_[pos_]) != std::string_view::npos) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Needs at least one digit, so a decimal point with nothing after it is rejected.
  bool skip_digits() {
    const size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }
  bool done() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// Zone designator: Z, +HH, +HHMM, +HH:MM (seconds allowed as :SS[.ffffff]).
bool parse_zone(Cursor& c) {
  if (c.eat('Z') || c.eat('z')) return c.done();
  if (!c.eat_any("+-")) return false;
  int hh = 0, mm = 0;
  if (!c.digits(2, hh) || hh > 23) return false;
  if (c.done()) return true;
  // Zone seconds are allowed only in the colon form: "+05:30:15" passes, "+053015" does not.
  const bool colon = c.eat(':');
  if (!c.digits(2, mm) || mm > 59) return false;
  if (c.done()) return true;
  if (colon && c.eat(':')) {
    int ss = 0;
    if (!c.digits(2, ss) || ss > 59) return false;
    if (c.eat('.') && !c.skip_digits()) return false;
  }
  return c.done();
}

std::optional<WallClock> parse_iso(std::string_view text) {
  Cursor c(text);
  WallClock w{};
  if (!c.digits(4, w.year) || !c.eat('-') || !c.digits(2, w.month) || !c.eat('-') || !c.digits(2, w.day))
    return std::nullopt;
  // The month is tested before days_in_month runs, because that function uses it as an index.
  if (w.month < 1 || w.month > 12 || w.day < 1 || w.day > days_in_month(w.year, w.month) || w.year < 1)
    return std::nullopt;
  if (c.done()) return w;  // a bare date is midnight
  if (!c.eat_any("T ")) return std::nullopt;
  if (!c.digits(2, w.hour) || w.hour > 23) return std::nullopt;
  if (!c.eat(':') || !c.digits(2, w.minute) || w.minute > 59) return std::nullopt;
  // Seconds are optional and are not stored in WallClock; they are read so that a malformed value
  // rejects the whole text.
  if (c.eat(':')) {
    int second = 0;
    if (!c.digits(2, second) || second > 59) return std::nullopt;
    if (c.eat_any(".,") && !c.skip_digits()) return std::nullopt;
  }
  if (c.done()) return w;
  if (!parse_zone(c)) return std::nullopt;
  return w;
}

std::mutex clock_mutex;
// Guarded by clock_mutex; while it is empty, the system clock is used.
Clock current_clock;

}  // namespace

std::string get_day_with_suffix(int day) {
  const char* suffix = "th";
  // The last two digits decide first, so 11 to 13 keep "th" while 21 gets "st".
  if (day % 100 < 11 || day % 100 > 13) {
    switch (day % 10) {
      case 1: suffix = "st"; break;
      case 2: suffix = "nd"; break;
      case 3: suffix = "rd"; break;
      default: break;
    }
  }
  return std::to_string(day) + suffix;
}

std::string format_timestamp(std::string_view iso) { return try_format_timestamp(iso).value_or(std::string(iso)); }

std::optional<std::string> try_format_timestamp(std::string_view iso) {
  const auto w = parse_iso(iso);
  if (!w) return std::nullopt;
  // Hours 0 and 12 both show as 12, and 13 shows as 1; AM or PM comes from the 24-hour value.
  const int hour12 = w->hour % 12 == 0 ? 12 : w->hour % 12;
  char time_part[32];
  std::snprintf(time_part, sizeof time_part, "%d:%02d %s", hour12, w->minute, w->hour < 12 ? "AM" : "PM");
  std::string out;
  out.reserve(48);
  out += WEEKDAYS[weekday(w->year, w->month, w->day)];
  out += ", ";
  out += MONTHS[w->month - 1];
  out += ' ';
  out += get_day_with_suffix(w->day);
  out += ", ";
  char year[8];
  std::snprintf(year, sizeof year, "%04d", w->year);
  out += year;
  out += " at ";
  out += time_part;
  return out;
}

std::string format_short_timestamp(std::string_view iso, std::string_view today) {
  const auto w = parse_iso(iso);
  if (!w) return std::string(iso);
  const int hour12 = w->hour % 12 == 0 ? 12 : w->hour % 12;
  char time_part[32];
  std::snprintf(time_part, sizeof time_part, "%d:%02d %s", hour12, w->minute, w->hour < 12 ? "AM" : "PM");
  const auto now = parse_iso(today);
  // The date is left out only if `today` parses too; if it does not, the form with the year is
  // used.
  if (now && now->year == w->year && now->month == w->month && now->day == w->day) return time_part;
  char date_part[32];
  // The view covers a string literal, so data() is zero-terminated as snprintf expects; %.3s takes
  // the first three letters.
  const std::string_view month = MONTHS[w->month - 1];
  if (now && now->year == w->year) {
    std::snprintf(date_part, sizeof date_part, "%.3s %d, ", month.data(), w->day);
  } else {
    std::snprintf(date_part, sizeof date_part, "%.3s %d, %04d, ", month.data(), w->day, w->year);
  }
  return std::string(date_part) + time_part;
}

std::string format_size(std::uint64_t bytes) {
  char buf[64];
  // The unit is chosen from the exact count and steps by 1024, so 1536 becomes "1.5 KB".
  if (bytes < 1024ULL) {
    std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(bytes));
  } else if (bytes < 1048576ULL) {
    std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else if (bytes < 1073741824ULL) {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / 1073741824.0);
  }
  return buf;
}

std::string format_local_timestamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = when.time_since_epoch();
  // duration_cast cuts toward zero, so 0.25 s before 1970 gives 0 s and -250000 microseconds; the
  // correction below makes that -1 s and 750000.
  auto secs = duration_cast<seconds>(since_epoch);
  auto micros = duration_cast<microseconds>(since_epoch - secs).count();
  if (micros < 0) {  // times before 1970: keep the fraction positive
    micros += 1000000;
    secs -= seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(secs.count());
  // Both platform calls fill this local struct rather than a buffer shared between threads; their
  // arguments come in opposite order.
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char buf[48];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  // The date and time take 19 characters, and the fraction is written over their terminating zero.
  if (micros != 0) std::snprintf(buf + n, sizeof buf - n, ".%06lld", static_cast<long long>(micros));
  return buf;
}

void set_clock(Clock clock) {
  std::lock_guard<std::mutex> lock(clock_mutex);
  current_clock = std::move(clock);
}

std::string local_timestamp_text() {
  std::chrono::system_clock::time_point now;
  {
    // The clock function runs while the lock is held, so it must not call set_clock or
    // local_timestamp_text, which would lock the same mutex again. Formatting happens after the
    // lock is released.
    std::lock_guard<std::mutex> lock(clock_mutex);
    now = current_clock ? current_clock() : std::chrono::system_clock::now();
  }
  return format_local_timestamp(now);
}

}  // namespace zelvo::common
