#pragma once
// The chat window's file-transfer progress: one read-only line under the
// conversation list and a gauge beside it. Hidden until the first transfer
// with the contact; afterwards it shows the last transfer's state until the
// next one reports, which starts the line and the gauge afresh.
#include <optional>
#include <string>

#include "ui/chat/transfer_progress_rules.h"

class wxGauge;
class wxSizer;
class wxStaticText;
class wxWindow;

namespace zelvo::ui {

class TransferProgress {
 public:
  // Adds the row (hidden) to `column`, whose window is `parent`.
  TransferProgress(wxWindow* parent, wxSizer* column);

  // A transfer under way; the row appears when hidden. Returns the line a
  // screen reader should hear now, if any (SpokenProgress).
  std::optional<std::string> show_amount(const TransferAmount& amount);
  // A transfer that ended: the text, and the gauge full. What is kept of
  // the transfer for the screen reader goes.
  void show_done(const std::string& text, const std::string& transfer_id = {});
  // A transfer whose files were not saved after all (its data did not fit
  // the offer): when the row shows it under way, the row goes, rather than
  // stay at its last amount for good.
  void withdraw(const std::string& transfer_id);

  wxStaticText* label = nullptr;
  wxGauge* gauge = nullptr;

 private:
  void show(const std::string& text, int percent);
  wxWindow* parent_;
  wxSizer* column_;
  wxSizer* row_;
  SpokenProgress spoken_;
  std::string shown_id_;  // the transfer the row shows under way; empty when none or unknown
};

}  // namespace zelvo::ui
