/*
 * Turns the held part of an unfinished line into progress reports. ArrivingLineWatch::held limits
 * how often it looks, asks for the waiting transfers, matches one through read_line_head and
 * transfer_of_line, and estimates the content received from the held length. NewestArrival is a
 * one-slot, mutex-guarded handover for such reports between threads.
 */
#include "net/arriving_line.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace zelvo::net {
namespace {

// A cursor over the scanned start of a line; every step stops at its end.
struct Scan {
  std::string_view text;
  std::size_t at = 0;

  bool done() const { return at >= text.size(); }
  char peek() const { return text[at]; }
  void skip_space() {
    while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at;
  }
  // A string token from its opening quote to its closing one, quotes
  // included; nullopt when it does not end within the text.
  std::optional<std::string_view> string_token() {
    // The cursor must stand on the opening quote; the loop starts one past it.
    const std::size_t begin = at;
    for (++at; !done(); ++at) {
      if (peek() == '\\') {
        // Together with the loop's own step this passes the escaped character, so \" does not end
        // the token. A backslash at the very end moves the cursor past the text, which done()
        // allows for.
        ++at;
        continue;
      }
      if (peek() == '"') {
        ++at;
        return text.substr(begin, at - begin);
      }
    }
    return std::nullopt;
  }
  // Steps over one value that is not a string; false when it does not end
  // within the text.
  bool skip_value() {
    if (peek() != '{' && peek() != '[') {
      while (!done() && peek() != ',' && peek() != '}') ++at;
      // The ',' or '}' is left for the caller. Running out of text counts as unfinished, since a
      // number may be cut in the middle.
      return !done();
    }
    // Both bracket kinds share one count, and strings are stepped over whole: [{"a":"]"}] goes 1,
    // 2, 1, 0, the quoted bracket not counting.
    int depth = 0;
    while (!done()) {
      const char c = peek();
      if (c == '"') {
        if (!string_token()) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at;
      if (depth == 0) return true;
    }
    return false;
  }
};

// Parsing the token resolves its escapes; one that does not parse gives nullopt instead of
// throwing.
std::optional<std::string> decoded(std::string_view token) {
  try {
    const auto value = nlohmann::json::parse(token);
    if (value.is_string()) return value.get<std::string>();
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

}  // namespace

LineHead read_line_head(std::string_view line_start) {
  LineHead head;
  Scan scan{line_start.substr(0, HEAD_SCAN)};
  scan.skip_space();
  if (scan.done()) return head;
  if (scan.peek() != '{') {
    head.object = false;
    return head;
  }
  ++scan.at;
  // Each early return keeps the members found so far, so a cut or malformed start still yields
  // what came before it.
  for (;;) {
    scan.skip_space();
    if (scan.done() || scan.peek() != '"') return head;
    const auto key_token = scan.string_token();
    if (!key_token) return head;
    scan.skip_space();
    if (scan.done() || scan.peek() != ':') return head;
    ++scan.at;
    scan.skip_space();
    if (scan.done()) return head;
    if (scan.peek() == '"') {
      const auto value_token = scan.string_token();
      if (!value_token) return head;
      const auto key = decoded(*key_token);
      std::optional<std::string>* member = !key                   ? nullptr
                                           : *key == "action"      ? &head.action
                                           : *key == "from"        ? &head.from
                                           : *key == "transfer_id" ? &head.transfer_id
                                                                   : nullptr;
      // The first value that decodes is kept; a later duplicate key does not replace it.
      if (member && !*member) *member = decoded(*value_token);
    } else if (!scan.skip_value()) {
      return head;
    }
    scan.skip_space();
    if (scan.done() || scan.peek() != ',') return head;
    ++scan.at;
  }
}

std::optional<WaitingTransfer> transfer_of_line(const LineHead& head, const std::vector<WaitingTransfer>& waiting) {
  // An absent action is let through, as it may simply not have been read yet.
  if (!head.object || (head.action && *head.action != "file_data")) return std::nullopt;
  const auto from_fits = [&](const WaitingTransfer& t) { return !head.from || *head.from == t.from; };
  if (head.transfer_id) {
    const auto it = std::find_if(waiting.begin(), waiting.end(),
                                 [&](const WaitingTransfer& t) { return t.transfer_id == *head.transfer_id; });
    // An id that matches nothing ends the search here, even if just one transfer is waiting.
    if (it == waiting.end() || !from_fits(*it)) return std::nullopt;
    return *it;
  }
  if (waiting.size() != 1 || !from_fits(waiting.front())) return std::nullopt;
  return waiting.front();
}

// Counts whole groups of four: 10 characters give 10 / 4 * 3 = 6 bytes. The cap matters because
// held text includes the JSON around the content.
std::uint64_t content_in_text(std::uint64_t text, std::uint64_t total) { return std::min(text / 4 * 3, total); }

std::optional<ArrivingData> ArrivingLineWatch::held(std::string_view held, Clock::time_point now,
                                                    const std::function<std::vector<WaitingTransfer>()>& waiting) {
  if (held.empty() || (last_look_ && now - *last_look_ < INTERVAL)) return std::nullopt;
  // Set before anything is asked, so a look that finds nothing also starts the interval.
  last_look_ = now;
  const auto waiting_now = waiting();
  if (waiting_now.empty()) return std::nullopt;  // the usual case: nothing to scan for
  const auto transfer = transfer_of_line(read_line_head(held), waiting_now);
  // Zero bytes would make the percentage below divide by zero.
  if (!transfer || transfer->bytes == 0) return std::nullopt;
  ArrivingData report{*transfer, content_in_text(held.size(), transfer->bytes)};
  // Divided first: sizes near the top of the range must not overflow.
  const auto percent = [](const ArrivingData& r) {
    return static_cast<int>(static_cast<long double>(r.done) / static_cast<long double>(r.transfer.bytes) * 100);
  };
  // The cast drops fractions: of 100,000 bytes, 1,500 and 1,900 are both 1 percent, so the second
  // is held back and 2,100 is reported. Another transfer is reported whatever its percentage.
  if (last_report_ && last_report_->transfer == report.transfer && percent(report) <= percent(*last_report_))
    return std::nullopt;
  last_report_ = report;
  return report;
}

bool NewestArrival::put(ArrivingData report) {
  std::lock_guard lock(mutex_);
  // Read before the slot is overwritten, under the same lock, so the answer cannot disagree with a
  // concurrent take().
  const bool none_waiting = !report_;
  report_ = std::move(report);
  return none_waiting;
}

std::optional<ArrivingData> NewestArrival::take() {
  std::lock_guard lock(mutex_);
  // Emptying the slot makes the next put() return true again.
  return std::exchange(report_, std::nullopt);
}

}  // namespace zelvo::net
