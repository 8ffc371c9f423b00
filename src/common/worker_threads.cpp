#include "common/worker_threads.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo::common {

namespace {

struct Worker {
  std::thread thread;
  std::atomic<bool> stop{false};
  // Both guarded by Registry::mutex.
  std::function<void()> wake;
  bool ended = false;
};

struct Registry {
  std::mutex mutex;
  std::condition_variable ended;
  std::list<std::shared_ptr<Worker>> workers;

  // Joins the workers that have ended. Their bodies have returned, so each
  // join only waits for the thread itself to go.
  void reap() {
    for (auto it = workers.begin(); it != workers.end();) {
      if (!(*it)->ended) {
        ++it;
        continue;
      }
      (*it)->thread.join();
      it = workers.erase(it);
    }
  }

  bool all_ended() const {
    for (const auto& worker : workers)
      if (!worker->ended) return false;
    return true;
  }
};

// Never destroyed: a worker left running after stop_workers may still report
// its end while static objects are being destroyed.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

thread_local const std::atomic<bool>* this_worker_stop = nullptr;

}  // namespace

void start_worker(std::function<void()> body, std::function<void()> wake) {
  auto& r = registry();
  auto worker = std::make_shared<Worker>();
  worker->wake = std::move(wake);
  std::lock_guard lock(r.mutex);
  r.reap();
  // Started under the lock, so the thread object is in place before any
  // reap can see the worker end.
  worker->thread = std::thread([worker, body = std::move(body)]() mutable {
    this_worker_stop = &worker->stop;
    {
      // What the body holds (a connection, say) goes before the worker
      // counts as ended.
      auto run = std::move(body);
      run();
    }
    auto& registry_ = registry();
    std::function<void()> wake;
    {
      std::lock_guard end_lock(registry_.mutex);
      worker->ended = true;
      wake = std::move(worker->wake);
    }
    registry_.ended.notify_all();
  });
  r.workers.push_back(std::move(worker));
}

bool stop_requested() { return this_worker_stop && this_worker_stop->load(); }

std::size_t stop_workers(std::chrono::milliseconds bound) {
  auto& r = registry();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::vector<std::function<void()>> wakes;
  std::unique_lock lock(r.mutex);
  for (const auto& worker : r.workers) {
    if (worker->ended) continue;
    worker->stop = true;
    if (worker->wake) wakes.push_back(worker->wake);
  }
  lock.unlock();
  for (const auto& wake : wakes) wake();
  wakes.clear();
  lock.lock();
  r.ended.wait_until(lock, deadline, [&r] { return r.all_ended(); });
  r.reap();
  const std::size_t left = r.workers.size();
  // Those that did not end in time are not waited for any longer.
  for (const auto& worker : r.workers) worker->thread.detach();
  r.workers.clear();
  return left;
}

std::size_t running_workers() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::size_t count = 0;
  for (const auto& worker : r.workers)
    if (!worker->ended) ++count;
  return count;
}

}  // namespace zelvo::common
