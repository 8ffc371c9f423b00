#pragma once
// Where a received file goes and under which name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::transfer {

// <home>/Documents/ZelvoMessenger/files, whatever the desktop calls the
// documents folder.
std::filesystem::path save_folder(const std::filesystem::path& home);

// The final component of a received name, "/" and "\" both separating;
// nullopt when that is empty, "." or "..".
std::optional<std::string> reduce_name(std::string_view received);

// Why the file system would refuse `name` (a reduced name), or an empty text.
// Control characters are refused everywhere; with `windows_rules` also the
// reserved device names (CON, COM1.txt...), the characters <>:"|?* and a
// trailing dot or space, which Windows drops or rejects.
std::string name_refusal(std::string_view name, bool windows_rules);
inline constexpr bool WINDOWS_NAME_RULES =
#ifdef _WIN32
    true;
#else
    false;
#endif

// "<stem> (<k>)<extension>": the extension runs from the last "." to the end,
// except that leading dots never start one (.profile has none, report.tar.gz
// has .gz).
std::string numbered_name(std::string_view name, std::uint64_t k);

}  // namespace zelvo::transfer
