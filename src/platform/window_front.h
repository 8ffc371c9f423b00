#pragma once

namespace zelvo::platform {

// On Windows: restores the window of the native handle (also from minimised)
// and makes it the foreground window. Does nothing on other systems.
void bring_to_front(void* native_window);

}  // namespace zelvo::platform
