#include "transfer/save_names.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::transfer {
namespace {

TEST(SaveNames, ReducedToTheLastComponentWithBothSeparators) {
  const std::pair<const char*, const char*> kept[] = {
      {"x.txt", "x.txt"},
      {"../x.txt", "x.txt"},
      {"C:\\Users\\eve\\x.txt", "x.txt"},
      {"/etc/x.txt", "x.txt"},
      {"a/b\\c/..x", "..x"},
      {".profile", ".profile"},
  };
  for (const auto& [received, saved] : kept) EXPECT_EQ(reduce_name(received), saved) << received;
  for (const char* refused : {"", ".", "..", "a/..", "..\\..", "dir/", "C:\\dir\\"})
    EXPECT_EQ(reduce_name(refused), std::nullopt) << refused;
}

TEST(SaveNames, NumberedNameKeepsTheExtension) {
  const std::tuple<const char*, int, const char*> cases[] = {
      {"a.txt", 1, "a (1).txt"},
      {"a.txt", 2, "a (2).txt"},
      {"report.tar.gz", 1, "report.tar (1).gz"},
      {".profile", 1, ".profile (1)"},
      {"..hidden.txt", 3, "..hidden (3).txt"},
      {"README", 1, "README (1)"},
      {"a.", 1, "a (1)."},
  };
  for (const auto& [name, k, numbered] : cases) EXPECT_EQ(numbered_name(name, k), numbered) << name;
}

TEST(SaveNames, NamesTheFileSystemRefuses) {
  struct Case {
    const char* name;
    bool refused_everywhere;
    bool refused_on_windows;
  };
  const Case cases[] = {
      {"plain.txt", false, false},
      {"tab\there", true, true},
      {"bell\x07", true, true},
      {"del\x7f", true, true},
      {"CON", false, true},
      {"con.txt", false, true},
      {"Com1.log", false, true},
      {"LPT9", false, true},
      {"COM0", false, false},
      {"CONSOLE.txt", false, false},
      {"ends with dot.", false, true},
      {"ends with space ", false, true},
      {"a:b", false, true},
      {"what?", false, true},
      {"caf\xC3\xA9.txt", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!name_refusal(c.name, false).empty(), c.refused_everywhere) << c.name;
    EXPECT_EQ(!name_refusal(c.name, true).empty(), c.refused_on_windows) << c.name;
  }
}

TEST(SaveNames, SaveFolderIsFixedUnderHome) {
  EXPECT_EQ(save_folder("/home/u"), std::filesystem::path("/home/u/Documents/ZelvoMessenger/files"));
}

}  // namespace
}  // namespace zelvo::transfer
