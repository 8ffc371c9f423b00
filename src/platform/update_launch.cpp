#include "platform/update_launch.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zelvo::platform {

namespace {

std::optional<std::string> write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) return "Could not write " + path.string() + ": " + std::strerror(errno);
  return std::nullopt;
}

#ifdef _WIN32
std::string last_error_text() {
  return "Windows error " + std::to_string(static_cast<unsigned long>(GetLastError()));
}
#endif

}  // namespace

#ifdef _WIN32

std::filesystem::path get_program_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::uint64_t process_id() { return GetCurrentProcessId(); }

std::optional<std::string> write_update_script(const std::filesystem::path& path, const std::string& text) {
  const int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                            static_cast<int>(text.size()), nullptr, 0);
  if (wide_size <= 0 && !text.empty()) return "The update script is not valid text.";
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), wide_size);
  // A path the console's code page cannot spell would be read back as
  // another path; such a script is not written.
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, nullptr, 0,
                                       nullptr, &lossy);
  if (lossy) return "A path of the update cannot be written in the console's code page.";
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), wide_size, bytes.data(), size, nullptr,
                      nullptr);
  return write_bytes(path, bytes);
}

std::optional<std::string> start_update_script(const std::filesystem::path& script) {
  wchar_t system_dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return last_error_text();
  const std::wstring interpreter = std::wstring(system_dir) + L"\\cmd.exe";
  // cmd /c removes the outer pair of quotes and keeps the inner one around
  // the path, whatever characters the path holds. /d: no AutoRun command
  // from the registry runs first; /v:off: "!" in a path stays a character.
  std::wstring command = L"cmd /d /v:off /c \"\"" + script.wstring() + L"\"\"";
  // The tools the script names (tasklist, find, timeout, powershell, xcopy)
  // are looked up on the PATH only, never in the working folder first; that
  // folder is the one above the script's own, which the script removes.
  if (!SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", L"1")) return last_error_text();
  const std::wstring work_dir = script.parent_path().parent_path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(interpreter.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      work_dir.empty() ? nullptr : work_dir.c_str(), &startup, &process))
    return last_error_text();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return std::nullopt;
}

#else

std::filesystem::path get_program_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::optional<std::string> write_update_script(const std::filesystem::path& path, const std::string& text) {
  return write_bytes(path, text);
}

std::optional<std::string> start_update_script(const std::filesystem::path&) {
  return std::string("The update script runs on Windows only.");
}

#endif

}  // namespace zelvo::platform
