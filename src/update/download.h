#pragma once
// Downloading a release package into a file, with progress, followed by its
// signature check.
#include <atomic>
#include <chrono>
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

// The largest package taken: the program with its sounds is a few tens of
// MiB; a reply beyond this is refused (announced, or as the bytes come)
// before it can fill the temporary folder.
inline constexpr std::uint64_t MAX_PACKAGE_SIZE = std::uint64_t{512} * 1024 * 1024;
inline constexpr const char* PACKAGE_TOO_LARGE = "The package is larger than 512 MiB.";
// A .minisig is four short lines (about 300 bytes); it is read only up to
// this bound.
inline constexpr std::uint64_t MAX_SIGNATURE_SIZE = 4096;
inline constexpr const char* SIGNATURE_TOO_LARGE = "The package's signature file is larger than 4 KiB.";
// The whole of the signature's request.
inline constexpr std::chrono::seconds SIGNATURE_REQUEST_LIMIT{120};
// The whole of the package's request: 512 MiB at about 150 KB/s. Cancel
// ends a slower one sooner.
inline constexpr std::chrono::hours PACKAGE_REQUEST_LIMIT{1};

// downloaded * 100 / size, rounded down, at most 100. `size` must be > 0.
int progress_percent(std::uint64_t downloaded, std::uint64_t size);
// "Downloaded {a} KB of {b} KB", both counts divided by 1024, rounded down.
std::string progress_text(std::uint64_t downloaded, std::uint64_t size);

struct DownloadRequest {
  std::string url;            // the package
  std::string signature_url;  // its .minisig
  std::filesystem::path dest;
  // A folder made for this download alone (dest is inside it), removed with
  // the package when the download does not succeed; empty: none.
  std::filesystem::path own_folder;
  std::string tag;    // the release being installed; the signature must name it
  std::string asset;  // the package's asset name; the signature must name it too
  PublicKey key;
  std::string local_tag;  // for the User-Agent
  // The time-out is 120 seconds for downloads; the whole-request limit is
  // the package's (the signature's request gets at most
  // SIGNATURE_REQUEST_LIMIT of it).
  HttpOptions http{std::chrono::seconds(120), PACKAGE_REQUEST_LIMIT, {}};
  std::uint64_t max_size = MAX_PACKAGE_SIZE;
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
// checks the bytes as they were written, on the calling thread. A failure
// or a cancel removes the file: a package that did not pass is never left
// where it could be started.
DownloadResult download_package(const DownloadRequest& request, const ProgressFn& progress,
                                const std::atomic<bool>& cancel);

// download_package on a worker thread (common/worker_threads.h), which does
// not keep the process alive; the ending program cancels it; every progress call and then the result are handed to `post`, in
// order. Returns at once.
void download_update(DownloadRequest request, Post post, ProgressFn progress,
                     std::shared_ptr<std::atomic<bool>> cancel, std::function<void(DownloadResult)> callback);

}  // namespace zelvo::update
