/*
 * Gives tests one set of calls for environment variables, temporary folders, symbolic links and
 * path text on POSIX and Windows. Text crosses these functions as UTF-8; the Windows half widens
 * it for the system and converts results back.
 */
#include "portable.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace zelvo::test {

#ifdef _WIN32

namespace {
// With length -1 the count includes the terminator: "PATH" gives n = 5, and the resize leaves 4
// characters. A failed conversion gives n = 0, a buffer of one, and so an empty string.
std::wstring widen(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  return wide;
}
}  // namespace

void set_env(const char* name, const char* value) {
  const std::wstring wname = widen(name);
  // _wputenv_s with an empty value removes the variable; the Win32 call
  // keeps an empty one, and the CRT copy follows with the same value.
  SetEnvironmentVariableW(wname.c_str(), value ? widen(value).c_str() : nullptr);
  if (value && *value) {
    _wputenv_s(wname.c_str(), widen(value).c_str());
  } else {
    _wputenv_s(wname.c_str(), L"");
  }
}

// Reads the CRT's copy, from which set_env removes a variable set to "". Such a variable is
// therefore reported as absent here.
std::optional<std::string> get_env(const char* name) {
  const wchar_t* value = _wgetenv(widen(name).c_str());
  if (!value) return std::nullopt;
  return utf8(std::filesystem::path(value));
}

bool under_wine() {
  // Wine's ntdll exports this function, and the one in Windows does not.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

#else

void set_env(const char* name, const char* value) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool under_wine() { return false; }

#endif

std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    std::error_code ec;
    // Returns false when the name is already taken, so an existing folder is not shared; the next
    // round draws another number.
    if (std::filesystem::create_directory(dir, ec)) {
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
      return dir;
    }
  }
  throw std::runtime_error("could not make a temporary folder");
}

bool can_make_symlinks(const std::filesystem::path& folder) {
  const auto probe = folder / "zelvo-symlink-probe";
  std::error_code ec;
  // The target need not exist, since a dangling link is enough to show that links can be made.
  std::filesystem::create_symlink(folder / "zelvo-symlink-target", probe, ec);
  if (ec) return false;
  std::filesystem::remove(probe, ec);
  return true;
}

std::string utf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::filesystem::path from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace zelvo::test
