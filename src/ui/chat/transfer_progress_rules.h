#pragma once
// What the chat window's progress line says about a file transfer, and how
// often it may change. No wx here.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zelvo::ui {

// A received transfer fills one bar in two stages: its line arriving from
// the server (the far longer part, up to ARRIVING_SHARE), then its files
// being decoded and written (the rest).
enum class TransferStage { whole, arriving, saving };
inline constexpr int ARRIVING_SHARE = 90;

struct TransferAmount {
  bool sending = false;
  std::string contact;
  std::size_t files = 0;
  std::uint64_t done = 0;   // bytes of file content so far (of this stage)
  std::uint64_t total = 0;  // bytes of file content in all
  TransferStage stage = TransferStage::whole;
  // Tells one transfer from the next on the same row; empty when unknown.
  std::string transfer_id = {};
};

// 0..100 of the whole bar; a transfer (or stage) of nothing is complete.
int transfer_percent(const TransferAmount& amount);

// The contact's name comes from the server: the texts show it as
// transfer::shown_name() does.
// "Sending 2 files to bob: 45% (22.5 MB of 50.0 MB)",
// "Receiving 1 file from bob: 10% (1.0 MB of 10.0 MB)" (whole or arriving),
// "Saving 1 file from bob: 95% (5.0 MB of 10.0 MB)".
std::string transfer_progress_text(const TransferAmount& amount);

// What a screen reader hears of the transfers on one progress row: one line
// for each quarter a received transfer's line passes while it arrives
// ("Receiving 1 file from bob: 25%", then 50% and 75%), each at most once per
// transfer, however often the row changes; a report that passes two
// quarters at once says the higher. The line a transfer ends with is said
// by the caller, and forget() then drops what is kept of it.
class SpokenProgress {
 public:
  std::optional<std::string> line_for(const TransferAmount& amount);
  void forget(const std::string& transfer_id) { said_.erase(transfer_id); }

 private:
  std::map<std::string, int> said_;  // transfer id -> highest quarter said
};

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
