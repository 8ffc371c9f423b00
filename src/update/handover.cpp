#include "update/handover.h"

#include <system_error>
#include <vector>

namespace zelvo::update {

namespace {

constexpr const char* CRLF = "\r\n";

// The script's last line: the folder it runs from (the update's private
// folder: the package, the unpacked files and the script) goes, the script
// with it. The interpreter runs in the folder above it, so nothing holds it
// open; where the interpreter keeps the script itself open while it runs
// (Wine's does), the folder is emptied and stays.
constexpr const char* REMOVE_OWN_FOLDER = "rmdir /s /q \"%~dp0\"";

std::string text_of(const std::filesystem::path& path) {
  const auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

// In a batch file "%%" reads back as one "%".
std::string cmd(const std::string& path) { return replace_all(path, "%", "%%"); }

// Outside quotes the interpreter also acts on & | < > (a folder named
// "Tools & Games" would end the command there); a caret makes each one a
// plain character, and a caret itself is written twice.
std::string cmd_unquoted(const std::string& path) {
  std::string text;
  for (const char c : cmd(path)) {
    if (c == '^' || c == '&' || c == '|' || c == '<' || c == '>') text += '^';
    text += c;
  }
  return text;
}

// Inside a PowerShell single-quoted string a quote is written twice; the
// typographic single quotes count as quotes there too.
std::string powershell_literal(const std::string& path) {
  std::string text = cmd(path);
  for (const char* quote : {"'", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9A", "\xE2\x80\x9B"})
    text = replace_all(text, quote, std::string(quote) + quote);
  return text;
}

std::string lines(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& line : list) text += line + CRLF;
  return text;
}

}  // namespace

bool is_installer_install(const std::filesystem::path& program_dir) {
  std::error_code ec;
  return std::filesystem::exists(program_dir / UNINSTALLER_NAME, ec);
}

InstallKind install_kind(const std::filesystem::path& program_dir) {
  return is_installer_install(program_dir) ? InstallKind::installer : InstallKind::archive;
}

const char* asset_name(InstallKind kind) { return kind == InstallKind::installer ? INSTALLER_ASSET : ARCHIVE_ASSET; }

const char* download_name(InstallKind kind) {
  return kind == InstallKind::installer ? INSTALLER_DOWNLOAD : ARCHIVE_DOWNLOAD;
}

std::string installer_script(const std::string& installer, const std::string& exe, const std::string& program_dir) {
  return lines({
      "@echo off",
      // The installer takes the folder to update from /D=, which must come
      // last and unquoted, spaces and all; without it the installer would
      // update the folder it recorded at install time, wherever the program
      // has been moved since.
      "start /wait \"\" \"" + cmd(installer) + "\" /VERYSILENT /CLOSEAPPLICATIONS /NORESTART /D=" +
          cmd_unquoted(program_dir),
      "start \"\" \"" + cmd(exe) + "\"",
      "del \"" + cmd(installer) + "\"",
      REMOVE_OWN_FOLDER,
  });
}

std::string archive_script(const std::string& zip, const std::string& exe, const std::string& program_dir,
                           const std::string& extract, std::uint64_t pid) {
  const std::string id = std::to_string(pid);
  return lines({
      "@echo off",
      ":waitloop",
      "tasklist /fi \"PID eq " + id + "\" 2>NUL | find /i \"" + id + "\" >NUL",
      "if not errorlevel 1 (",
      "    timeout /t 1 /nobreak >NUL",
      "    goto waitloop",
      ")",
      "if exist \"" + cmd(extract) + "\" rmdir /s /q \"" + cmd(extract) + "\"",
      // -LiteralPath: with -Path, "[" and "]" in a folder name are wildcards.
      "powershell -Command \"Expand-Archive -LiteralPath '" + powershell_literal(zip) + "' -DestinationPath '" +
          powershell_literal(extract) + "' -Force\"",
      "xcopy /s /e /y /q \"" + cmd(extract) + "\\zelvo_messenger\\*\" \"" + cmd(program_dir) + "\\\"",
      "rmdir /s /q \"" + cmd(extract) + "\"",
      "del \"" + cmd(zip) + "\"",
      "start \"\" \"" + cmd(exe) + "\"",
      REMOVE_OWN_FOLDER,
  });
}

std::string update_script(InstallKind kind, const std::filesystem::path& package,
                          const std::filesystem::path& program_dir, const std::filesystem::path& temp_dir,
                          std::uint64_t pid) {
  const std::string exe = text_of(program_dir / PROGRAM_EXE_NAME);
  if (kind == InstallKind::installer) return installer_script(text_of(package), exe, text_of(program_dir));
  return archive_script(text_of(package), exe, text_of(program_dir), text_of(temp_dir / EXTRACT_DIR), pid);
}

}  // namespace zelvo::update
