#include "platform/window_front.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelvo::platform {

void bring_to_front([[maybe_unused]] void* native_window) {
#ifdef _WIN32
  const HWND window = static_cast<HWND>(native_window);
  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
#endif
}

}  // namespace zelvo::platform
