#pragma once
// Text forms shared by several windows: timestamps, day ordinals, byte sizes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::common {

// "Monday, March 3rd, 2025 at 4:05 PM" for an ISO 8601 date-time. Fractional
// seconds and a zone offset are accepted; the wall-clock fields are shown as
// written, never converted. Text that does not parse comes back unchanged.
std::string format_timestamp(std::string_view iso);
// The same form, or nullopt when the text does not parse.
std::optional<std::string> try_format_timestamp(std::string_view iso);

// The short form for a narrow column: "4:05 PM" when the date-time falls on
// the day of `today` (an ISO 8601 date-time of the local clock, e.g.
// local_timestamp_text()), "Dec 17, 4:05 PM" on another day of the same
// year and "Dec 17, 2025, 4:05 PM" in another year. Text that does not
// parse comes back unchanged.
std::string format_short_timestamp(std::string_view iso, std::string_view today);

// The day with its English ordinal suffix: 1st, 2nd, 3rd, 4th, 11th, 12th, 13th, 21st...
std::string get_day_with_suffix(int day);

// "0 bytes", "1023 bytes", "1.5 KB", "1.0 MB", "2.0 GB".
std::string format_size(std::uint64_t bytes);

// Local time as YYYY-MM-DDTHH:MM:SS, with ".ffffff" appended unless the
// microseconds are zero.
std::string format_local_timestamp(std::chrono::system_clock::time_point when);

// The current local time in that form, read from the replaceable clock.
std::string local_timestamp_text();

using Clock = std::function<std::chrono::system_clock::time_point()>;
// Replaces the clock behind local_timestamp_text(); an empty function restores
// the system clock. Meant for tests that need a fixed time.
void set_clock(Clock clock);

}  // namespace zelvo::common
