#include "update/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>

#include "common/worker_threads.h"

namespace zelvo::update {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Clock = std::chrono::steady_clock;

struct Transfer {
  const StreamCallbacks* callbacks = nullptr;
  Clock::time_point deadline;
  bool over_time = false;
  // The caller gives up, or the program ends (a worker asked to stop).
  bool should_stop() const {
    return common::stop_requested() || (callbacks->cancelled && callbacks->cancelled());
  }
  // The whole-request limit has passed. The progress callback comes at
  // least once a second while the request waits, so a trickling server is
  // cut off within about a second of the limit.
  bool past_deadline() {
    if (Clock::now() >= deadline) over_time = true;
    return over_time;
  }
  std::optional<std::string> content_length;  // of the latest reply's headers
  bool started = false;
  std::optional<std::string> callback_error;
  bool cancelled = false;

  bool start() {
    if (started) return true;
    started = true;
    if (callbacks->on_start) callback_error = callbacks->on_start(content_length);
    return !callback_error;
  }
};

std::string trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Each reply of a redirect chain starts with its status line; only the
  // last reply's headers describe the body.
  if (line.substr(0, 5) == "HTTP/") {
    transfer.content_length.reset();
    return line.size();
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  if (name == "content-length") transfer.content_length = trim(line.substr(colon + 1));
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (transfer.should_stop()) {
    transfer.cancelled = true;
    return 0;
  }
  if (transfer.past_deadline()) return 0;
  if (!transfer.start()) return 0;
  if (transfer.callbacks->on_data) {
    transfer.callback_error = transfer.callbacks->on_data(std::string_view(data, n));
    if (transfer.callback_error) return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.should_stop()) {
    transfer.cancelled = true;
    return 1;
  }
  return transfer.past_deadline() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

long whole_seconds(std::chrono::milliseconds span) {
  return std::max(1L, static_cast<long>((span.count() + 999) / 1000));
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::string total_timeout_text(std::chrono::milliseconds limit) {
  return "The request did not finish within " + std::to_string(whole_seconds(limit)) + " seconds.";
}

namespace {

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The host of an address "scheme://[user@]host[:port][/...]", lower case,
// brackets kept for IPv6.
std::string host_of(std::string_view url) {
  const auto start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') return lower_ascii(rest.substr(0, rest.find(']') + 1));
  return lower_ascii(rest.substr(0, rest.find(':')));
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  // Digits and dots only: "127.evil.example" is a name, not the loopback network.
  return host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

std::optional<std::string> refused_address(std::string_view url, bool allow_loopback_http) {
  const std::string lower = lower_ascii(url.substr(0, std::min<std::size_t>(url.size(), 8)));
  if (lower.starts_with("https://")) return std::nullopt;
  if (allow_loopback_http && lower.starts_with("http://") && is_loopback_host(host_of(url))) return std::nullopt;
  return "The address is not https: " + std::string(url);
}

namespace {

void apply_trust_and_schemes(CURL* c, const HttpOptions& options) {
  // No other scheme from the first address on (a local file, a share whose
  // login would hand the user's Windows credentials to its host), and a
  // redirect may not leave TLS.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.allow_loopback_http ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  if (!options.ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  } else {
#ifdef _WIN32
    // The library is built without a CA bundle: the system's store it is.
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  }
}

}  // namespace

void http_stream(const std::string& url, const std::vector<std::string>& headers, const HttpOptions& options,
                 const StreamCallbacks& callbacks) {
  if (auto refused = refused_address(url, options.allow_loopback_http)) throw HttpError(*refused);
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw HttpError("Could not start an HTTP request.");

  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const auto& header : headers) {
    curl_slist* grown = curl_slist_append(list.get(), header.c_str());
    if (!grown) throw HttpError("Could not start an HTTP request.");
    (void)list.release();
    list.reset(grown);
  }

  Transfer transfer;
  transfer.callbacks = &callbacks;
  transfer.deadline = Clock::now() + options.total_timeout;
  char error_text[CURL_ERROR_SIZE] = {};
  const long timeout_ms = static_cast<long>(options.timeout.count());
  const long timeout_s = whole_seconds(options.timeout);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  apply_trust_and_schemes(c, options);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  // Stalled for the time-out: fewer than 1 byte per second over that span.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout_s);
  // The library's own limit on the whole request, a second after ours, in
  // case a step of the request gives the progress callback no turn.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()) + 1000L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode result = curl_easy_perform(c);
  if (transfer.cancelled) throw HttpCancelled();
  if (transfer.callback_error) throw HttpError(*transfer.callback_error);
  if (transfer.over_time || (result == CURLE_OPERATION_TIMEDOUT && transfer.past_deadline()))
    throw HttpError(total_timeout_text(options.total_timeout));
  if (result == CURLE_UNSUPPORTED_PROTOCOL) {
    long redirects = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
    char* where = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &where);
    if (redirects > 0 || where)
      throw HttpError("The server redirected the request to an address that is not https" +
                      (where ? ": " + std::string(where) : std::string(".")));
  }
  if (result == CURLE_OPERATION_TIMEDOUT)
    throw HttpError("The request timed out: no reply for " + std::to_string(timeout_s) + " seconds.");
  if (result != CURLE_OK) throw HttpError(error_text[0] ? error_text : curl_easy_strerror(result));
  if (!transfer.start()) throw HttpError(*transfer.callback_error);
}

std::string http_get(const std::string& url, const std::vector<std::string>& headers, const HttpOptions& options,
                     std::uint64_t max_bytes, const std::string& too_large,
                     const std::function<bool()>& cancelled) {
  std::string body;
  StreamCallbacks callbacks;
  callbacks.cancelled = cancelled;
  callbacks.on_start = [&](const std::optional<std::string>& length) -> std::optional<std::string> {
    if (length) {
      const auto size = parse_content_length(*length);
      if (size && *size > max_bytes) return too_large;
    }
    return std::nullopt;
  };
  // Nothing beyond the bound is kept, whatever the reply announced.
  callbacks.on_data = [&](std::string_view bytes) -> std::optional<std::string> {
    if (bytes.size() > max_bytes - body.size()) return too_large;
    body.append(bytes);
    return std::nullopt;
  };
  http_stream(url, headers, options, callbacks);
  return body;
}

}  // namespace zelvo::update
