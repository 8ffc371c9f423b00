#include "ui/chat/transfer_progress_rules.h"

#include <algorithm>

#include "common/format.h"
#include "transfer/transfer_texts.h"

namespace zelvo::ui {

namespace {

std::string files_word(std::size_t files) {
  return std::to_string(files) + (files == 1 ? " file" : " files");
}

}  // namespace

int transfer_percent(const TransferAmount& amount) {
  if (amount.total == 0 || amount.done >= amount.total) return 100;
  // Done and total can be large: divide first so nothing overflows.
  const long double share = static_cast<long double>(amount.done) / static_cast<long double>(amount.total);
  return static_cast<int>(share * 100);
}

std::string transfer_progress_text(const TransferAmount& amount) {
  std::string text = amount.sending ? "Sending " : "Receiving ";
  text += files_word(amount.files);
  text += amount.sending ? " to " : " from ";
  text += transfer::shown_name(amount.contact);
  text += ": " + std::to_string(transfer_percent(amount)) + "% (";
  text += common::format_size(std::min(amount.done, amount.total)) + " of " + common::format_size(amount.total) + ")";
  return text;
}

std::string transfer_sent_text(std::size_t files, const std::string& contact) {
  return "Sent " + files_word(files) + " to " + transfer::shown_name(contact);
}

std::string transfer_saved_text(const std::string& folder) { return "Saved in " + folder; }

bool UpdatePacer::due(Clock::time_point now) {
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

}  // namespace zelvo::ui
