/*
 * Finds out which system call a thread of this process is blocked in by reading its syscall file
 * under /proc. The waiting helpers repeat that reading until the kind of wait matches or a time
 * limit passes, yielding in between. Outside Linux the list is empty and the probes report false.
 */
#include "thread_probe.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#ifdef __linux__
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace zelvo::test {

std::set<long> thread_ids() {
  std::set<long> ids;
#ifdef __linux__
  std::error_code ec;
  // Errors go to ec instead of being thrown; the loop then stops and the ids found so far are
  // returned.
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    char* rest = nullptr;
    const long id = std::strtol(name.c_str(), &rest, 10);
    // Accepts a name only if all of it is a number.
    if (rest != name.c_str() && *rest == '\0') ids.insert(id);
  }
#endif
  return ids;
}

namespace {

#ifdef __linux__
// The older calls are guarded because some architectures do not define them.
bool is_of_kind(long call, Wait kind) {
  switch (kind) {
    case Wait::accept:
#ifdef SYS_accept
      if (call == SYS_accept) return true;
#endif
      return call == SYS_accept4;
    case Wait::poll:
#ifdef SYS_poll
      if (call == SYS_poll) return true;
#endif
#ifdef SYS_ppoll_time64
      if (call == SYS_ppoll_time64) return true;
#endif
      return call == SYS_ppoll;
    case Wait::sleep:
#ifdef SYS_nanosleep
      if (call == SYS_nanosleep) return true;
#endif
#ifdef SYS_clock_nanosleep_time64
      if (call == SYS_clock_nanosleep_time64) return true;
#endif
      return call == SYS_clock_nanosleep;
  }
  return false;
}
#endif

}  // namespace

ThreadProbe::ThreadProbe(long tid) {
#ifdef __linux__
  fd_ = ::open(("/proc/self/task/" + std::to_string(tid) + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
#else
  (void)tid;
#endif
}

ThreadProbe::~ThreadProbe() {
#ifdef __linux__
  if (fd_ >= 0) ::close(fd_);
#endif
}

bool ThreadProbe::waits_in(Wait kind) const {
#ifdef __linux__
  if (fd_ < 0) return false;
  // "<number> <arguments...>" while blocked in a system call, "running"
  // while it runs, "-1 ..." while blocked outside one.
  char text[256];
  // Reading at offset 0 gives the current state each time without reopening the file.
  const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
  if (n <= 0) return false;
  text[n] = '\0';
  char* rest = nullptr;
  const long call = std::strtol(text, &rest, 10);
  // "running" has no leading number, so rest equals text and the result is false. "-1 ..." parses
  // as -1, which matches no kind. On x86-64 "288 0x3 ..." gives 288, accept4.
  return rest != text && (*rest == ' ' || *rest == '\n') && is_of_kind(call, kind);
#else
  (void)kind;
  return false;
#endif
}

bool ThreadProbe::wait_until_in(Wait kind, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The state is read before the clock, so even a limit of zero gets one look.
  while (!waits_in(kind)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

long thread_waiting_in(Wait kind, const std::set<long>& among, std::chrono::milliseconds limit) {
  if (thread_ids().empty()) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // With no given set, the threads are listed again each round, so one started meanwhile is
    // found too.
    for (const long tid : among.empty() ? thread_ids() : among) {
      if (ThreadProbe(tid).waits_in(kind)) return tid;
    }
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::yield();
  }
}

}  // namespace zelvo::test
