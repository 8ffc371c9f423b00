#pragma once
// What the dark appearance does to each control of a window. No wx here.
#include <string_view>

namespace zelvo::ui {

// Dark colours: the background is this grey on every channel, text white.
inline constexpr unsigned char DARK_BACKGROUND_GREY = 40;

// The kinds of control the windows are built from.
enum class ControlKind {
  panel,       // the panel the controls sit on
  static_box,  // a labelled box
  field,       // a text field, single- or multi-line
  list,        // a report list
  choice,      // a drop-down choice
  button,
  check_box,
  label,       // a static text
  other,
};

enum class DarkTreatment {
  none,                 // the toolkit's default colours
  background,           // dark background, own text colour
  text,                 // white text on the background behind it
  background_and_text,  // dark background and white text
};

// The treatment of one control, given its window's class name (as written
// in the code, e.g. "ChatDialog") and the control's label with its mnemonic.
// Boxes, fields, lists, choices and buttons get both colours; check boxes and
// labels only white text, so the dark window shows behind them; panels only
// the background. The chat window's history check box is left as the
// toolkit draws it. List column headers and rows with their own colour are
// not controls here: they keep their colours.
DarkTreatment dark_treatment(std::string_view window_class, ControlKind kind, std::string_view label);

}  // namespace zelvo::ui
