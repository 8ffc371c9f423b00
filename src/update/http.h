#pragma once
// HTTPS GET for the release service and the release assets (libcurl):
// request headers, a time-out, redirects followed, the reply read whole or
// streamed in pieces.
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::update {

struct HttpOptions {
  // Connecting, and waiting for the next bytes of the reply, may each take
  // this long. A large package on a slow line is not cut off as long as
  // bytes keep coming.
  std::chrono::milliseconds timeout{std::chrono::seconds(15)};
  // PEM file with the only certificates to trust; empty: the system's store.
  std::string ca_file;
};

// A request that failed: no connection, a time-out, an HTTP error status,
// or an error reported by a callback. what() is the description shown.
struct HttpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The caller's cancel() returned true.
struct HttpCancelled : std::runtime_error {
  HttpCancelled() : std::runtime_error("cancelled") {}
};

struct StreamCallbacks {
  // Once, before the first byte of the final reply's body (also for an empty
  // body), with that reply's Content-Length header text when it has one.
  // An error text stops the request with that text.
  std::function<std::optional<std::string>(const std::optional<std::string>& content_length)> on_start;
  // Each piece of the body as it arrives; an error text stops the request.
  std::function<std::optional<std::string>(std::string_view bytes)> on_data;
  // Polled while the request runs; true stops it with HttpCancelled.
  std::function<bool()> cancelled;
};

// GET `url` with `headers` ("Name: value"); throws HttpError or HttpCancelled
// (also when the calling thread is a worker asked to stop,
// common/worker_threads.h).
void http_stream(const std::string& url, const std::vector<std::string>& headers, const HttpOptions& options,
                 const StreamCallbacks& callbacks);

// GET `url` and return the whole body; throws HttpError.
std::string http_get(const std::string& url, const std::vector<std::string>& headers, const HttpOptions& options);

}  // namespace zelvo::update
