#pragma once
// Downloading a release package into a file, with progress, followed by its
// signature check.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "update/http.h"
#include "update/release.h"
#include "update/signature.h"

namespace zelvo::update {

// The package reaches the disk in pieces of this size; it is never held
// whole in memory.
inline constexpr std::size_t DOWNLOAD_CHUNK = 65536;

// downloaded * 100 / size, rounded down, at most 100. `size` must be > 0.
int progress_percent(std::uint64_t downloaded, std::uint64_t size);
// "Downloaded {a} KB of {b} KB", both counts divided by 1024, rounded down.
std::string progress_text(std::uint64_t downloaded, std::uint64_t size);

struct DownloadRequest {
  std::string url;            // the package
  std::string signature_url;  // its .minisig
  std::filesystem::path dest;
  std::string tag;  // the release being installed; the signature must name it
  PublicKey key;
  std::string local_tag;  // for the User-Agent
  HttpOptions http;       // the time-out is 120 seconds for downloads
};

struct DownloadResult {
  bool success = false;
  std::optional<std::string> error;  // absent on success and when cancelled
  bool cancelled = false;
};

// Progress of one chunk: the percentage and the text. Only called when the
// reply gave a size.
using ProgressFn = std::function<void(int percent, const std::string& text)>;

// Fetches the signature, downloads the package into dest (replacing it) and
// checks it, on the calling thread. A failure leaves the partly written
// file; a cancel removes it.
DownloadResult download_package(const DownloadRequest& request, const ProgressFn& progress,
                                const std::atomic<bool>& cancel);

// download_package on a worker thread (common/worker_threads.h), which does
// not keep the process alive; the ending program cancels it; every progress call and then the result are handed to `post`, in
// order. Returns at once.
void download_update(DownloadRequest request, Post post, ProgressFn progress,
                     std::shared_ptr<std::atomic<bool>> cancel, std::function<void(DownloadResult)> callback);

}  // namespace zelvo::update
