/*
 * One mutex guards the current connection and the waiting transfers; those who fetch either leave
 * with their own reference or copy, so a later change cannot pull it away from them.
 */
#include "net/session_state.h"

#include <utility>

namespace zelvo::net {

void SessionState::set_current(std::shared_ptr<Connection> connection) {
  std::shared_ptr<Connection> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::exchange(current_, std::move(connection));
  }
  // `previous` may be the last owner; let it go outside the lock.
}

std::shared_ptr<Connection> SessionState::current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

bool SessionState::is_current(const Connection* connection) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A null `connection` is never current, even while none is installed.
  return connection != nullptr && current_.get() == connection;
}

bool SessionState::is_live(const Connection* connection) const {
  return !intentional_disconnect.load() && is_current(connection);
}

void SessionState::set_waiting_transfers(std::vector<WaitingTransfer> waiting) {
  auto fresh = std::make_shared<const std::vector<WaitingTransfer>>(std::move(waiting));
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_ = std::move(fresh);
}

std::vector<WaitingTransfer> SessionState::waiting_transfers() const {
  std::shared_ptr<const std::vector<WaitingTransfer>> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list behind the pointer is const and gets replaced, never edited, so it can be copied
    // after the lock is released.
    waiting = waiting_;
  }
  return waiting ? *waiting : std::vector<WaitingTransfer>{};
}

}  // namespace zelvo::net
