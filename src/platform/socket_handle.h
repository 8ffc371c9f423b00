#pragma once
// The type of a socket, without the system's socket headers (on Windows
// those bring in much of windows.h), for headers that only hold one.
#include <cstdint>

namespace zelvo::platform {

#ifdef _WIN32
using socket_t = std::uintptr_t;  // SOCKET
inline constexpr socket_t kInvalidSocket = ~socket_t{0};  // INVALID_SOCKET
#else
using socket_t = int;
inline constexpr socket_t kInvalidSocket = -1;
#endif

}  // namespace zelvo::platform
