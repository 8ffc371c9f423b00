// The update's private folder: fresh, of an unguessable name, and open to
// the current user alone whatever the process's umask.
#include <filesystem>
#include <set>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/private_dir.h"
#include "portable.h"

namespace zelvo::platform {
namespace {

namespace fs = std::filesystem;

TEST(PrivateDir, FreshUnguessableAndOnlyTheUsers) {
  const fs::path parent = test::make_temp_dir("zelvo-private-");
#ifndef _WIN32
  // A umask that would leave the folder open to everyone.
  const mode_t old_mask = ::umask(0);
#endif
  std::set<fs::path> made;
  for (int i = 0; i < 3; ++i) {
    auto result = make_private_dir(parent, "zelvo_update-");
    ASSERT_TRUE(std::holds_alternative<fs::path>(result)) << std::get<std::string>(result);
    const fs::path folder = std::get<fs::path>(result);
    EXPECT_EQ(folder.parent_path(), parent);
    const std::string name = folder.filename().string();
    ASSERT_EQ(name.size(), std::string("zelvo_update-").size() + 16) << name;
    EXPECT_EQ(name.rfind("zelvo_update-", 0), 0u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 13), std::string::npos) << name;
    EXPECT_TRUE(is_private_dir(folder)) << folder << ": " << access_of(folder);
    EXPECT_TRUE(made.insert(folder).second) << "a name came twice";
  }
#ifndef _WIN32
  ::umask(old_mask);
  // A folder open to others, or a link to one, is not private.
  fs::create_directory(parent / "open");
  fs::permissions(parent / "open", fs::perms::all);
  EXPECT_FALSE(is_private_dir(parent / "open"));
  fs::create_directory_symlink(*made.begin(), parent / "link");
  EXPECT_FALSE(is_private_dir(parent / "link"));
#endif

  // No parent: the reason, and nothing made.
  auto missing = make_private_dir(parent / "no-such-folder", "zelvo_update-");
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing).rfind("Could not make a folder in ", 0), 0u) << std::get<std::string>(missing);
  EXPECT_FALSE(fs::exists(parent / "no-such-folder"));
  fs::remove_all(parent);
}

}  // namespace
}  // namespace zelvo::platform
