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

// The marks that make a name read other than it is: the direction and
// format controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069)
// and the line and paragraph separators (U+2028, U+2029).
bool is_misleading_mark(std::uint32_t code_point);

// `name` with every misleading mark replaced by "_": "invoice\u202Efdp.exe"
// is saved as "invoice_fdp.exe", never shown by a file manager as
// "invoiceexe.pdf". Other text, including bytes that are not UTF-8, is kept.
std::string without_misleading_marks(std::string_view name);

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
