#pragma once
// The session listener: the only reader of the session connection after the
// login reply. It decodes one line at a time, reports every known message
// through SessionEvents without waiting for its handler, and decides whether
// the end of the stream or a read/decoding failure is reported as a lost
// connection.
//
// Lines it skips and reads on after: a JSON value that is not an object, a
// message without `action` or with an action it does not know, and a message
// of its table whose members (those it passes on) are missing or of the wrong
// type. Lines that end it through the error exit: an empty line, text that is
// not JSON or not valid UTF-8, a value that nests or would cost too much to
// decode (net/line_budget.h), and a failed read.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "net/line_reader.h"
#include "net/session_events.h"
#include "net/session_state.h"

namespace zelvo::net {

class Connection;

inline constexpr const char* DISCONNECTED_LINE = "Disconnected from server.";
inline constexpr const char* SERVER_CLOSED_LINE = "Server closed connection.";

// A contact_list keeps its first this many entries: far more than a person
// keeps, and few enough that the list window stays usable.
inline constexpr std::size_t MAX_CONTACTS = 100000;
// file_data lines handed to the GUI thread and not yet dropped by it; the
// listener reads no further while this many are held.
inline constexpr std::size_t MAX_UNHANDLED_FILE_DATA = 2;

// The count of file_data messages held outside the listener.
class FileDataSlots {
 public:
  // Takes a slot, waiting while MAX_UNHANDLED_FILE_DATA are held; gives up
  // (false) once keep_waiting says so.
  bool take(const std::function<bool()>& keep_waiting);
  void release();
  std::size_t held() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::size_t held_ = 0;
};

class SessionListener {
 public:
  // `connection` is the listener's own connection: the current session
  // connection when the session starts.
  SessionListener(std::shared_ptr<Connection> connection, std::shared_ptr<const SessionState> state,
                  std::shared_ptr<SessionEvents> events);

  // The loop: reads until end of stream, a failure or banned_kick, then
  // reports a lost connection at most once. Blocks the calling thread.
  void run();

  enum class LineResult {
    read_on,     // dispatched or skipped
    banned,      // banned_kick: stop reading
    undecodable  // not a JSON value: error exit
  };
  // Decodes one line and reports it when its action is in the table.
  LineResult dispatch_line(std::string_view line);
  // The same for a line the listener owns: a long file_data line is handed on
  // with its data members left in it, so it is never held twice.
  LineResult dispatch_line(LineBuffer&& line);

 private:
  bool session_live() const;
  LineResult dispatch_message(nlohmann::json& message, LineBuffer* line);

  std::shared_ptr<Connection> connection_;
  std::shared_ptr<const SessionState> state_;
  std::shared_ptr<SessionEvents> events_;
  std::shared_ptr<FileDataSlots> file_data_slots_ = std::make_shared<FileDataSlots>();
};

// Runs a SessionListener on a worker thread (common/worker_threads.h), which
// does not keep the process alive; the thread owns everything it needs. The
// ending program closes the connection to stop it.
void start_session_listener(std::shared_ptr<Connection> connection,
                            std::shared_ptr<const SessionState> state,
                            std::shared_ptr<SessionEvents> events);

}  // namespace zelvo::net
