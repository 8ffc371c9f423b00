#pragma once
// The session listener: the only reader of the session connection after the
// login reply. It decodes one line at a time, reports every known message
// through SessionEvents without waiting for its handler (but it stops reading
// while the GUI thread holds MAX_UNHANDLED_GUI_CALLS of its calls), and decides whether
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

#include "net/arriving_line.h"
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
// Calls handed to the GUI thread and not yet run (or dropped) there; the
// listener reads no further while this many are held, so a peer that floods
// the session costs a fixed amount of memory however long it goes on.
inline constexpr std::size_t MAX_UNHANDLED_GUI_CALLS = 256;
// Of those, file_data messages not yet dropped by the GUI thread (or the save
// it started): each can be hundreds of megabytes.
inline constexpr std::size_t MAX_UNHANDLED_FILE_DATA = 2;

// A count of things the listener has handed out and not had back, with a
// limit: taking a place waits while the limit is reached.
class HeldPlaces : public std::enable_shared_from_this<HeldPlaces> {
 public:
  explicit HeldPlaces(std::size_t limit) : limit_(limit) {}

  // A place, given back when the last copy of the result is dropped; waits
  // while `limit` are held, and gives up (nullptr) once keep_waiting says so.
  HeldCall take(const std::function<bool()>& keep_waiting);
  std::size_t held() const;
  // True while a take waits for a place (tests watch the limit with it).
  bool waiting() const;

 private:
  void release();

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::size_t held_ = 0;
  bool waiting_ = false;
};

class SessionListener {
 public:
  // `connection` is the listener's own connection: the current session
  // connection when the session starts.
  SessionListener(std::shared_ptr<Connection> connection, std::shared_ptr<const SessionState> state,
                  std::shared_ptr<SessionEvents> events);

  // The loop: reads until end of stream, a failure or banned_kick, then
  // reports a lost connection at most once. Blocks the calling thread.
  // While a line of an accepted transfer arrives, it reports how far it has
  // come (ArrivingLineWatch), against the session's waiting transfers.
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

  // The calls this listener has queued and the GUI thread not yet run.
  const HeldPlaces& unhandled_calls() const { return *gui_calls_; }
  // Of those, the file_data lines the GUI thread has not dropped yet.
  const HeldPlaces& unhandled_file_data() const { return *file_data_; }

 private:
  bool session_live() const;
  bool keep_waiting() const;
  LineResult dispatch_message(nlohmann::json& message, LineBuffer* line);

  std::shared_ptr<Connection> connection_;
  std::shared_ptr<const SessionState> state_;
  std::shared_ptr<SessionEvents> events_;
  std::shared_ptr<HeldPlaces> gui_calls_ = std::make_shared<HeldPlaces>(MAX_UNHANDLED_GUI_CALLS);
  std::shared_ptr<HeldPlaces> file_data_ = std::make_shared<HeldPlaces>(MAX_UNHANDLED_FILE_DATA);
  // How far a long file_data line has come, while it arrives.
  ArrivingLineWatch arriving_;
  std::shared_ptr<NewestArrival> arrivals_ = std::make_shared<NewestArrival>();
};

// Runs a SessionListener on a worker thread (common/worker_threads.h), which
// does not keep the process alive; the thread owns everything it needs. The
// ending program closes the connection to stop it.
void start_session_listener(std::shared_ptr<Connection> connection,
                            std::shared_ptr<const SessionState> state,
                            std::shared_ptr<SessionEvents> events);

}  // namespace zelvo::net
