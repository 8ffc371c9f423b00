/*
 * Writes the mark with the ordinary file calls, since Windows opens a named stream when its name
 * follows the path after a colon; elsewhere it returns the empty success text without touching the
 * file.
 */
#include "platform/zone_mark.h"

#ifdef _WIN32
#include <windows.h>

#include <system_error>
#endif

namespace zelvo::platform {

#ifdef _WIN32

std::string mark_from_internet(const std::filesystem::path& file) {
  const std::wstring stream = file.wstring() + L":Zone.Identifier";
  const HANDLE handle =
      CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::system_category().message(static_cast<int>(GetLastError()));
  DWORD written = 0;
  const auto size = static_cast<DWORD>(INTERNET_ZONE_IDENTIFIER.size());
  const bool wrote = WriteFile(handle, INTERNET_ZONE_IDENTIFIER.data(), size, &written, nullptr) && written == size;
  // Taken before CloseHandle, which may replace the thread's error. A short write may leave none,
  // so ERROR_WRITE_FAULT then keeps the returned text from reading like success.
  const DWORD write_error = wrote ? 0 : GetLastError();
  const bool closed = CloseHandle(handle);
  if (!wrote) return std::system_category().message(static_cast<int>(write_error ? write_error : ERROR_WRITE_FAULT));
  if (!closed) return std::system_category().message(static_cast<int>(GetLastError()));
  return {};
}

#else

std::string mark_from_internet(const std::filesystem::path&) { return {}; }

#endif

}  // namespace zelvo::platform
