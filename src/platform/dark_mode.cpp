/*
 * Reads the user's light or dark preference from the registry and asks the desktop window manager
 * for a matching title bar. The window manager's function is looked up at run time and wrapped in
 * a callable that the shared instance keeps. When the lookup fails, or on other systems, that
 * callable is empty and every request returns false. The attribute number is state shared by all
 * requests on an instance.
 */
#include "platform/dark_mode.h"

#include <cstdint>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelvo::platform {

namespace {

#ifdef _WIN32

using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// The library is not freed on success, because the returned callable points into it.
WxMswDarkMode::SetWindowAttribute load_dwm_set_window_attribute() {
  HMODULE library = LoadLibraryW(L"dwmapi.dll");
  if (!library) return {};
  auto function = reinterpret_cast<DwmSetWindowAttributeFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "DwmSetWindowAttribute")));
  if (!function) return {};
  return [function](void* window, unsigned long attribute, const void* value, unsigned long size) -> long {
    return static_cast<long>(
        function(static_cast<HWND>(window), static_cast<DWORD>(attribute), value, static_cast<DWORD>(size)));
  };
}

#endif

}  // namespace

bool is_windows_dark_mode() {
#ifdef _WIN32
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  // Eight bytes hold either number type. A REG_DWORD fills just the low four, so the upper ones
  // are cut off before comparing.
  std::uint64_t value = 1;
  DWORD size = sizeof value;
  const LONG status =
      RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  if (type == REG_DWORD && size == sizeof(DWORD)) return static_cast<std::uint32_t>(value) == 0;
  if (type == REG_QWORD && size == sizeof(std::uint64_t)) return value == 0;
  return false;
#else
  return false;
#endif
}

WxMswDarkMode& WxMswDarkMode::instance() {
#ifdef _WIN32
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static WxMswDarkMode* const the_instance = new WxMswDarkMode(load_dwm_set_window_attribute());
#else
  static WxMswDarkMode* const the_instance = new WxMswDarkMode({});
#endif
  return *the_instance;
}

WxMswDarkMode::WxMswDarkMode(SetWindowAttribute set_window_attribute)
    : set_window_attribute_(std::move(set_window_attribute)) {}

bool WxMswDarkMode::enable(void* native_window, bool dark) {
  if (!set_window_attribute_) return false;
  // A Windows BOOL: four bytes.
  const std::int32_t value = dark ? 1 : 0;
  try {
    if (set_window_attribute_(native_window, DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof value) == 0) return true;
    // Stays changed for later calls. If 19 was already in use, the same request is simply repeated
    // once.
    DWMWA_USE_IMMERSIVE_DARK_MODE = 19;
    return set_window_attribute_(native_window, DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof value) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace zelvo::platform
