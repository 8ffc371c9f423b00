// Which shortcut toasts go through: the installer's one for an installer
// build, none for a portable copy, so the program never makes a second one.
#include "desktop/toast_rules.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace zelvo::desktop {
namespace {

// Gives each test an empty program folder and a separate Programs folder under the system's temp
// directory. A test turns the program folder into an installer build by adding unins000.exe to it.
class ToastShortcutTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's tree,
    // which TearDown deletes whole.
    dir_ = std::filesystem::temp_directory_path() / ("zelvo-toast-" + std::to_string(::getpid()));
    program_ = dir_ / "Zelvo Messenger";
    programs_ = dir_ / "Start Menu" / "Programs";
    std::filesystem::create_directories(program_);
    std::filesystem::create_directories(programs_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::filesystem::path program_;
  std::filesystem::path programs_;
};

TEST_F(ToastShortcutTest, AnInstallerBuildUsesTheInstallersShortcutAndIdentity) {
  std::ofstream(program_ / "unins000.exe") << "MZ";
  const auto toast = toast_shortcut(program_, programs_);
  ASSERT_TRUE(toast.has_value());
  EXPECT_EQ(toast->shortcut, programs_ / "Zelvo Messenger.lnk");
  EXPECT_TRUE(toast->shortcut.is_absolute()) << "a relative one would be read from the Start-menu root";
  // The text tools/windows/installer.nsi writes into that shortcut.
  EXPECT_TRUE(toast->app_id == L"Zelvo.Zelvo_Messenger");
}

TEST_F(ToastShortcutTest, NoShortcutWithoutTheInstallerOrItsFolder) {
  struct Case {
    const char* what;
    bool uninstaller;
    std::filesystem::path programs;
  };
  // The last two rows do have the uninstaller, so only their Programs folder can be the reason for
  // getting no shortcut.
  const Case cases[] = {
      {"a portable copy", false, programs_},
      {"an unknown Programs folder", true, {}},
      {"a relative Programs folder", true, "Start Menu/Programs"},
  };
  for (const auto& c : cases) {
    // The rows share one program folder, so the marker a previous row left goes first; remove just
    // returns false when there is none.
    std::filesystem::remove(program_ / "unins000.exe");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // toast_shortcut is called.
    if (c.uninstaller) std::ofstream(program_ / "unins000.exe") << "MZ";
    EXPECT_FALSE(toast_shortcut(program_, c.programs).has_value()) << c.what;
  }
}

}  // namespace
}  // namespace zelvo::desktop
