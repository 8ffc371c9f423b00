/*
 * Chooses the colours for one control: an exact match in the exception table wins, and otherwise
 * the control's kind alone decides.
 */
#include "ui/dark_appearance_rules.h"

namespace zelvo::ui {

namespace {

struct Exception {
  std::string_view window_class;
  ControlKind kind;
  std::string_view label;
};

// Controls that keep the toolkit's colours in a dark window.
constexpr Exception LEFT_IN_DEFAULT_COLOURS[] = {
    {"ChatDialog", ControlKind::check_box, "Sa&ve chat history"},
};

}  // namespace

DarkTreatment dark_treatment(std::string_view window_class, ControlKind kind, std::string_view label) {
  // All three parts must match exactly, so the table has to follow any change of the label: a
  // ChatDialog check box labelled "Save chat history", without the "&", would get white text.
  for (const auto& exception : LEFT_IN_DEFAULT_COLOURS) {
    if (exception.window_class == window_class && exception.kind == kind && exception.label == label)
      return DarkTreatment::none;
  }
  switch (kind) {
    case ControlKind::panel:
      return DarkTreatment::background;
    case ControlKind::static_box:
    case ControlKind::field:
    case ControlKind::list:
    case ControlKind::choice:
    case ControlKind::button:
      return DarkTreatment::background_and_text;
    case ControlKind::check_box:
    case ControlKind::label:
      return DarkTreatment::text;
    case ControlKind::other:
      break;
  }
  return DarkTreatment::none;
}

}  // namespace zelvo::ui
