#pragma once
#include <cstdint>

namespace zelvo::platform {

// On Windows: restores the window of the native handle (also from minimised)
// and makes it the foreground window. Does nothing on other systems.
void bring_to_front(void* native_window);

// On Windows: lets the process that listens on the IPv4 loopback `port` take
// the foreground (AllowSetForegroundWindow). A second start calls it before
// it asks the running instance to come forward: the system lets a process
// take the foreground only when the one in front, which the second start is
// as the program the user just started, allows it; otherwise the taskbar
// button only flashes. Only a process that runs this program's own
// executable is allowed: another program that took the port gets nothing.
// Does nothing on other systems, or when no process listens there.
void allow_foreground_for_listener(std::uint16_t port);

}  // namespace zelvo::platform
