#pragma once
// What the session listener can tell of a file_data line while it is still
// arriving. A whole transfer comes as one line that can take many seconds;
// its files are only decoded once the line has ended, but how much of it is
// held says how far the transfer has come.
//
// Which transfer a line belongs to is read from its first bytes: the server
// writes `action`, `from` and `transfer_id` before `files`. Only those first
// bytes are ever looked at (HEAD_SCAN), and only members of the outer object
// count, so a name or a text inside `files` cannot pose as one of them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::net {

// An accepted offer whose files have not come yet, as the listener sees it.
struct WaitingTransfer {
  std::string transfer_id;
  std::string from;
  std::size_t files = 0;
  std::uint64_t bytes = 0;  // file content offered in all
  friend bool operator==(const WaitingTransfer&, const WaitingTransfer&) = default;
};

// How far an arriving file_data line has come.
struct ArrivingData {
  WaitingTransfer transfer;
  std::uint64_t done = 0;  // bytes of file content the held text stands for, at most transfer.bytes
  friend bool operator==(const ArrivingData&, const ArrivingData&) = default;
};

// Bytes of a line's start read for its outer members.
inline constexpr std::size_t HEAD_SCAN = 4096;

// The outer string members of a line's start that name its transfer; a
// member not (yet) found in the first HEAD_SCAN bytes is absent.
struct LineHead {
  bool object = true;  // false: the line does not start a JSON object
  std::optional<std::string> action;
  std::optional<std::string> from;
  std::optional<std::string> transfer_id;
};
LineHead read_line_head(std::string_view line_start);

// The waiting transfer the line belongs to: the one its transfer id names,
// or, while no id can be read, the only one still waiting. None when the
// line is no file_data, its sender made no such offer, or several offers
// wait and the line does not say which.
std::optional<WaitingTransfer> transfer_of_line(const LineHead& head, const std::vector<WaitingTransfer>& waiting);

// The file content that `text` bytes of Base64 stand for (three bytes for
// four characters), never more than `total`.
std::uint64_t content_in_text(std::uint64_t text, std::uint64_t total);

// Decides, for one line at a time, when the listener reports how much of it
// has come: when it has grown by a whole percent since the last report, and
// never twice within INTERVAL. The line is looked at no more often either,
// so a reader that holds a long line pays for it ten times a second at most.
class ArrivingLineWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration INTERVAL = std::chrono::milliseconds(100);

  // `held` is what the line holds so far; `waiting` is asked only when the
  // line is looked at.
  std::optional<ArrivingData> held(std::string_view held, Clock::time_point now,
                                   const std::function<std::vector<WaitingTransfer>()>& waiting);
  // The next line starts afresh.
  void line_ended() { *this = ArrivingLineWatch(); }

 private:
  std::optional<Clock::time_point> last_look_;
  std::optional<ArrivingData> last_report_;
};

// The newest report of an arriving line, handed from the listener to the
// GUI thread without ever piling up: a report put while an earlier one is
// still untaken replaces it. Thread-safe.
class NewestArrival {
 public:
  // True when nothing was waiting to be taken: the caller queues one call
  // that takes it. False: the call already queued will take this one.
  bool put(ArrivingData report);
  // The newest report, or nullopt when it has been taken already.
  std::optional<ArrivingData> take();

 private:
  std::mutex mutex_;
  std::optional<ArrivingData> report_;
};

}  // namespace zelvo::net
