/*
 * Checks how the settings find sound packs and which one is selected at first. Most tests build a
 * real folder tree in a temporary directory, scan it with sound_pack_list and compare both the
 * sorted names and the error text, which is passed in by reference. The preselection test needs no
 * files: it looks up the configured name in a given list and expects an index. The list holds
 * \"default\" even when nothing was found or the scan failed, so there is an entry to select.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "portable.h"
#include "unit/settings/settings_fixture.h"
#include "ui/settings/settings_rules.h"

namespace zelvo::ui {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Gives each test its own temporary root with a random name, so runs side by side do not see each
// other's folders.
class SoundPackList : public testing::Test {
 protected:
  // Only the root is made. The sounds folder is left out on purpose, as one test needs it to be
  // absent.
  SoundPackList() : root_(fs::temp_directory_path() / ("zelvo-packs-" + settings::testing::random_hex())) {
    fs::create_directories(root_);
  }
  ~SoundPackList() override {
    // With an error code remove_all reports failures through it instead of throwing, which would
    // end the program from a destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path sounds() const { return root_ / "sounds"; }
  // Creates the parent sounds folder as well, since create_directories makes the whole path.
  void folders(std::initializer_list<const char*> names) {
    for (const char* name : names) fs::create_directories(sounds() / name);
  }

  fs::path root_;
};

TEST_F(SoundPackList, FoldersUnderSoundsBesideDefault) {
  struct Case {
    const char* name;
    std::vector<const char*> folders;
    std::vector<const char*> files;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"NoFolders", {}, {}, {"default"}},
      // Code-value order: capitals first, and "default" is not pinned.
      {"SortedByCodeValue", {"retro", "Arcade", "default"}, {}, {"Arcade", "default", "retro"}},
#ifndef _WIN32  // one folder on a file system that ignores case
      {"DefaultAddedOnce", {"zz", "Zz"}, {}, {"Zz", "default", "zz"}},
#endif
      {"FilesAreNoPacks", {"retro"}, {"notes.txt", "beep.wav"}, {"default", "retro"}},
      {"NonAsciiName", {"\xC3\xA9t\xC3\xA9", "abc"}, {}, {"abc", "default", "\xC3\xA9t\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the folder is emptied first or the packs of the row before
    // would show up.
    fs::remove_all(sounds());
    fs::create_directories(sounds());
    for (const char* folder : c.folders) fs::create_directories(sounds() / test::from_utf8(folder));
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // scan.
    for (const char* file : c.files) std::ofstream(sounds() / file) << "x";
    std::string scan_error;
    EXPECT_THAT(sound_pack_list(sounds(), scan_error), ElementsAreArray(c.expected));
    EXPECT_EQ(scan_error, "");
  }
}

TEST_F(SoundPackList, NothingToScanIsNoError) {
  std::string scan_error;
  EXPECT_THAT(sound_pack_list(sounds(), scan_error), ElementsAre("default")) << "no sounds folder";
  // This works only while no sounds folder exists: the stream then creates a plain file under that
  // name.
  std::ofstream(sounds()) << "a file named sounds";
  EXPECT_THAT(sound_pack_list(sounds(), scan_error), ElementsAre("default")) << "sounds is a file";
  EXPECT_EQ(scan_error, "");
}

TEST_F(SoundPackList, ALinkToAFolderIsAPack) {
  folders({"retro"});
  if (!test::can_make_symlinks(sounds())) GTEST_SKIP() << "symbolic links cannot be made here";
  // The link is listed under its own name beside its target, so one folder can appear as two
  // packs.
  fs::create_directory_symlink(sounds() / "retro", sounds() / "linked");
  std::string scan_error;
  EXPECT_THAT(sound_pack_list(sounds(), scan_error), ElementsAre("default", "linked", "retro"));
}

#ifndef _WIN32
// Permissions do not stop root, so the listing fails the other way a
// running program can meet: no file descriptor left to open the folder.
class NoFreeDescriptor {
 public:
  // Lowers the soft limit to the lowest free descriptor number. New descriptors must be below the
  // limit, and all lower numbers are taken: with 0, 1 and 2 open the limit becomes 3 and the next
  // open fails with EMFILE.
  NoFreeDescriptor() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    // F_DUPFD returns the lowest number not in use; closing it again leaves that number free but,
    // once the limit is set, out of reach.
    const int lowest_free = ::fcntl(0, F_DUPFD, 0);
    ::close(lowest_free);
    rlimit limit = old_;
    // The hard limit stays as it was, so the destructor can raise the soft one again without
    // privileges.
    limit.rlim_cur = static_cast<rlim_t>(lowest_free);
    applied_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }
  ~NoFreeDescriptor() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  bool applied() const { return applied_; }

 private:
  rlimit old_{};
  bool applied_ = false;
};
#endif

TEST_F(SoundPackList, AFolderThatCannotBeListedGivesTheScanErrorAndDefault) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no per-process descriptor limit to make the listing fail";
#else
  folders({"retro", "Arcade"});
  std::vector<std::string> packs;
  std::string scan_error;
  bool limited = false;
  // The sanitizers check the target of a virtual call through a pipe the
  // first time they meet it, which needs a free descriptor: the calls of the
  // failing scan are met once before.
  for (const auto& category : {&std::generic_category(), &std::system_category()})
    (void)std::error_code(EMFILE, *category).message();
  {
    // The inner block ends the limit before the assertions, so that reporting a failure does not
    // run out of descriptors too.
    NoFreeDescriptor limit;
    limited = limit.applied();
    if (limited) packs = sound_pack_list(sounds(), scan_error);
  }
  ASSERT_TRUE(limited);
  // Two real folders exist, so a list with just \"default\" shows that the scan gave up rather
  // than found nothing.
  EXPECT_EQ(scan_error, "Could not scan for sound packs: Too many open files");
  EXPECT_THAT(packs, ElementsAre("default"));
#endif
}

TEST(SoundPackPreselection, TheStoredPackIfOfferedElseTheFirstEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> packs;
    nlohmann::json config;
    std::size_t expected;
  };
  // A missing or non-string setting selects \"default\" wherever it stands, here at index 1. A
  // name that is not in the list selects index 0 instead, which need not be \"default\".
  const Case cases[] = {
      {"StoredPack", {"Arcade", "default", "retro"}, {{"soundpack", "retro"}}, 2},
      {"MissingMeansDefault", {"Arcade", "default", "retro"}, nlohmann::json::object(), 1},
      {"RemovedPackSelectsFirst", {"Arcade", "default", "retro"}, {{"soundpack", "gone"}}, 0},
      {"CaseMatters", {"Arcade", "default"}, {{"soundpack", "arcade"}}, 0},
      {"NotAString", {"Arcade", "default"}, {{"soundpack", 7}}, 1},
      {"OnlyDefault", {"default"}, {{"soundpack", "retro"}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preselected_sound_pack(c.packs, c.config), c.expected);
  }
}

}  // namespace
}  // namespace zelvo::ui
