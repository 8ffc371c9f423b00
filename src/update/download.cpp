/*
 * Fetches the signature first, then streams the package to disk, hashing it on the way, and
 * reports success only if the digest passes the signature check. http_stream drives PackageWriter
 * through two callbacks; an error text returned by either ends the transfer as an exception, which
 * download_package turns into a DownloadResult after cleaning up. download_update runs the same
 * steps on a worker and posts progress and result back.
 */
#include "update/download.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/worker_threads.h"

namespace zelvo::update {

namespace {

// Calls must come in the order start, add as often as needed, finish, digest. On a failure close
// takes the place of the remaining ones.
class PackageWriter {
 public:
  PackageWriter(const std::filesystem::path& dest, std::uint64_t max_size, const ProgressFn& progress)
      : dest_(dest), max_size_(max_size), progress_(progress) {
    // add never lets the buffer grow past one chunk, so this one allocation lasts.
    buffer_.reserve(DOWNLOAD_CHUNK);
  }

  // Without a Content-Length size_ stays 0: no progress is reported, and only the count in add
  // enforces the limit.
  std::optional<std::string> start(const std::optional<std::string>& content_length) {
    if (content_length) {
      const auto size = parse_content_length(*content_length);
      if (!size) return "The download's Content-Length is not a whole number: " + *content_length;
      if (*size > max_size_) return std::string(PACKAGE_TOO_LARGE);
      size_ = *size;
    }
    out_.open(dest_, std::ios::binary | std::ios::trunc);
    if (!out_) return write_error();
    return std::nullopt;
  }

  std::optional<std::string> add(std::string_view bytes) {
    // received_ never exceeds max_size_, so the subtraction cannot wrap, as adding the two sizes
    // might. With a limit of 100 and 90 received, 10 more bytes pass and 11 are refused.
    if (bytes.size() > max_size_ - received_) return std::string(PACKAGE_TOO_LARGE);
    received_ += bytes.size();
    // Pieces arrive in any size and leave as full chunks: with 65000 bytes buffered, 536 of the
    // next 1000 complete a chunk and 464 start the following one.
    while (!bytes.empty()) {
      const std::size_t take = std::min(bytes.size(), DOWNLOAD_CHUNK - buffer_.size());
      buffer_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (buffer_.size() == DOWNLOAD_CHUNK) {
        if (auto error = flush()) return error;
      }
    }
    return std::nullopt;
  }

  // Valid only after finish, because the last partial chunk is not hashed before then.
  PackageDigest digest() { return hasher_.finish(); }

  std::optional<std::string> finish() {
    if (!buffer_.empty()) {
      if (auto error = flush()) return error;
    }
    out_.close();
    // Closing writes out what the stream still buffers, so a full disk may show up only here.
    if (!out_) return write_error();
    return std::nullopt;
  }

  void close() { out_.close(); }

 private:
  std::optional<std::string> flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    if (!out_) return write_error();
    // Hashed only once the stream has taken the bytes, so the digest covers exactly what was
    // written.
    hasher_.add(buffer_);
    downloaded_ += buffer_.size();
    buffer_.clear();
    // A reply without a size leaves the dialog at its first message.
    if (size_ > 0 && progress_) progress_(progress_percent(downloaded_, size_), progress_text(downloaded_, size_));
    return std::nullopt;
  }

  std::string write_error() const {
    return "Could not write " + dest_.string() + ": " + std::strerror(errno);
  }

  std::filesystem::path dest_;
  std::uint64_t max_size_;
  // Counts bytes as they arrive, including those still buffered; downloaded_ counts only flushed
  // ones.
  std::uint64_t received_ = 0;
  // A reference, so the caller's function must outlive the writer.
  const ProgressFn& progress_;
  std::ofstream out_;
  PackageHasher hasher_;
  std::string buffer_;
  std::uint64_t size_ = 0;
  std::uint64_t downloaded_ = 0;
};

std::vector<std::string> download_headers(const std::string& local_tag) {
  // "Accept:" with no value keeps the client library from adding its own.
  return {"User-Agent: " + user_agent(local_tag), "Accept:"};
}

}  // namespace

int progress_percent(std::uint64_t downloaded, std::uint64_t size) {
  if (size == 0) return 0;
  if (downloaded >= size) return 100;
  // downloaded * 100 would overflow past 2^64 / 100 bytes; beyond that
  // dividing the size first loses less than a percent.
  constexpr std::uint64_t limit = UINT64_MAX / 100;
  // In the second branch size is above downloaded and so far above 100, which keeps the divisor
  // from being zero.
  const std::uint64_t percent = downloaded <= limit ? downloaded * 100 / size : downloaded / (size / 100);
  return static_cast<int>(percent);
}

std::string progress_text(std::uint64_t downloaded, std::uint64_t size) {
  return "Downloaded " + std::to_string(downloaded / 1024) + " KB of " + std::to_string(size / 1024) + " KB";
}

DownloadResult download_package(const DownloadRequest& request, const ProgressFn& progress,
                                const std::atomic<bool>& cancel) {
  DownloadResult result;
  const auto headers = download_headers(request.local_tag);
  StreamCallbacks callbacks;
  callbacks.cancelled = [&cancel] { return cancel.load(); };

  // Neither address is requested unless both may be: the package is
  // refused before its signature is fetched.
  const auto remove_own_folder = [&request] {
    // The error code keeps a failed removal from throwing and hiding the real result.
    std::error_code ignored;
    if (!request.own_folder.empty()) std::filesystem::remove_all(request.own_folder, ignored);
  };
  for (const std::string* url : {&request.signature_url, &request.url}) {
    if (auto refused = refused_address(*url, request.http.allow_loopback_http)) {
      remove_own_folder();
      result.error = *refused;
      return result;
    }
  }

  std::string minisig;
  try {
    HttpOptions options = request.http;
    // Changes a copy, so the package's request keeps its full limit; a caller's limit below 120
    // seconds still holds here.
    options.total_timeout = std::min<std::chrono::milliseconds>(options.total_timeout, SIGNATURE_REQUEST_LIMIT);
    minisig = http_get(request.signature_url, headers, options, MAX_SIGNATURE_SIZE, SIGNATURE_TOO_LARGE,
                       callbacks.cancelled);
  } catch (const HttpCancelled&) {
    remove_own_folder();
    result.cancelled = true;
    return result;
  } catch (const std::exception& e) {
    remove_own_folder();
    result.error = std::string("Could not fetch the package's signature: ") + e.what();
    return result;
  }

  PackageWriter writer(request.dest, request.max_size, progress);
  callbacks.on_start = [&writer](const std::optional<std::string>& length) { return writer.start(length); };
  callbacks.on_data = [&writer](std::string_view bytes) { return writer.add(bytes); };
  const auto remove_package = [&] {
    // Windows does not delete a file that is still open, so the stream is closed first.
    writer.close();
    std::error_code ignored;
    std::filesystem::remove(request.dest, ignored);
    if (!request.own_folder.empty()) std::filesystem::remove_all(request.own_folder, ignored);
  };
  try {
    http_stream(request.url, headers, request.http, callbacks);
    // Thrown so that a failed last write takes the same cleanup path as a failed transfer.
    if (auto error = writer.finish()) throw HttpError(*error);
  } catch (const HttpCancelled&) {
    remove_package();
    result.cancelled = true;
    return result;
  } catch (const std::exception& e) {
    remove_package();
    result.error = e.what();
    return result;
  }

  if (auto reason = verify_digest(writer.digest(), minisig, request.key, request.tag, request.asset)) {
    remove_package();
    result.error = *reason;
    return result;
  }
  result.success = true;
  return result;
}

void download_update(DownloadRequest request, Post post, ProgressFn progress,
                     std::shared_ptr<std::atomic<bool>> cancel, std::function<void(DownloadResult)> callback) {
  // The worker owns everything it uses, since the caller's frame may be gone before it runs.
  common::start_worker([request = std::move(request), post = std::move(post), progress = std::move(progress),
                        cancel = std::move(cancel), callback = std::move(callback)]() mutable {
    const ProgressFn hand_over = [&post, &progress](int percent, const std::string& text) {
      // Copies progress and text, because the posted call may run after the worker has finished.
      post([progress, percent, text] { progress(percent, text); });
    };
    auto result = download_package(request, hand_over, *cancel);
    post([callback = std::move(callback), result = std::move(result)] { callback(result); });
  });
}

}  // namespace zelvo::update
