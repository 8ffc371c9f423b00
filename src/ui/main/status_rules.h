#pragma once
// The user's own status: the presets, how the status dialog opens for a
// given current status, and what pressing Apply means. No wx here.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::ui {

inline constexpr std::array<std::string_view, 11> STATUS_PRESETS = {
    "online",        "offline",        "busy",
    "away",          "on the phone",   "doing homework",
    "in the shower", "watching TV",    "hiding from the parents",
    "fixing my PC",  "battery about to die",
};

// The last entry of the dialog's choice, after the presets.
inline constexpr std::string_view CUSTOM_STATUS_CHOICE = "Custom...";
inline constexpr std::size_t CUSTOM_STATUS_INDEX = STATUS_PRESETS.size();

// Exact, case-sensitive comparison: "Busy" is a custom text.
bool is_status_preset(std::string_view status);

// How the dialog opens for a current status.
struct StatusChoice {
  std::size_t selection = 0;  // index into the presets, or CUSTOM_STATUS_INDEX
  std::string text;           // what the custom text field holds
  bool custom = false;        // the custom text box is shown
  friend bool operator==(const StatusChoice&, const StatusChoice&) = default;
};
StatusChoice status_choice_for(std::string_view current_status);

// The status that Apply sets for the selection and the custom text field:
// the preset, or the field trimmed of white space at both ends (Unicode
// white space too, as in the contact rules); nothing
// when that is empty or the selection is out of range.
std::optional<std::string> status_to_apply(std::size_t selection, std::string_view custom_text);

}  // namespace zelvo::ui
