/*
 * Answers connections through serve(), which runs as the handler of server_ while the test calls
 * the other methods. The first line picks the path: an accepted login opens a session whose later
 * lines are recorded, and a JSON object with another action takes the next queued reply. mutex_
 * guards the state both sides share, including current_, through which send() and drop() reach the
 * open session.
 */
#include "gui/support/chat_server_stub.h"

#include <nlohmann/json.hpp>

#include "settings/server_config.h"

namespace zelvo::test {

ChatServerStub::ChatServerStub(std::map<std::string, std::string> accounts)
    : accounts_(std::move(accounts)), server_(LoopbackServerOptions{}, [this](ServerConn& c) { serve(c); }) {}

ChatServerStub::~ChatServerStub() {
  {
    // Set under the lock so that a serve() about to wait on released_ cannot miss the change. The
    // lock must be released before drop(), which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  released_.notify_all();
  drop();
  server_.stop();
}

void ChatServerStub::use_for_app() const {
  settings::ServerConfig config;
  config.host = "127.0.0.1";
  config.port = port();
  settings::set_server_config(config);
}

void ChatServerStub::set_after_login(std::vector<std::string> lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  after_login_ = std::move(lines);
}

void ChatServerStub::add_one_shot_replies(std::vector<std::string> lines) {
  std::lock_guard<std::mutex> lock(mutex_);
  one_shot_replies_.insert(one_shot_replies_.end(), lines.begin(), lines.end());
}

void ChatServerStub::hold_one_shot_replies() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
}

void ChatServerStub::release_one_shot_replies() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
  }
  released_.notify_all();
}

std::size_t ChatServerStub::one_shot_replies_left() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return one_shot_replies_.size();
}

void ChatServerStub::serve(ServerConn& conn) {
  std::string line;
  if (!conn.read_line(line)) return;
  std::string reply;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Recorded before the wait below, so a test can see that a held request has arrived. A line
    // that is not a JSON object does not throw here; it ends as a refused login.
    login_requests_.push_back(line);
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_object() && request.value("action", "") != "login") {
      // Waiting gives up mutex_, so the test can still queue or release replies. When the server
      // is ending, the request gets no reply.
      released_.wait(lock, [this] { return !holding_ || ending_; });
      if (ending_) return;
      if (!one_shot_replies_.empty()) {
        const std::string next = one_shot_replies_.front() + "\n";
        one_shot_replies_.erase(one_shot_replies_.begin());
        try {
          conn.write(next);
        } catch (const std::exception&) {
          // The client gave the request up and closed the connection.
        }
      }
      return;
    }
    bool ok = false;
    if (request.is_object() && request.value("action", "") == "login") {
      auto it = accounts_.find(request.value("user", ""));
      ok = it != accounts_.end() && it->second == request.value("pass", "");
    }
    if (!ok) {
      reply = std::string(R"({"status": "error", "reason": ")") + REFUSED_REASON + "\"}\n";
    } else {
      reply = "{\"status\": \"ok\"}\n";
      for (const auto& extra : after_login_) reply += extra + "\n";
      // Updated under the same lock as the write, so send() cannot put bytes ahead of the login
      // reply.
      ++sessions_;
      current_ = &conn;
    }
    conn.write(reply);
    if (!ok) return;
  }
  // Reads without the lock; otherwise send() and drop() would block until the client wrote a line.
  while (conn.read_line(line)) {
    std::lock_guard<std::mutex> lock(mutex_);
    session_lines_.push_back(line);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = nullptr;
}

std::vector<std::string> ChatServerStub::login_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return login_requests_;
}

std::vector<std::string> ChatServerStub::session_lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return session_lines_;
}

int ChatServerStub::sessions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

bool ChatServerStub::in_session() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_ != nullptr;
}

bool ChatServerStub::send(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!current_) return false;
  try {
    current_->write(bytes);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void ChatServerStub::drop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (current_) current_->close();
}

bool ChatServerStub::wait_for_session_lines(std::size_t count) const {
  // Each check takes the lock anew through session_lines(), so serve() can add lines in between.
  return LoopbackServer::wait_until([&] { return session_lines().size() >= count; });
}

}  // namespace zelvo::test
