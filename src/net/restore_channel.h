#pragma once
// The restore channel: how a second start of the program asks the running
// client to bring its main window forward. A loopback TCP port, one request
// per connection, no reply.
//
// The channel belongs to one user and home: the running client records its
// port and a random token in a file of that user's configuration folder
// (readable only by the user), and a request counts only with that token. So
// a second start finds its own user's client, also when another user's (or
// another home's) client holds the usual port, and never raises theirs.
//
// Every failure here is silent: a second start that cannot reach the first
// one still ends, and a client whose channel cannot be opened (port taken)
// or fails later simply works without it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace zelvo::net {

// The channel's first choice of port on 127.0.0.1; a free one when it is taken.
inline constexpr std::uint16_t IPC_PORT = 48951;
// The environment variable that moves the channel to another port, so that
// clients started side by side (test runs) do not share one.
inline constexpr const char* RESTORE_PORT_VARIABLE = "ZELVO_RESTORE_PORT";

// The channel's port for a value of RESTORE_PORT_VARIABLE: a whole number
// from 1 to 65535; IPC_PORT when the value is missing or anything else.
std::uint16_t restore_port_from(const char* value);
// restore_port_from the process's environment.
std::uint16_t restore_port();
// A request is these seven bytes, one blank and the channel's token; no line end.
inline constexpr std::string_view RESTORE_REQUEST = "restore";
// The token: RESTORE_TOKEN_BYTES random bytes as lower-case hexadecimal.
inline constexpr std::size_t RESTORE_TOKEN_BYTES = 16;
// The record's file name in the user's configuration folder.
inline constexpr const char* RESTORE_RECORD_FILE = "restore_channel";
// The listener reads once per connection, at most this many bytes.
inline constexpr std::size_t RESTORE_READ_LIMIT = 1024;
// ...and waits at most this long for them: a connection that sends nothing
// does not keep the next one from being served.
inline constexpr int RESTORE_READ_TIMEOUT_MS = 2000;

// Where a running client listens, and what a request must carry.
struct RestoreRecord {
  std::uint16_t port = 0;
  std::string token;

  friend bool operator==(const RestoreRecord&, const RestoreRecord&) = default;
};

// A fresh random token.
std::string new_restore_token();
// The request for a channel with this token.
std::string restore_request(std::string_view token);
// True only for exactly the request with this token: "Restore", a line end,
// another token or the bare word are not a request.
bool is_restore_request(std::string_view received, std::string_view token);

// The record file's text: "<port> <token>" and a line end.
std::string restore_record_text(const RestoreRecord& record);
// nullopt unless the text is exactly such a record (port 1 to 65535, a token
// of the right form).
std::optional<RestoreRecord> parse_restore_record(std::string_view text);
// The record at path, or nullopt when there is none or it cannot be read.
std::optional<RestoreRecord> read_restore_record(const std::filesystem::path& path);

// Connects to 127.0.0.1 at the record's port, writes its request and closes.
// Failures are ignored.
void send_restore_request(const RestoreRecord& record);

class RestoreChannel {
 public:
  // A socket handle wide enough for every platform's kind.
  using Handle = std::intptr_t;

  // Binds 127.0.0.1:port with address reuse and listens with a backlog of 1;
  // requests must carry `token`. nullptr when any step fails (the port is
  // taken, for example). Port 0 takes a free port.
  static std::unique_ptr<RestoreChannel> open(std::uint16_t port, std::string token);

  // The running client's side: opens the channel on `preferred`, or on a
  // free port when that is taken, with a fresh token, and writes the record
  // at record_path (only the user may read it). nullptr when no port can be
  // had or the record cannot be written: a second start could not find it.
  static std::unique_ptr<RestoreChannel> open_recorded(std::uint16_t preferred,
                                                       const std::filesystem::path& record_path);

  // Stops the listener thread, if started, and waits for it.
  // Also removes the record of open_recorded, unless another client of the
  // same home has written its own since.
  ~RestoreChannel();
  RestoreChannel(const RestoreChannel&) = delete;
  RestoreChannel& operator=(const RestoreChannel&) = delete;

  std::uint16_t port() const { return port_; }
  RestoreRecord record() const { return {port_, token_}; }

  // Starts the listener on a background thread: it serves one connection at
  // a time and calls on_restore (on that thread) for every connection that
  // carried exactly the request with the token. A failed accept is tried again (after a
  // short pause unless a signal interrupted it); only the closed listener
  // ends it.
  void start(std::function<void()> on_restore);

 private:
  RestoreChannel(Handle listener, std::uint16_t port, std::string token)
      : listener_(listener), port_(port), token_(std::move(token)) {}
  void listen_loop(const std::function<void()>& on_restore);
  // Takes `connection` as the one being served; false once stopping.
  bool begin_serving(Handle connection);
  bool stopping();
  void end_serving();

  Handle listener_;
  std::uint16_t port_;
  std::string token_;
  std::filesystem::path record_path_;  // empty unless open_recorded wrote it
  // Guards the two fields below, so that the destructor can wake a read that
  // waits on the connection being served without racing its close.
  std::mutex mutex_;
  Handle serving_ = -1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zelvo::net
