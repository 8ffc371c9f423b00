/*
 * Turns a transfer's raw amounts into the percentage, the texts and the spoken lines of a progress
 * row, and paces its updates. The visible text and the spoken quarters both start from
 * transfer_percent() and share the wording of progress_head(). SpokenProgress and UpdatePacer keep
 * state between calls; the rest is computed afresh from the arguments.
 */
#include "ui/chat/transfer_progress_rules.h"

#include <algorithm>

#include "common/format.h"
#include "transfer/transfer_texts.h"

namespace zelvo::ui {

namespace {

std::string files_word(std::size_t files) {
  return std::to_string(files) + (files == 1 ? " file" : " files");
}

// 0..1 of the stage.
long double stage_share(const TransferAmount& amount) {
  if (amount.total == 0 || amount.done >= amount.total) return 1;
  // Done and total can be large: divide first so nothing overflows.
  return static_cast<long double>(amount.done) / static_cast<long double>(amount.total);
}

}  // namespace

// Half of the total gives 45 while arriving (0.5 * 90), 95 while saving (90 + 0.5 * 10) and 50 for
// a whole transfer; all of it gives 89, 100 and 100.
int transfer_percent(const TransferAmount& amount) {
  const long double share = stage_share(amount);
  switch (amount.stage) {
    case TransferStage::arriving:
      // The line has not ended yet, so its stage is never complete.
      return amount.total == 0 ? 0 : std::min(static_cast<int>(share * ARRIVING_SHARE), ARRIVING_SHARE - 1);
    case TransferStage::saving:
      return share >= 1 ? 100 : ARRIVING_SHARE + static_cast<int>(share * (100 - ARRIVING_SHARE));
    case TransferStage::whole:
      break;
  }
  return share >= 1 ? 100 : static_cast<int>(share * 100);
}

namespace {

// "Receiving 1 file from bob: 25%"
std::string progress_head(const TransferAmount& amount, int percent) {
  std::string text = amount.sending                               ? "Sending "
                     : amount.stage == TransferStage::saving ? "Saving "
                                                                  : "Receiving ";
  text += files_word(amount.files);
  text += amount.sending ? " to " : " from ";
  text += transfer::shown_name(amount.contact);
  return text + ": " + std::to_string(percent) + "%";
}

}  // namespace

std::string transfer_progress_text(const TransferAmount& amount) {
  std::string text = progress_head(amount, transfer_percent(amount)) + " (";
  text += common::format_size(std::min(amount.done, amount.total)) + " of " + common::format_size(amount.total) + ")";
  return text;
}

std::string transfer_sent_text(std::size_t files, const std::string& contact) {
  return "Sent " + files_word(files) + " to " + transfer::shown_name(contact);
}

std::string transfer_saved_text(const std::string& folder) { return "Saved in " + folder; }

std::optional<std::string> SpokenProgress::line_for(const TransferAmount& amount) {
  if (amount.sending || amount.stage != TransferStage::arriving || amount.transfer_id.empty()) return std::nullopt;
  // Integer division rounds down to a quarter: 62 gives 50. The arriving stage tops out at 89, so
  // 75 is the last quarter said.
  const int quarter = transfer_percent(amount) / 25 * 25;
  int& said = said_[amount.transfer_id];
  if (quarter == 0 || quarter <= said) return std::nullopt;
  said = quarter;
  // The quarter is said, not the percent it was reached at.
  return progress_head(amount, quarter);
}

bool UpdatePacer::due(Clock::time_point now) {
  // A refused call leaves last_ alone, so the wait runs from the last update let through: with 250
  // ms, calls at 0, 200 and 260 ms give true, false, true.
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

}  // namespace zelvo::ui
