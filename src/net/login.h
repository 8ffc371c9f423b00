#pragma once
// The login exchange that opens a session connection, and the one-shot
// request (account creation, verification, password reset) that opens a
// connection for one request line and one reply line.
//
// Neither shows a box itself: perform_login returns the box to show (text and
// title) and the application shows it with its Dialogs service.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/connection.h"
#include "net/reply.h"
#include "net/secure_socket.h"

namespace zelvo::net {

// Box texts and titles of a failed login. The box text is the prefix followed
// by the reason (refused) or the error text (connection error).
inline constexpr std::string_view kLoginFailedPrefix = "Login failed: ";
inline constexpr std::string_view kLoginFailedTitle = "Login Failed";
inline constexpr std::string_view kConnectionErrorPrefix = "A connection error occurred: ";
inline constexpr std::string_view kConnectionErrorTitle = "Connection Error";
// Reason used when a refusal carries none, or the server closed before
// replying.
inline constexpr std::string_view kUnknownError = "Unknown error";
inline constexpr std::string_view kLoginSuccess = "Success";

struct ExchangeOptions {
  ConnectOptions connect;                      // connect and TLS handshake
  std::chrono::milliseconds reply_timeout{30000};  // login reply, one-shot reply
};

struct LoginResult {
  enum class Outcome { ok, refused, connection_error };

  Outcome outcome = Outcome::connection_error;
  bool success = false;
  // The session connection (its line reader inside), on success only. Lines
  // that arrived in the same packet as the reply are still buffered in it.
  std::shared_ptr<Connection> connection;
  // "Success"; or the server's reason ("Unknown error" when it gave none);
  // or the error text.
  std::string reason;
  // The error box to show on failure (empty on success):
  //   refused:          "Login failed: " + reason,              "Login Failed"
  //   connection_error: "A connection error occurred: " + text, "Connection Error"
  std::string box_text;
  std::string box_title;
};

// Connects, writes the login request, reads the reply. Never throws for
// network, TLS or reply errors: they come back as a connection_error result.
LoginResult perform_login(const ServerEndpoint& server, TlsHostMemory* memory, std::string_view user,
                          std::string_view pass, const ExchangeOptions& options = {});

// Connects, writes request_line (built by a wire:: function), reads one reply
// line and closes the connection in every case. Returns the reply object; an
// empty object when the server closed without replying. Throws NetError with
// the error text when connecting, writing or reading fails or times out, and
// when the reply cannot be decoded (decode_reply).
nlohmann::json one_shot_request(const ServerEndpoint& server, TlsHostMemory* memory,
                                std::string_view request_line, const ExchangeOptions& options = {});

// What a one-shot request made on a worker ended with: the reply, or the
// text of the error one_shot_request would have thrown.
struct OneShotAnswer {
  nlohmann::json reply = nlohmann::json::object();
  std::optional<std::string> error;
  // The request completed a verified TLS handshake: the caller records the
  // host in its own memory (the worker's memory is a copy).
  bool tls_verified = false;
};

// A one-shot request that another thread can give up: the account dialogs
// make theirs on a worker, and the user may stop waiting for the answer.
class OneShotCall {
 public:
  // On the worker: makes the request as one_shot_request does and never
  // throws. `known_tls_host` tells whether the server completed a verified
  // TLS handshake before (the downgrade guard).
  OneShotAnswer run(const ServerEndpoint& server, bool known_tls_host, std::string_view request_line,
                    ExchangeOptions options);
  // Any thread: closes the request's connection, which wakes its read or
  // write, or stops a connect or TLS handshake within ABANDON_CHECK; run()
  // then returns at once with an error.
  void abandon();
  bool abandoned() const { return abandoned_; }

 private:
  std::atomic<bool> abandoned_{false};
  std::mutex mutex_;
  std::shared_ptr<Connection> conn_;  // while run() has one
};

}  // namespace zelvo::net
