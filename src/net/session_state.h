#pragma once
// The part of the session that the GUI thread writes and session listeners
// read from their own threads: which connection is the current session
// connection, whether the client itself is ending the session, and which
// accepted offers still wait for their files.
//
// Held as std::shared_ptr<SessionState> by the application and by every
// listener, so a listener that outlives its session (or the application
// object at process exit) never reads freed memory.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "net/arriving_line.h"

namespace zelvo::net {

class Connection;

class SessionState {
 public:
  // True while this client itself is ending, or has ended, the current
  // session (logout, exit, update hand-over, return to login).
  std::atomic<bool> intentional_disconnect{false};

  // GUI thread: installs the connection of a new session (or none).
  void set_current(std::shared_ptr<Connection> connection);
  std::shared_ptr<Connection> current() const;
  bool is_current(const Connection* connection) const;

  // The session served by `connection` is still going on: it is the current
  // connection and the client is not ending the session.
  bool is_live(const Connection* connection) const;

  // GUI thread: the accepted offers whose files have not come yet, as they
  // stand now. The listener reads them to tell which transfer a long line
  // belongs to while it arrives.
  void set_waiting_transfers(std::vector<WaitingTransfer> waiting);
  std::vector<WaitingTransfer> waiting_transfers() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Connection> current_;
  std::shared_ptr<const std::vector<WaitingTransfer>> waiting_;
};

// Carried by every call that a session listener queues for the GUI thread,
// and checked first when the call runs there: a call whose session is over by
// then does nothing. (The caller adds its own check that the target window
// still exists.)
class SessionGuard {
 public:
  SessionGuard(std::shared_ptr<const SessionState> state, std::shared_ptr<Connection> connection)
      : state_(std::move(state)), connection_(std::move(connection)) {}

  bool session_live() const { return state_->is_live(connection_.get()); }
  const std::shared_ptr<Connection>& connection() const { return connection_; }

 private:
  std::shared_ptr<const SessionState> state_;
  std::shared_ptr<Connection> connection_;
};

}  // namespace zelvo::net
