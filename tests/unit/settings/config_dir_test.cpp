#include "settings/config_dir.h"

#include "settings_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zelvo::settings {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::SettingsDirTest;
using testing::write_file;
namespace fs = std::filesystem;

using SettingsConfigDir = SettingsDirTest;

TEST_F(SettingsConfigDir, FollowsXdgConfigHomeOrHomeConfig) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        fs::path expected;
    };
    const Case cases[] = {
        {"absolute value", (root() / "xdg" / "deep").string(), root() / "xdg" / "deep" / "ZelvoMessenger"},
        {"empty value", "", root() / "home" / ".config" / "ZelvoMessenger"},
        {"unset", std::nullopt, root() / "home" / ".config" / "ZelvoMessenger"},
        {"relative value", "relative/dir", root() / "home" / ".config" / "ZelvoMessenger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg ? c.xdg->c_str() : nullptr);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(get_config_dir(), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected)) << "created with its parents";
        EXPECT_EQ(get_config_dir(), c.expected) << "an existing directory is fine";
        EXPECT_EQ(get_settings_path(), c.expected / "user_settings.json");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
}

TEST_F(SettingsConfigDir, DirectoryThatCannotBeCreatedIsReportedOnce) {
    const fs::path blocker = root() / "not-a-dir";
    write_file(blocker, "x");
    ScopedEnv xdg("XDG_CONFIG_HOME", blocker.c_str());
    const fs::path expected = blocker / "ZelvoMessenger";

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(get_config_dir(), expected);
    EXPECT_EQ(get_settings_path(), expected / "user_settings.json");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Could not create configuration directory " + expected.string() +
                  ": Not a directory (settings will not be saved)\n");
}

class SettingsMigration : public SettingsDirTest {
protected:
    fs::path program_dir() const { return root() / "program"; }
    fs::path old_file() const { return program_dir() / "user_settings.json"; }

    std::string migrate() {
        ::testing::internal::CaptureStdout();
        _migrate_settings(program_dir());
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(SettingsMigration, OldFileOnlyIsMovedWithOneLine) {
    write_file(old_file(), "{\"username\": \"old\"}");
    EXPECT_EQ(migrate(), "Migrated user_settings.json to " + settings_file().string() + "\n");
    EXPECT_FALSE(fs::exists(old_file()));
    EXPECT_EQ(read_file(settings_file()), "{\"username\": \"old\"}");
}

TEST_F(SettingsMigration, FileInBothPlacesMovesNothing) {
    write_file(old_file(), "old");
    write_file(settings_file(), "new");
    EXPECT_EQ(migrate(), "");
    EXPECT_EQ(read_file(old_file()), "old");
    EXPECT_EQ(read_file(settings_file()), "new");
}

TEST_F(SettingsMigration, NoOldFileDoesNothing) {
    EXPECT_EQ(migrate(), "");
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(SettingsMigration, FailedMoveIsPrintedAndLeavesTheOldFile) {
    write_file(old_file(), "old");
    const fs::path blocker = root() / "not-a-dir";
    write_file(blocker, "x");
    ScopedEnv xdg("XDG_CONFIG_HOME", blocker.c_str());
    const fs::path new_path = blocker / "ZelvoMessenger" / "user_settings.json";

    EXPECT_EQ(migrate(), "Could not create configuration directory " + new_path.parent_path().string() +
                             ": Not a directory (settings will not be saved)\n"
                             "Could not migrate settings: Not a directory: " + new_path.string() + "\n");
    EXPECT_EQ(read_file(old_file()), "old");
}

TEST_F(SettingsMigration, MovesAcrossFileSystems) {
    // /dev/shm is a separate tmpfs on Linux hosts, so a rename cannot move the file.
    const fs::path other = fs::path("/dev/shm") / ("zelvo-migrate-" + testing::random_hex());
    struct stat shm {};
    struct stat tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    write_file(other / "user_settings.json", "{\"x\": 1}");
    ::testing::internal::CaptureStdout();
    _migrate_settings(other);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    std::error_code ignored;
    const bool old_left = fs::exists(other / "user_settings.json");
    fs::remove_all(other, ignored);

    EXPECT_EQ(printed, "Migrated user_settings.json to " + settings_file().string() + "\n");
    EXPECT_FALSE(old_left);
    EXPECT_EQ(read_file(settings_file()), "{\"x\": 1}");
}

}  // namespace
}  // namespace zelvo::settings
