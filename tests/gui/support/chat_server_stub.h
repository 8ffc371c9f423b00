#pragma once
// A small chat server for GUI tests, on plain TCP at 127.0.0.1: it answers
// the login request from a table of accounts, then keeps the session open,
// records every line the client writes and lets the test write lines to the
// client or drop the connection. One session at a time (a later login is
// served once the previous session has ended).
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tls_server.h"

namespace zelvo::test {

class ChatServerStub {
 public:
  explicit ChatServerStub(std::map<std::string, std::string> accounts);
  ~ChatServerStub();

  std::uint16_t port() const { return server_.port(); }
  // Points the application's server configuration at this server.
  void use_for_app() const;

  // Lines written right after the login reply, in the same write (so they
  // arrive in the same packet as the reply).
  void set_after_login(std::vector<std::string> lines);
  // Replies to first lines that are not a login (the one-shot requests), in
  // order, each followed by closing the connection; when none is left the
  // connection is closed without a reply.
  void add_one_shot_replies(std::vector<std::string> lines);
  // While held, a one-shot request is read and recorded, and its reply
  // waits until release_one_shot_replies() (or the server's end). One
  // connection is served at a time, so later connections wait behind it.
  void hold_one_shot_replies();
  void release_one_shot_replies();
  // Replies not yet taken by a request (a held request takes its reply once
  // released).
  std::size_t one_shot_replies_left() const;
  // Reason of a refused login.
  static constexpr const char* REFUSED_REASON = "Invalid username or password";

  std::vector<std::string> login_requests() const;  // every first line received
  std::vector<std::string> session_lines() const;   // lines after a successful login, all sessions
  int sessions() const;                             // successful logins so far
  bool in_session() const;

  // Writes raw bytes (add the line feed yourself) to the current session;
  // false when there is none.
  bool send(const std::string& bytes);
  // Closes the current session's connection.
  void drop();

  // Waits (without pumping the GUI) until the condition on this server holds.
  bool wait_for_session_lines(std::size_t count) const;

 private:
  void serve(ServerConn& conn);

  std::map<std::string, std::string> accounts_;
  mutable std::mutex mutex_;
  std::vector<std::string> after_login_;
  std::vector<std::string> one_shot_replies_;
  std::vector<std::string> login_requests_;
  std::vector<std::string> session_lines_;
  int sessions_ = 0;
  ServerConn* current_ = nullptr;
  std::condition_variable released_;
  bool holding_ = false;
  bool ending_ = false;
  LoopbackServer server_;  // last: its thread uses the members above
};

}  // namespace zelvo::test
