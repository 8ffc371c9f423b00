#include <gtest/gtest.h>

#include "ui/dark_appearance_rules.h"

namespace zelvo::ui {
namespace {

TEST(DarkAppearanceRules, TreatmentByKindAndTheOneExceptionOfTheChatWindow) {
  struct Case {
    const char* window;
    ControlKind kind;
    const char* label;
    DarkTreatment expected;
  };
  using enum ControlKind;
  using enum DarkTreatment;
  const Case cases[] = {
      {"LoginDialog", panel, "", background},
      {"LoginDialog", static_box, "&Username", background_and_text},
      {"LoginDialog", field, "", background_and_text},
      {"MainFrame", list, "", background_and_text},
      {"SettingsDialog", choice, "", background_and_text},
      {"StatusDialog", button, "Cancel", background_and_text},
      {"LoginDialog", check_box, "&Remember me", text},
      {"VerificationDialog", label, "Enter the code sent to your email:", text},
      {"ChatDialog", other, "", none},
      // The chat window's history check box keeps the toolkit's colours ...
      {"ChatDialog", check_box, "Sa&ve chat history", none},
      // ... and nothing else does: not its other controls, not a box of that
      // label elsewhere, not another spelling.
      {"ChatDialog", button, "Sa&ve chat history", background_and_text},
      {"ChatDialog", field, "", background_and_text},
      {"LoginDialog", check_box, "Sa&ve chat history", text},
      {"ChatDialog", check_box, "Save chat history", text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.label + " kind " + std::to_string(static_cast<int>(c.kind)));
    EXPECT_EQ(dark_treatment(c.window, c.kind, c.label), c.expected);
  }
}

}  // namespace
}  // namespace zelvo::ui
