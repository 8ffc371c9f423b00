#pragma once
// HTTPS GET for the release service and the release assets (libcurl):
// request headers, a stall limit and a limit on the whole request, redirects
// followed (to https only), the reply read whole (up to a size) or streamed
// in pieces.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::update {

// Plain http only to a loopback address, and only in a build whose release
// service is itself plain http on this machine (./run.sh's demo against the
// reference server); everywhere else every request is https from its first
// address.
bool loopback_http_allowed();

struct HttpOptions {
  // Connecting, and waiting for the next bytes of the reply, may each take
  // this long. A large package on a slow line is not cut off as long as
  // bytes keep coming.
  std::chrono::milliseconds timeout{std::chrono::seconds(15)};
  // The whole request, from the first connect to the last byte: a server
  // that trickles a byte now and then cannot hold the request for good.
  std::chrono::milliseconds total_timeout{std::chrono::seconds(15)};
  // PEM file with the only certificates to trust; empty: the system's store
  // (on Windows the certificate store, as the browsers there use).
  std::string ca_file;
  bool allow_loopback_http = loopback_http_allowed();
};

// Why `url` is not requested at all: an address that is not https (a local
// file, a share, plain http...), or plain http to another host than this
// machine where the options allow loopback http; nullopt when it may be.
std::optional<std::string> refused_address(std::string_view url, bool allow_loopback_http);

// A request that failed: an address refused by refused_address(), no
// connection, a time-out, an HTTP error status, a redirect to an address that is not https, a reply larger than allowed, or
// an error reported by a callback. what() is the description shown.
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

// A Content-Length value: digits only, as a whole number; nullopt for
// anything else.
std::optional<std::uint64_t> parse_content_length(const std::string& text);

// The description of a request that ran out of its whole-request limit.
std::string total_timeout_text(std::chrono::milliseconds limit);

// GET `url` and return the whole body; throws HttpError, with `too_large`
// as its text when the body (announced or received) exceeds `max_bytes`,
// and HttpCancelled as http_stream does.
std::string http_get(const std::string& url, const std::vector<std::string>& headers, const HttpOptions& options,
                     std::uint64_t max_bytes, const std::string& too_large,
                     const std::function<bool()>& cancelled = {});

}  // namespace zelvo::update
