#pragma once
// The restore channel: how a second start of the program asks the running
// client to bring its main window forward. One loopback TCP port for every
// user of the machine; one request per connection, no reply.
//
// Every failure here is silent: a second start that cannot reach the first
// one still ends, and a client whose channel cannot be opened (port taken)
// or fails later simply works without it.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace zelvo::net {

// The channel's port on 127.0.0.1.
inline constexpr std::uint16_t IPC_PORT = 48951;
// The environment variable that moves the channel to another port, so that
// clients started side by side (test runs) do not share one.
inline constexpr const char* RESTORE_PORT_VARIABLE = "ZELVO_RESTORE_PORT";

// The channel's port for a value of RESTORE_PORT_VARIABLE: a whole number
// from 1 to 65535; IPC_PORT when the value is missing or anything else.
std::uint16_t restore_port_from(const char* value);
// restore_port_from the process's environment.
std::uint16_t restore_port();
// The whole request: these seven bytes, no line end.
inline constexpr std::string_view RESTORE_REQUEST = "restore";
// The listener reads once per connection, at most this many bytes.
inline constexpr std::size_t RESTORE_READ_LIMIT = 1024;
// ...and waits at most this long for them: a connection that sends nothing
// does not keep the next one from being served.
inline constexpr int RESTORE_READ_TIMEOUT_MS = 2000;

// True only for exactly the request bytes: "Restore", "restore\n" or nothing
// at all are not a request.
bool is_restore_request(std::string_view received);

// Connects to 127.0.0.1:port, writes the request and closes. Failures are
// ignored.
void send_restore_request(std::uint16_t port);

class RestoreChannel {
 public:
  // A socket handle wide enough for every platform's kind.
  using Handle = std::intptr_t;

  // Binds 127.0.0.1:port with address reuse and listens with a backlog of 1.
  // nullptr when any step fails (the port is taken, for example). Port 0
  // takes a free port (tests).
  static std::unique_ptr<RestoreChannel> open(std::uint16_t port);

  // Stops the listener thread, if started, and waits for it.
  ~RestoreChannel();
  RestoreChannel(const RestoreChannel&) = delete;
  RestoreChannel& operator=(const RestoreChannel&) = delete;

  std::uint16_t port() const { return port_; }

  // Starts the listener on a background thread: it serves one connection at
  // a time and calls on_restore (on that thread) for every connection that
  // carried exactly the request. A failed accept is tried again (after a
  // short pause unless a signal interrupted it); only the closed listener
  // ends it.
  void start(std::function<void()> on_restore);

 private:
  RestoreChannel(Handle listener, std::uint16_t port) : listener_(listener), port_(port) {}
  void listen_loop(const std::function<void()>& on_restore);
  // Takes `connection` as the one being served; false once stopping.
  bool begin_serving(Handle connection);
  bool stopping();
  void end_serving();

  Handle listener_;
  std::uint16_t port_;
  // Guards the two fields below, so that the destructor can wake a read that
  // waits on the connection being served without racing its close.
  std::mutex mutex_;
  Handle serving_ = -1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zelvo::net
