#pragma once
// Where a thread of this process waits, seen from outside it: the system
// call it is blocked in, read from Linux's /proc/self/task/<id>/syscall. For
// tests that must know the thread under test has reached its wait (an
// accept, a poll on an idle connection) before they act, where the code
// under test reports nothing of it. Elsewhere nothing can be observed, and
// the helpers say so.
#include <chrono>
#include <set>

namespace zelvo::test {

// What kind of wait a thread is in.
enum class Wait {
  accept,  // accept or accept4
  poll,    // poll, ppoll
  sleep,   // nanosleep, clock_nanosleep (std::this_thread::sleep_for)
};

// The ids of this process's threads now; empty where they cannot be listed.
std::set<long> thread_ids();

// Keeps thread `tid`'s system call file open, so that it can be read again
// without a new descriptor (also while the process has none to spare).
class ThreadProbe {
 public:
  explicit ThreadProbe(long tid);
  ~ThreadProbe();
  ThreadProbe(const ThreadProbe&) = delete;
  ThreadProbe& operator=(const ThreadProbe&) = delete;

  // False where the thread's system call cannot be read (not Linux, no /proc).
  bool observable() const { return fd_ >= 0; }
  // True while the thread is blocked in a system call of that kind.
  bool waits_in(Wait kind) const;
  // Polls waits_in until it holds or `limit` has passed.
  bool wait_until_in(Wait kind, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  int fd_ = -1;
};

// Of the threads `among` (all of this process's when empty), the first one
// found blocked in a system call of that kind within `limit`; 0 when none
// was, -1 where threads cannot be observed.
long thread_waiting_in(Wait kind, const std::set<long>& among = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace zelvo::test
