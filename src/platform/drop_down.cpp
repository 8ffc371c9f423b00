/*
 * Asks a native combo box through a window message whether its list is open; null counts as
 * closed.
 */
#include "platform/drop_down.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelvo::platform {

bool drop_down_open([[maybe_unused]] void* native_choice) {
#ifdef _WIN32
  return native_choice && SendMessageW(static_cast<HWND>(native_choice), CB_GETDROPPEDSTATE, 0, 0) != 0;
#else
  return false;
#endif
}

}  // namespace zelvo::platform
