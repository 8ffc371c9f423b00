#pragma once
// Writing the settings file so that a crash, a full disk or a failed copy
// never leaves a half-written file where the program looks for its settings:
// the new content goes to a temporary file beside the target, which is then
// renamed over it. A truncated settings file would not just lose the
// settings; it would also stop every later migration, which only moves a file
// to a place where none exists.

#include <filesystem>
#include <string>
#include <string_view>

namespace zelvo::settings {

// Replaces the content of target with data. When target is a symbolic link
// (or a chain of them) the file it finally names is replaced and the link
// stays, also when that file does not exist yet. Temporary files left beside
// that file by an earlier replace that never finished (a crash, a kill) are
// removed first. Throws std::runtime_error with "<reason>: <target>" text.
void replace_file(const std::filesystem::path& target, std::string_view data,
                  std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_write |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_write);

// Copies source to target through replace_file with source's permissions, so
// target either does not change or holds all of source. Throws like
// replace_file; a read error names source.
void copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace zelvo::settings
