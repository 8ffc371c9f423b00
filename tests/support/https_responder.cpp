/*
 * Answers each connection with a canned reply chosen by exact request target, and a JSON 404 for a
 * target with no route. Tests fill the route table with route(), while the server's handler runs
 * serve(), which reads one request head, logs it, copies the matching reply and writes it out as
 * the reply's fields direct. The route table and the log are shared between those two sides, so
 * mutex_ covers both.
 */
#include "https_responder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

namespace zelvo::test {

namespace {

std::string lower(std::string text) {
  // Taking unsigned char matters: tolower is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string hex(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return "";
}

bool HttpRequest::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
}

HttpReply json_reply(std::string body) {
  HttpReply reply;
  reply.body = std::move(body);
  reply.headers.push_back({"Content-Type", "application/json"});
  return reply;
}

HttpReply redirect_to(const std::string& location) {
  HttpReply reply;
  reply.status = 302;
  reply.headers.push_back({"Location", location});
  return reply;
}

HttpsResponder::HttpsResponder()
    : server_(LoopbackServerOptions{shared_test_pki().leaf()}, [this](ServerConn& conn) { serve(conn); }) {}

// The handler holds `this`, so the server is stopped before the mutex, routes and log go away.
HttpsResponder::~HttpsResponder() { server_.stop(); }

std::string HttpsResponder::base() const { return "https://127.0.0.1:" + std::to_string(server_.port()); }

std::string HttpsResponder::ca_file() const { return shared_test_pki().ca_file().string(); }

void HttpsResponder::route(const std::string& target, HttpReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[target] = std::move(reply);
}

std::vector<HttpRequest> HttpsResponder::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t HttpsResponder::count(const std::string& target) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const HttpRequest& r) { return r.target == target; }));
}

void HttpsResponder::serve(ServerConn& conn) {
  std::string line;
  if (!conn.read_line(line)) return;
  HttpRequest request;
  {
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    request.method = line.substr(0, first);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, giving 6 characters from position 4:
    // "/a?b=1".
    request.target = line.substr(first + 1, second - first - 1);
  }
  while (conn.read_line(line) && trim(line) != "") {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.push_back({lower(line.substr(0, colon)), trim(line.substr(colon + 1))});
  }
  HttpReply reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before anything is written, so a client holding its answer is already counted; silent
    // and unrouted requests count too.
    requests_.push_back(request);
    const auto found = routes_.find(request.target);
    if (found != routes_.end()) {
      // A copy lets the lock go before the slow writes, so a pause callback can call count() or
      // route() without deadlock.
      reply = found->second;
    } else {
      reply.status = 404;
      reply.body = "{\"message\": \"Not Found\"}";
    }
  }
  if (reply.silent) {
    while (conn.read_line(line)) {
    }
    return;
  }

  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  bool has_length = false;
  for (const auto& [name, value] : reply.headers) {
    head += name + ": " + value + "\r\n";
    if (lower(name) == "content-length") has_length = true;
  }
  if (reply.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else if (reply.content_length && !has_length) {
    // Uses the full body size even when send_only cuts it: 1000 bytes with send_only 400 announces
    // 1000, and the client sees a truncated download.
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  conn.write(head);

  const std::string body = reply.body.substr(0, std::min(reply.send_only, reply.body.size()));
  if (reply.chunked) {
    // A 70000-byte body goes out as chunks "10000" and "1170" (hex). An empty body writes none
    // here, since a zero-size chunk means the end.
    for (std::size_t pos = 0; pos < body.size(); pos += 65536) {
      const auto piece = body.substr(pos, 65536);
      conn.write(hex(piece.size()) + "\r\n" + piece + "\r\n");
    }
    // With send_only set the final chunk is withheld, so the transfer looks cut off.
    if (reply.send_only == std::string::npos) conn.write("0\r\n\r\n");
  } else if (reply.trickle.count() > 0) {
    for (const char byte : body) {
      std::this_thread::sleep_for(reply.trickle);
      conn.write(std::string_view(&byte, 1));
    }
  } else if (reply.pause && reply.pause_at < body.size()) {
    conn.write(body.substr(0, reply.pause_at));
    reply.pause();
    conn.write(body.substr(reply.pause_at));
  } else {
    conn.write(body);
  }
  conn.close();
}

}  // namespace zelvo::test
