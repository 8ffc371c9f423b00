/*
 * Maps a status to the dialog's opening state and the dialog's state back to a status.
 */
#include "ui/main/status_rules.h"

#include <algorithm>

#include "ui/main/contact_rules.h"

namespace zelvo::ui {

bool is_status_preset(std::string_view status) {
  return std::find(STATUS_PRESETS.begin(), STATUS_PRESETS.end(), status) != STATUS_PRESETS.end();
}

StatusChoice status_choice_for(std::string_view current_status) {
  const auto it = std::find(STATUS_PRESETS.begin(), STATUS_PRESETS.end(), current_status);
  // "Busy" gives {11, "Busy", true}, while "busy" gives {2, "", false}.
  if (it == STATUS_PRESETS.end()) return {CUSTOM_STATUS_INDEX, std::string(current_status), true};
  return {static_cast<std::size_t>(it - STATUS_PRESETS.begin()), "", false};
}

std::optional<std::string> status_to_apply(std::size_t selection, std::string_view custom_text) {
  if (selection < STATUS_PRESETS.size()) return std::string(STATUS_PRESETS[selection]);
  if (selection != CUSTOM_STATUS_INDEX) return std::nullopt;
  const std::string_view trimmed = trim(custom_text);
  if (trimmed.empty()) return std::nullopt;
  // Copied, so the result does not depend on the caller's buffer.
  return std::string(trimmed);
}

}  // namespace zelvo::ui
