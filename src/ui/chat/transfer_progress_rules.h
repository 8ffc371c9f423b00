#pragma once
// What the chat window's progress line says about a file transfer, and how
// often it may change. No wx here.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zelvo::ui {

struct TransferAmount {
  bool sending = false;
  std::string contact;
  std::size_t files = 0;
  std::uint64_t done = 0;   // bytes of file content so far
  std::uint64_t total = 0;  // bytes of file content in all
};

// 0..100; a transfer of nothing is complete.
int transfer_percent(const TransferAmount& amount);

// The contact's name comes from the server: both texts show it as
// transfer::shown_name() does.
// "Sending 2 files to bob: 45% (22.5 MB of 50.0 MB)",
// "Receiving 1 file from bob: 10% (1.0 MB of 10.0 MB)".
std::string transfer_progress_text(const TransferAmount& amount);

// After a sent transfer: "Sent 2 files to bob".
std::string transfer_sent_text(std::size_t files, const std::string& contact);

// After a received transfer: "Saved in <folder>" (the folder as UTF-8).
std::string transfer_saved_text(const std::string& folder);

// Lets an update through at most every `interval` (four times a second by
// default); the first one always passes.
class UpdatePacer {
 public:
  using Clock = std::chrono::steady_clock;
  explicit UpdatePacer(Clock::duration interval = std::chrono::milliseconds(250)) : interval_(interval) {}
  bool due(Clock::time_point now);

 private:
  Clock::duration interval_;
  std::optional<Clock::time_point> last_;
};

}  // namespace zelvo::ui
