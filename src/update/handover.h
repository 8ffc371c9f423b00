#pragma once
// Handing over to the new release: which package fits this installation,
// and the command script that puts it in place once this process has ended.
#include <cstdint>
#include <filesystem>
#include <string>

namespace zelvo::update {

enum class InstallKind { installer, archive };

inline constexpr const char* UNINSTALLER_NAME = "unins000.exe";
inline constexpr const char* PROGRAM_EXE_NAME = "zelvo_messenger.exe";
inline constexpr const char* INSTALLER_ASSET = "zelvo_messenger_installer.exe";
inline constexpr const char* ARCHIVE_ASSET = "zelvo_messenger.zip";
inline constexpr const char* INSTALLER_DOWNLOAD = "zelvo_update.exe";
inline constexpr const char* ARCHIVE_DOWNLOAD = "zelvo_update.zip";
inline constexpr const char* EXTRACT_DIR = "zelvo_update_extract";
inline constexpr const char* SCRIPT_NAME = "zelvo_update.cmd";
// The update's private folder in the temporary folder: this prefix and 16
// random hexadecimal digits. The package, the script and the unpacked files
// go inside it.
inline constexpr const char* UPDATE_FOLDER_PREFIX = "zelvo_update-";
inline constexpr const char* SIGNATURE_SUFFIX = ".minisig";

// An installer build has the installer's uninstaller beside the program.
bool is_installer_install(const std::filesystem::path& program_dir);
InstallKind install_kind(const std::filesystem::path& program_dir);
const char* asset_name(InstallKind kind);
const char* download_name(InstallKind kind);

// The scripts, line by line with CR LF. Paths are UTF-8 text as the command
// interpreter should read them back; each is escaped so that it does:
// "%" doubled everywhere (else it would expand as a variable), a caret
// before & | < > ^ in the one path written without quotes, and in the
// PowerShell single-quoted literals every quote character doubled as well.
// The installer script updates `program_dir`, the folder of the program that
// runs it. Each script ends by removing the folder it runs from, which must
// be the update's own private folder (platform/private_dir.h).
std::string installer_script(const std::string& installer, const std::string& exe, const std::string& program_dir);
std::string archive_script(const std::string& zip, const std::string& exe, const std::string& program_dir,
                           const std::string& extract, std::uint64_t pid);

// The script text for `kind` with the paths of this installation.
std::string update_script(InstallKind kind, const std::filesystem::path& package,
                          const std::filesystem::path& program_dir, const std::filesystem::path& temp_dir,
                          std::uint64_t pid);

}  // namespace zelvo::update
