#include "platform/window_front.h"

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <string>
#include <vector>
#endif

namespace zelvo::platform {

#ifdef _WIN32
namespace {

std::wstring image_of(HANDLE process) {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  path.resize(size);
  return path;
}

// Whether the process runs this program's own executable: only such a
// process (the running instance) is allowed the foreground.
bool runs_this_program(DWORD pid) {
  const HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!other) return false;
  const std::wstring theirs = image_of(other);
  CloseHandle(other);
  const std::wstring ours = image_of(GetCurrentProcess());
  return !theirs.empty() && !ours.empty() &&
         CompareStringOrdinal(theirs.c_str(), static_cast<int>(theirs.size()), ours.c_str(),
                              static_cast<int>(ours.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace
#endif

void bring_to_front([[maybe_unused]] void* native_window) {
#ifdef _WIN32
  const HWND window = static_cast<HWND>(native_window);
  ShowWindow(window, SW_RESTORE);
  // On top of the other windows first: the foreground request may be
  // refused (another process holds the foreground lock) or carried out by
  // a window manager that only activates.
  BringWindowToTop(window);
  SetForegroundWindow(window);
#endif
}

void allow_foreground_for_listener([[maybe_unused]] std::uint16_t port) {
#ifdef _WIN32
  // The table of listening IPv4 sockets with their owners' process ids; it
  // may grow between the two calls, so the size is asked again then.
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  for (int attempt = 0; attempt < 3 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size);
    result = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, AF_INET,
                                 TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (result != NO_ERROR || buffer.empty()) return;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const auto& row = table->table[i];
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
    if (row.dwLocalAddr != htonl(INADDR_LOOPBACK) && row.dwLocalAddr != htonl(INADDR_ANY)) continue;
    if (row.dwOwningPid != GetCurrentProcessId() && runs_this_program(row.dwOwningPid))
      AllowSetForegroundWindow(row.dwOwningPid);
    return;
  }
#endif
}

}  // namespace zelvo::platform
