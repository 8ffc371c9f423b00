/*
 * Pins the rules that turn a received name into one for the disk: cut to its last component,
 * cleared of misleading marks, refused where the file system cannot take it, numbered when a free
 * name is needed. Each function is called alone on literal strings, so no files are made.
 */
#include "transfer/save_names.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::transfer {
namespace {

TEST(SaveNames, ReducedToTheLastComponentWithBothSeparators) {
  // Either separator cuts, whatever the platform: "a/b\\c/..x" keeps only "..x", which stays
  // because it is not exactly "." or "..".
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
  // The number goes before the last dot, even a final one, but dots that only lead the name start
  // no extension, so ".profile" gets it at the end.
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
  // Device names match in either case and with an extension, as in "con.txt", but only as the
  // whole part before the dot, so "CONSOLE.txt" passes.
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
    // The flag picks the Windows rules, so both sets are checked on whichever system runs this; an
    // empty refusal means accepted.
    EXPECT_EQ(!name_refusal(c.name, false).empty(), c.refused_everywhere) << c.name;
    EXPECT_EQ(!name_refusal(c.name, true).empty(), c.refused_on_windows) << c.name;
  }
}

// A name that reads other than it is: "invoice\u202Efdp.exe" is shown by a
// file manager as "invoiceexe.pdf". Each mark becomes "_"; nothing else does.
TEST(SaveNames, MisleadingMarksBecomeUnderscores) {
  // Each mark gives one underscore whatever its length in bytes. After a stray \x80 the mark
  // behind it is still found; "end" is a separate literal because its e would be read into the
  // \xAE escape.
  const std::pair<const char*, const char*> cases[] = {
      {"invoice\u202Efdp.exe", "invoice_fdp.exe"},
      {"\u202A\u202B\u202C\u202D\u202E", "_____"},
      {"\u2066a\u2067b\u2068c\u2069", "_a_b_c_"},
      {"ltr\u200Ertl\u200F", "ltr_rtl_"},
      {"arabic\u061Cmark", "arabic_mark"},
      {"line\u2028para\u2029.txt", "line_para_.txt"},
      // Neighbours of the marks stay.
      {"\u2027\u202F\u2065\u206A\u200D\u061B", "\u2027\u202F\u2065\u206A\u200D\u061B"},
      {"caf\u00e9 \u6587\u4ef6.txt", "caf\u00e9 \u6587\u4ef6.txt"},
      // A mark cut short, and bytes that are not UTF-8, are left as they are.
      {"cut\xE2\x80", "cut\xE2\x80"},
      {"\xD8", "\xD8"},
      {"stray\x80\xE2\x80\xAE" "end", "stray\x80_end"},
  };
  for (const auto& [name, saved] : cases) EXPECT_EQ(without_misleading_marks(name), saved) << name;
}

TEST(SaveNames, SaveFolderIsFixedUnderHome) {
  EXPECT_EQ(save_folder("/home/u"), std::filesystem::path("/home/u/Documents/ZelvoMessenger/files"));
}

}  // namespace
}  // namespace zelvo::transfer
