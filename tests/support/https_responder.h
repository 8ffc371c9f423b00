#pragma once
// A small HTTPS server on 127.0.0.1 for the release service and its
// downloads: a certificate from TestPki, one request per connection, and a
// fixed reply per path. Records every request it reads.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tls_server.h"

namespace zelvo::test {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  // The value of the first header named `name` (lower case), or "".
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // A Content-Length header with the body's size (unless one is in headers).
  bool content_length = true;
  // The body in chunked transfer coding (then no automatic Content-Length).
  bool chunked = false;
  // Only this many bytes of the body are sent, then the connection closes.
  std::size_t send_only = std::string::npos;
  // Nothing is answered; the connection stays open until the client leaves.
  bool silent = false;
  // After this many bytes of the body, `pause` runs on the server's thread
  // (it returns when the test lets the rest go) before the rest is sent.
  std::size_t pause_at = std::string::npos;
  std::function<void()> pause;
  // The body goes out one byte at a time, each after this pause (0: all at
  // once), until it ends or the client leaves.
  std::chrono::milliseconds trickle{0};
};

HttpReply json_reply(std::string body);
HttpReply redirect_to(const std::string& location);

class HttpsResponder {
 public:
  HttpsResponder();
  ~HttpsResponder();

  // "https://127.0.0.1:<port>"
  std::string base() const;
  // The CA file that makes base() trusted.
  std::string ca_file() const;
  // The reply for GET `target` (path with query). Unknown paths get 404.
  void route(const std::string& target, HttpReply reply);
  std::vector<HttpRequest> requests() const;
  // Requests for `target` so far.
  std::size_t count(const std::string& target) const;

 private:
  void serve(ServerConn& conn);

  mutable std::mutex mutex_;
  std::map<std::string, HttpReply> routes_;
  std::vector<HttpRequest> requests_;
  LoopbackServer server_;
};

}  // namespace zelvo::test
