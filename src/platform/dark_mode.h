#pragma once
// The desktop's dark theme on Windows: whether apps are asked to be dark, and
// the dark title bar a window asks the desktop window manager for. On other
// systems the desktop never counts as dark and no title bar is changed.
#include <functional>

namespace zelvo::platform {

// True exactly when the current user's "AppsUseLightTheme" (under
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)
// is the number 0. A value or key that cannot be read counts as light.
bool is_windows_dark_mode();

class WxMswDarkMode {
 public:
  // DwmSetWindowAttribute: native window, attribute number, address and size
  // of the value; gives the HRESULT (0 on success).
  using SetWindowAttribute =
      std::function<long(void* native_window, unsigned long attribute, const void* value, unsigned long size)>;

  // The process's one instance, made at the first call: on Windows it loads
  // "dwmapi" then, and keeps it until the process ends.
  static WxMswDarkMode& instance();

  // `set_window_attribute` is empty when the library is absent.
  explicit WxMswDarkMode(SetWindowAttribute set_window_attribute);

  // Asks for a dark (or light) title bar on the top-level window with this
  // native handle; true when the request succeeded. Windows that shipped the
  // attribute before it was documented know it as 19: after the first
  // failure every request uses 19.
  bool enable(void* native_window, bool dark = true);

  // The attribute number in use: 20 at first, 19 after the first failure.
  unsigned long DWMWA_USE_IMMERSIVE_DARK_MODE = 20;

 private:
  SetWindowAttribute set_window_attribute_;
};

}  // namespace zelvo::platform
