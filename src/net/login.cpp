/*
 * Sends one request line over a fresh connection and reads one reply line. perform_login turns
 * thrown errors into a result and hands the open connection on after a good reply, while
 * one_shot_request and OneShotCall::run go through exchange_once, which closes it. A OneShotCall
 * is shared between threads: run() publishes its connection in conn_ under mutex_, and abandon()
 * closes what it finds there.
 */
#include "net/login.h"

#include "common/worker_threads.h"
#include "net/wire.h"

namespace zelvo::net {

namespace {

// Reads the one reply line; end of stream without a line is an empty object.
nlohmann::json read_reply(Connection& conn, std::chrono::milliseconds timeout) {
  std::string line;
  // The deadline is fixed once, after the request went out, so a line arriving in slow pieces does
  // not extend it.
  if (!conn.read_line(line, Connection::Clock::now() + timeout)) return nlohmann::json::object();
  return decode_reply(line);
}

// Writes the request line and reads its reply, closing the connection in
// every case.
nlohmann::json exchange_once(Connection& conn, std::string_view request_line, std::chrono::milliseconds timeout) {
  struct CloseAlways {
    Connection& c;
    ~CloseAlways() { c.close(); }
  } closer{conn};
  conn.send_line(request_line);
  return read_reply(conn, timeout);
}

// A status that is missing or not a string counts as a refusal, and so does the empty object of a
// server that closed early.
bool status_ok(const nlohmann::json& reply) {
  const auto it = reply.find("status");
  return it != reply.end() && it->is_string() && it->get_ref<const std::string&>() == "ok";
}

}  // namespace

LoginResult perform_login(const ServerEndpoint& server, TlsHostMemory* memory, std::string_view user,
                          std::string_view pass, const ExchangeOptions& options) {
  LoginResult result;
  std::shared_ptr<Connection> conn;
  try {
    conn = create_secure_socket(server, memory, options.connect);
    conn->send_line(wire::login(user, pass));
    const nlohmann::json reply = read_reply(*conn, options.reply_timeout);
    if (status_ok(reply)) {
      result.outcome = LoginResult::Outcome::ok;
      result.success = true;
      result.connection = std::move(conn);
      result.reason = std::string(kLoginSuccess);
      return result;
    }
    conn->close();
    result.outcome = LoginResult::Outcome::refused;
    result.reason = reply_reason(reply, kUnknownError);
    result.box_text = std::string(kLoginFailedPrefix) + result.reason;
    result.box_title = std::string(kLoginFailedTitle);
    return result;
  } catch (const std::exception& e) {
    // conn is still null when create_secure_socket itself threw.
    if (conn) conn->close();
    result.outcome = LoginResult::Outcome::connection_error;
    result.reason = e.what();
    result.box_text = std::string(kConnectionErrorPrefix) + result.reason;
    result.box_title = std::string(kConnectionErrorTitle);
    return result;
  }
}

nlohmann::json one_shot_request(const ServerEndpoint& server, TlsHostMemory* memory, std::string_view request_line,
                                const ExchangeOptions& options) {
  std::shared_ptr<Connection> conn = create_secure_socket(server, memory, options.connect);
  return exchange_once(*conn, request_line, options.reply_timeout);
}

OneShotAnswer OneShotCall::run(const ServerEndpoint& server, bool known_tls_host, std::string_view request_line,
                               ExchangeOptions options) {
  InMemoryTlsHostMemory memory;
  if (known_tls_host) memory.remember(server.host, server.port);
  // The program's end stops its workers, this one included.
  options.connect.abandoned = [this] { return abandoned() || common::stop_requested(); };
  OneShotAnswer answer;
  try {
    std::shared_ptr<Connection> conn = create_secure_socket(server, &memory, options.connect);
    // Noted before the exchange, so the caller learns of the handshake even when the request then
    // fails.
    answer.tls_verified = conn->is_tls();
    {
      std::lock_guard lock(mutex_);
      conn_ = conn;
    }
    // Given up between the connect and now: abandon() found no connection.
    if (abandoned()) conn->close();
    answer.reply = exchange_once(*conn, request_line, options.reply_timeout);
  } catch (const std::exception& e) {
    answer.error = e.what();
  }
  // From here a late abandon() finds nothing to close. A reply that arrived after giving up still
  // gets an error; an earlier error text stays.
  std::lock_guard lock(mutex_);
  conn_.reset();
  if (abandoned_ && !answer.error) answer.error = ABANDONED_TEXT;
  return answer;
}

void OneShotCall::abandon() {
  // Set before conn_ is read: either this call sees the connection, or run() sees the flag after
  // storing it.
  abandoned_ = true;
  std::shared_ptr<Connection> conn;
  {
    std::lock_guard lock(mutex_);
    conn = conn_;
  }
  // Closed outside the lock; the local shared_ptr keeps the connection alive if run() drops its
  // own meanwhile.
  if (conn) conn->close();
}

}  // namespace zelvo::net
