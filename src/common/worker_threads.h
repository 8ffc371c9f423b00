#pragma once
// The program's background workers: the release check, the update download,
// session listeners and file senders. They run detached from the GUI thread,
// which never waits for them while the program runs, but each one is known
// here, so that the ending program can stop them and wait for them: nothing
// of the program is still running on another thread when main returns
// (LeakSanitizer's check at exit, for one, must not find a thread inside
// libcurl or OpenSSL). The restore channel's listener is not a worker: its
// channel stops and joins it.
#include <chrono>
#include <cstddef>
#include <functional>

namespace zelvo::common {

// How long the ending program waits for its workers.
inline constexpr std::chrono::milliseconds EXIT_WAIT{5000};

// Starts `body` on a thread of its own and returns at once. `wake`, when
// given, is what ends a wait of `body` that polls nothing, such as a blocking
// read or write on a connection (close that connection); stop_workers calls it
// from the stopping thread.
void start_worker(std::function<void()> body, std::function<void()> wake = {});

// True on a worker whose stop has been asked for; long waits that can poll
// (HTTP requests) check it and give up. False on any other thread.
bool stop_requested();

// Asks every running worker to stop (its flag, then its wake), waits up to
// `bound` for all of them to end, and joins them. Returns how many are still
// running after the bound; those are left to end on their own. Workers
// started afterwards run as usual.
std::size_t stop_workers(std::chrono::milliseconds bound);

// Workers started and not yet ended.
std::size_t running_workers();

}  // namespace zelvo::common
