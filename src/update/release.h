#pragma once
// The release service: which release is the latest, and what a release
// offers for download.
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

inline constexpr const char* UNRECOGNIZED_RELEASE_TAG = "Unrecognized release tag: ";
inline constexpr const char* UNRECOGNIZED_LOCAL_TAG = "Unrecognized local version tag: ";

// Hands a call to the GUI thread (queued, run in order). What runs there
// decides for itself whether its window still wants it.
using Post = std::function<void(std::function<void()>)>;

struct ReleaseService {
  std::string api_base = RELEASE_API_BASE;
  HttpOptions http;  // the time-out is 15 seconds for the service's requests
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

// The first asset whose name is exactly `name`, with a download address.
std::optional<Asset> find_asset(const std::vector<Asset>& assets, const std::string& name);

}  // namespace zelvo::update
