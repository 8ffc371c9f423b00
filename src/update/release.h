#pragma once
// The release service: which release is the latest, and what a release
// offers for download.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/http.h"

namespace zelvo::update {

// The release service's base address: the public HTTPS endpoint, or the one
// the build names (CMake's ZELVO_RELEASE_API_BASE; a build with tests names a
// loopback address, so no test reaches the network).
extern const char* const RELEASE_API_BASE;
// Where people download releases by hand.
inline constexpr const char* RELEASES_PAGE = "https://github.com/Quorvex/ZelvoMessenger/releases";

inline constexpr const char* LATEST_RELEASE_PATH = "/repos/Quorvex/ZelvoMessenger/releases/latest";
inline constexpr const char* RELEASE_BY_TAG_PATH = "/repos/Quorvex/ZelvoMessenger/releases/tags/";

// A release description is a few kilobytes, a few hundred with long notes;
// a reply beyond this is not one and is not read further.
inline constexpr std::uint64_t MAX_RELEASE_REPLY = 1024 * 1024;
inline constexpr const char* RELEASE_REPLY_TOO_LARGE = "The release service's reply is larger than 1 MiB.";
// The whole of each request to the release service.
inline constexpr std::chrono::seconds SERVICE_REQUEST_LIMIT{15};

inline constexpr const char* UNRECOGNIZED_RELEASE_TAG = "Unrecognized release tag: ";
inline constexpr const char* UNRECOGNIZED_LOCAL_TAG = "Unrecognized local version tag: ";

// Hands a call to the GUI thread (queued, run in order). What runs there
// decides for itself whether its window still wants it.
using Post = std::function<void(std::function<void()>)>;

struct ReleaseService {
  std::string api_base = RELEASE_API_BASE;
  // 15 seconds to connect and between bytes, and for the whole request.
  HttpOptions http{SERVICE_REQUEST_LIMIT, SERVICE_REQUEST_LIMIT, {}};
};

// "ZelvoMessenger/" followed by the running tag.
std::string user_agent(const std::string& local_tag);

// A check's result: another release (tag), the same version (neither), or
// a failed check (error).
struct CheckOutcome {
  std::optional<std::string> tag;
  std::optional<std::string> error;
};

// Compares the latest release's tag with the running one.
CheckOutcome compare_release_tag(const std::string& release_tag, const std::string& local_tag);

// The whole check, on the calling thread.
CheckOutcome check_latest_release(const ReleaseService& service, const std::string& local_tag);

// Runs the check on a worker thread (common/worker_threads.h), which does
// not keep the process alive, and hands the outcome to `post`. Returns at
// once.
void check_for_update(ReleaseService service, std::string local_tag, Post post,
                      std::function<void(CheckOutcome)> callback);

struct Asset {
  std::string name;
  std::string browser_download_url;
};

// The assets of the release with `tag`, in the reply's order; entries that
// are not objects with text members name and browser_download_url are left
// out. Throws HttpError (or std::exception for a reply that is not a JSON
// object) with the failure's description.
std::vector<Asset> fetch_release_assets(const ReleaseService& service, const std::string& tag,
                                        const std::string& local_tag);

// What the release-by-tag request gave: the assets, or the failure's
// description.
struct AssetsOutcome {
  std::vector<Asset> assets;
  std::optional<std::string> error;
};

// fetch_release_assets on a worker thread (common/worker_threads.h), which
// does not keep the process alive; the outcome is handed to `post`. Returns
// at once.
void request_release_assets(ReleaseService service, std::string tag, std::string local_tag, Post post,
                            std::function<void(AssetsOutcome)> callback);

// The first asset whose name is exactly `name`, with a download address.
std::optional<Asset> find_asset(const std::vector<Asset>& assets, const std::string& name);

}  // namespace zelvo::update
