/*
 * Checks where the settings folder is placed and how an old settings file is moved into it from
 * the program folder. The environment decides the folder, get_config_dir() creates it,
 * get_settings_path() names the file inside, and _migrate_settings() moves the old file there.
 * Failures are reported on standard output, so the tests capture it and compare it along with the
 * files left on disk. The fixture's root() holds the folders used, except where a move between two
 * file systems is needed.
 */
#include "settings/config_dir.h"

#include "settings_fixture.h"

#include <gtest/gtest.h>

#include <iterator>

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
#ifdef _WIN32
    // APPDATA, else the profile folder.
    const Case cases[] = {
        {"set", zelvo::test::utf8(root() / "appdata" / "deep"), root() / "appdata" / "deep" / "ZelvoMessenger"},
        {"unset", std::nullopt, root() / "home" / "ZelvoMessenger"},
    };
#else
    // Only an absolute value is followed. "relative/dir" would otherwise make the folder depend on
    // the current directory, so it gives home/.config/ZelvoMessenger, just as an empty or unset
    // variable does.
    const Case cases[] = {
        {"absolute value", (root() / "xdg" / "deep").string(), root() / "xdg" / "deep" / "ZelvoMessenger"},
        {"empty value", "", root() / "home" / ".config" / "ZelvoMessenger"},
        {"unset", std::nullopt, root() / "home" / ".config" / "ZelvoMessenger"},
        {"relative value", "relative/dir", root() / "home" / ".config" / "ZelvoMessenger"},
    };
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null pointer stands for the unset variable, which has to stay distinct from one set to
        // the empty string.
        ScopedEnv xdg(testing::kConfigVariable, c.xdg ? c.xdg->c_str() : nullptr);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(get_config_dir(), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected)) << "created with its parents";
        EXPECT_EQ(get_config_dir(), c.expected) << "an existing directory is fine";
        EXPECT_EQ(get_settings_path(), c.expected / "user_settings.json");
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
}

TEST_F(SettingsConfigDir, DirectoryThatCannotBeCreatedIsReportedOnce) {
    // A regular file in the place of the parent folder makes creation fail even for a user whom
    // permissions would not stop.
    const fs::path blocker = root() / "not-a-dir";
    write_file(blocker, "x");
    ScopedEnv xdg(testing::kConfigVariable, blocker);
    const fs::path expected = blocker / "ZelvoMessenger";

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(get_config_dir(), expected);
    // The path is still returned after the failure, and this second call must not print the
    // message again.
    EXPECT_EQ(get_settings_path(), expected / "user_settings.json");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Could not create configuration directory " + expected.string() +
                  ": Not a directory (settings will not be saved)\n");
}

class SettingsMigration : public SettingsDirTest {
protected:
    fs::path program_dir() const { return root() / "program"; }
    fs::path old_file() const { return program_dir() / "user_settings.json"; }

    std::string migrate() { return migrate(program_dir()); }
    // Returns all that one migration printed; the tests that use another file system pass their
    // own source folder.
    std::string migrate(const fs::path& from) {
        ::testing::internal::CaptureStdout();
        _migrate_settings(from);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(SettingsMigration, OldFileOnlyIsMovedWithOneLine) {
    write_file(old_file(), "{\"username\": \"old\"}");
    EXPECT_EQ(migrate(), "Migrated user_settings.json to " + settings_file().string() + "\n");
    EXPECT_FALSE(fs::exists(old_file()));
    EXPECT_EQ(read_file(settings_file()), "{\"username\": \"old\"}");
}

// Settings already in the new place win, and the old file is kept, so neither content is lost.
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

// Two lines are expected in this order: the folder that could not be created, then the move that
// failed because of it.
TEST_F(SettingsMigration, FailedMoveIsPrintedAndLeavesTheOldFile) {
    write_file(old_file(), "old");
    const fs::path blocker = root() / "not-a-dir";
    write_file(blocker, "x");
    ScopedEnv xdg(testing::kConfigVariable, blocker);
    const fs::path new_path = blocker / "ZelvoMessenger" / "user_settings.json";

    const std::string printed = migrate();
    const std::string first = "Could not create configuration directory " + new_path.parent_path().string() +
                              ": Not a directory (settings will not be saved)\n";
#ifdef _WIN32
    // The move's own reason is whatever the system makes of it (Wine: an I/O error).
    EXPECT_TRUE(printed.starts_with(first + "Could not migrate settings: ")) << printed;
    EXPECT_TRUE(printed.ends_with(": " + new_path.string() + "\n")) << printed;
#else
    EXPECT_EQ(printed, first + "Could not migrate settings: Not a directory: " + new_path.string() + "\n");
#endif
    EXPECT_EQ(read_file(old_file()), "old");
}

// A folder on another file system than the settings (/dev/shm is a separate
// tmpfs on Linux hosts), so a rename cannot move the file; removed afterwards.
class OtherFileSystemDir {
public:
    // The constructor only picks a random name under /dev/shm and creates nothing. The argument is
    // a path on the file system of the settings, to compare against.
    explicit OtherFileSystemDir(const fs::path& beside)
        : dir_(fs::path("/dev/shm") / ("zelvo-migrate-" + testing::random_hex())) {
        struct stat shm {};
        struct stat here {};
#ifdef _WIN32
        (void)shm;
        (void)here;
        (void)beside;
#else
        // Different device numbers mean different file systems. If either stat fails, or on
        // Windows, usable_ stays false and the tests skip.
        usable_ = ::stat("/dev/shm", &shm) == 0 && ::stat(beside.c_str(), &here) == 0 && shm.st_dev != here.st_dev;
#endif
    }
    ~OtherFileSystemDir() {
        std::error_code ignored;
        // The error_code form keeps the destructor from throwing; a folder that was never created
        // is no error.
        fs::remove_all(dir_, ignored);
    }
    bool usable() const { return usable_; }
    const fs::path& path() const { return dir_; }

private:
    fs::path dir_;
    bool usable_ = false;
};

// A plain rename fails between file systems, so the content has to be copied and the old file
// removed, with the same printed line as for an ordinary move.
TEST_F(SettingsMigration, MovesAcrossFileSystems) {
    OtherFileSystemDir other(root());
    if (!other.usable()) GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path old_path = other.path() / "user_settings.json";
    write_file(old_path, "{\"x\": 1}");
    // An old file may still hold a password: the copy must not be more readable.
    fs::permissions(old_path, fs::perms::owner_read | fs::perms::owner_write);
    ::testing::internal::CaptureStdout();
    _migrate_settings(other.path());
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed, "Migrated user_settings.json to " + settings_file().string() + "\n");
    EXPECT_FALSE(fs::exists(old_path));
    EXPECT_EQ(read_file(settings_file()), "{\"x\": 1}");
    EXPECT_EQ(fs::status(settings_file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Exactly one entry shows that the copy left no temporary file beside the settings.
    EXPECT_EQ(std::distance(fs::directory_iterator(config_dir()), fs::directory_iterator()), 1)
        << "only user_settings.json";
}

TEST_F(SettingsMigration, CopyThatFailsAcrossFileSystemsLeavesNothingAndIsRetriedAtTheNextStart) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no per-process file size limit to make a write fail part-way";
#endif
    OtherFileSystemDir other(root());
    if (!other.usable()) GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path old_path = other.path() / "user_settings.json";
    // The text comes to 65570 bytes, far above the 4096 allowed below, so the write starts but
    // cannot finish.
    const std::string content = "{\"username\": \"old\", \"padding\": \"" + std::string(64 * 1024, 'x') + "\"}";
    write_file(old_path, content);

    std::string printed;
    {
        // The limit covers the first migration alone; it has to be gone before the retry, which
        // writes the same content in full.
        testing::ScopedFileSizeLimit limit(4096);
        // Without the limit the migration would succeed and the checks below would say nothing
        // about a failed copy.
        ASSERT_TRUE(limit.applied());
        printed = migrate(other.path());
    }
    EXPECT_EQ(printed, "Could not migrate settings: File too large: " + settings_file().string() + "\n");
    // symlink_status does not follow links, so a dangling link left at this path would be noticed
    // too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(settings_file()))) << "no truncated settings file";
    EXPECT_TRUE(fs::is_empty(config_dir())) << "no temporary file either";
    EXPECT_EQ(read_file(old_path), content);

    // The retry works only because the failure left no file at the target: with a file in both
    // places nothing would be moved, and a truncated copy would have stayed as the settings.
    EXPECT_EQ(migrate(other.path()), "Migrated user_settings.json to " + settings_file().string() + "\n");
    EXPECT_EQ(read_file(settings_file()), content);
    EXPECT_FALSE(fs::exists(old_path));
}

}  // namespace
}  // namespace zelvo::settings
