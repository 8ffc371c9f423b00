#pragma once
// A fresh folder that only the current user can open, for files the program
// is about to run (the update's package and its script): no other account
// on the machine can place or swap a file in it between the download, the
// check and the start.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace zelvo::platform {

// Makes `parent`/`prefix` followed by 16 random hexadecimal digits, which
// must not exist yet. On Windows its access list grants the current user
// and the system itself, nothing inherited; elsewhere its mode is 0700. Returns the
// folder, or the reason it could not be made.
std::variant<std::filesystem::path, std::string> make_private_dir(const std::filesystem::path& parent,
                                                                   std::string_view prefix);

// Whether `folder` is one that make_private_dir would make: a folder (not a
// link) that only the current user (and on Windows the system) can open.
// For the tests.
bool is_private_dir(const std::filesystem::path& folder);
// Who may open `folder`, as the system states it (the access list in SDDL on
// Windows, the octal mode and owner elsewhere): what a failed check shows.
std::string access_of(const std::filesystem::path& folder);

}  // namespace zelvo::platform
