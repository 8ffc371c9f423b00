// The ending program stops its worker threads and waits for them: each kind
// of worker, caught where it waits longest (a release service that never
// answers, an idle session connection, a peer that stops reading a file
// transfer), ends when asked, and no thread of it is left afterwards.
#include "common/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "https_responder.h"
#include "net/connection.h"
#include "net/ignored_session_events.h"
#include "net/session_listener.h"
#include "net/session_state.h"
#include "platform/socket.h"
#include "portable.h"
#include "thread_probe.h"
#include "tls_server.h"
#include "transfer/file_sender.h"
#include "update/release.h"
#include "update/version.h"

namespace zelvo::common {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Far longer than any wait below: a worker still blocked after it was
// asked to stop shows up as a bound used up.
constexpr auto GENEROUS = std::chrono::milliseconds(30s);

constexpr const char* LATEST = "/repos/Quorvex/ZelvoMessenger/releases/latest";

// Threads of this process (Linux); 0 where /proc is not there.
std::size_t thread_count() {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

using IgnoredEvents = net::IgnoredSessionEvents;

// What a worker reported. Shared with the worker, so one that was not
// stopped (the fault under test) still reports somewhere that exists.
struct Reports {
  std::mutex mutex;
  std::vector<std::string> texts;

  void add(std::string text) {
    std::lock_guard lock(mutex);
    texts.push_back(std::move(text));
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return texts;
  }
};

// What each case leaves behind for the test: the servers and sockets its
// worker waits on (gone at the end of the test, which also frees a worker
// that was not stopped), and what the worker reported.
struct Blocked {
  std::unique_ptr<test::HttpsResponder> service;
  std::shared_ptr<net::Connection> connection;
  platform::socket_t peer = platform::kInvalidSocket;
  fs::path dir;
  std::shared_ptr<Reports> reports = std::make_shared<Reports>();

  ~Blocked() {
    if (peer != platform::kInvalidSocket) platform::close_socket(peer);
    if (!dir.empty()) fs::remove_all(dir);
  }
};

void connect_pair(Blocked& b) {
  platform::socket_t sv[2];
  ASSERT_TRUE(platform::make_socket_pair(sv));
  b.connection = net::Connection::from_fd(sv[0]);
  b.peer = sv[1];
}

struct WorkerCase {
  const char* name;
  // Starts one worker and returns once it waits where it would wait longest.
  std::function<void(Blocked&)> start;
  // What the worker reported after it was stopped (empty: nothing).
  std::vector<std::string> reports;
};

void PrintTo(const WorkerCase& c, std::ostream* out) { *out << c.name; }

const WorkerCase CASES[] = {
    {"release check, the service never answers",
     [](Blocked& b) {
       b.service = std::make_unique<test::HttpsResponder>();
       test::HttpReply silent;
       silent.silent = true;
       b.service->route(LATEST, silent);
       update::ReleaseService service;
       service.api_base = b.service->base();
       service.http.ca_file = b.service->ca_file();
       service.http.timeout = std::chrono::minutes(5);
       service.http.total_timeout = std::chrono::minutes(5);
       update::check_for_update(
           service, update::VERSION_TAG, [](std::function<void()> call) { call(); },
           [reports = b.reports](update::CheckOutcome outcome) { reports->add(outcome.error.value_or("no error")); });
       ASSERT_TRUE(test::LoopbackServer::wait_until([&] { return b.service->count(LATEST) == 1; }));
     },
     {"cancelled"}},
    {"session listener, nothing arrives",
     [](Blocked& b) {
       connect_pair(b);
       auto state = std::make_shared<net::SessionState>();
       state->set_current(b.connection);
       // Ended by the client itself, as at exit: nothing to report.
       state->intentional_disconnect = true;
       const auto before = test::thread_ids();
       net::start_session_listener(b.connection, state, std::make_shared<IgnoredEvents>());
       // Nothing tells when the listener's read waits: its thread is seen in the poll.
       std::set<long> started;
       for (const long tid : test::thread_ids())
         if (!before.count(tid)) started.insert(tid);
       ASSERT_NE(test::thread_waiting_in(test::Wait::poll, started), 0) << "the listener never waited to read";
     },
     {}},
    {"file sender, the peer stops reading",
     [](Blocked& b) {
       connect_pair(b);
       b.dir = test::make_temp_dir("zelvo-workers-");
       const auto big = b.dir / "big.bin";
       std::ofstream(big, std::ios::binary) << std::string(16 << 20, 'x');
       transfer::start_file_sender(b.connection, "tid", "bob", {big},
                                   [reports = b.reports](transfer::SendOutcome outcome) {
                                     reports->add(outcome.sent ? "sent" : "not sent");
                                   });
       // The socket's buffers fill up long before 16 MiB.
       char byte;
       ASSERT_EQ(platform::recv_some(b.peer, &byte, 1), 1);
     },
     {"not sent"}},
};

class WorkerStop : public testing::TestWithParam<WorkerCase> {
 protected:
  void SetUp() override {
    // Workers other tests of this process left behind are no part of this one.
    stop_workers(GENEROUS);
    baseline_ = thread_count();
  }
  std::size_t baseline_ = 0;
};

TEST_P(WorkerStop, EndsWhenAskedAndLeavesNoThread) {
  const auto& c = GetParam();
  {
    Blocked blocked;
    c.start(blocked);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(running_workers(), 1u);

    EXPECT_EQ(stop_workers(GENEROUS), 0u) << "the worker was still running when the wait ran out";
    EXPECT_EQ(running_workers(), 0u);
    EXPECT_EQ(blocked.reports->all(), c.reports);
  }
  // The test's own server threads are gone with `blocked`; the worker was
  // joined before stop_workers returned.
  if (baseline_ > 0) {
    EXPECT_EQ(thread_count(), baseline_);
  }
}

INSTANTIATE_TEST_SUITE_P(EachKind, WorkerStop, testing::ValuesIn(CASES));

// A worker that does not listen is waited for only as long as the bound, and
// a stop asked of earlier workers is not asked of later ones.
TEST(WorkerStopBound, GivesUpOnAWorkerThatWaitsOnAndStartsNewOnesAsUsual) {
  stop_workers(GENEROUS);
  const std::size_t baseline = thread_count();
  EXPECT_FALSE(stop_requested()) << "only a worker is ever asked to stop";

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<bool> asked;
  start_worker([released, &asked] {
    released.wait();
    asked.set_value(stop_requested());
  });
  EXPECT_EQ(stop_workers(100ms), 1u);
  release.set_value();
  auto stubborn = asked.get_future();
  ASSERT_EQ(stubborn.wait_for(GENEROUS), std::future_status::ready);
  EXPECT_TRUE(stubborn.get());

  std::promise<bool> later;
  start_worker([&later] { later.set_value(stop_requested()); });
  auto fresh = later.get_future();
  ASSERT_EQ(fresh.wait_for(GENEROUS), std::future_status::ready);
  EXPECT_FALSE(fresh.get());
  EXPECT_EQ(stop_workers(GENEROUS), 0u);
  // The worker left behind ends on its own soon after it is let go.
  if (baseline > 0) {
    EXPECT_TRUE(test::LoopbackServer::wait_until([&] { return thread_count() == baseline; }));
  }
}

}  // namespace
}  // namespace zelvo::common
