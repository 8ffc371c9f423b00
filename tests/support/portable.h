#pragma once
// The few things tests need from the system that POSIX and Windows spell
// differently. Sockets come from platform/socket.h, like the program's.
#include <filesystem>
#include <optional>
#include <string>

namespace zelvo::test {

// Sets (value non-null) or removes (null) an environment variable of this
// process. Values are UTF-8; on Windows the wide environment, which the
// program reads, is changed too.
void set_env(const char* name, const char* value);
std::optional<std::string> get_env(const char* name);

// The path's UTF-8 text, for building expected messages and file contents.
std::string utf8(const std::filesystem::path& path);
// A path from UTF-8 text (a plain std::string is the ANSI code page on Windows).
std::filesystem::path from_utf8(const std::string& text);

// A new folder under the system's temporary folder, readable by the user
// alone (as mkdtemp makes it), named prefix + a random number.
std::filesystem::path make_temp_dir(const std::string& prefix);

// Whether symbolic links can be made in the folder (not under Wine, nor on
// Windows without the right to make them).
bool can_make_symlinks(const std::filesystem::path& folder);

// Whether the tests run under Wine (Windows build on Linux).
bool under_wine();

}  // namespace zelvo::test
