/*
 * Asks the release service for a release description and turns the JSON reply into either the
 * outcome of a version check or a list of assets. Both requests pass through get_object, which
 * fetches, bounds and decodes the reply and throws on failure. check_latest_release and
 * fetch_release_assets block the calling thread; check_for_update and request_release_assets run
 * them on a worker, where an exception becomes an error text. The worker hands the result to post,
 * and the callback runs inside the posted call, not on the worker.
 */
#include "update/release.h"

#include <nlohmann/json.hpp>

#include "common/worker_threads.h"
#include "net/line_budget.h"
#include "update/version.h"

// The build system defines the address for this file alone.
#ifndef ZELVO_RELEASE_API_BASE
#define ZELVO_RELEASE_API_BASE "https://api.github.com"
#endif

namespace zelvo::update {

const char* const RELEASE_API_BASE = ZELVO_RELEASE_API_BASE;

bool loopback_http_allowed() { return std::string_view(RELEASE_API_BASE).starts_with("http://"); }

namespace {

std::vector<std::string> service_headers(const std::string& local_tag) {
  return {"Accept: application/vnd.github+json", "User-Agent: " + user_agent(local_tag)};
}

// Returns a JSON object or throws; the exception's text is what the callers pass on as the error.
nlohmann::json get_object(const ReleaseService& service, const std::string& path, const std::string& local_tag) {
  const std::string body = http_get(service.api_base + path, service_headers(local_tag), service.http,
                                    MAX_RELEASE_REPLY, RELEASE_REPLY_TOO_LARGE);
  // The same bounded decoder as the chat server's lines: a reply nested
  // thousands of levels deep is refused before its tree is built.
  net::DecodeFailure failure;
  auto reply = net::decode_line(body, &failure);
  if (!reply) {
    // Each case throws, so a failed decode does not go on to the dereference below.
    switch (failure.kind) {
      case net::DecodeFailure::Kind::too_deep:
        throw std::runtime_error("The release service's reply nests more than " +
                                 std::to_string(net::MAX_MESSAGE_DEPTH) + " levels deep.");
      case net::DecodeFailure::Kind::too_costly:
        throw std::runtime_error("The release service's reply is too large to decode.");
      case net::DecodeFailure::Kind::not_json:
        throw std::runtime_error(failure.parser_text.empty() ? "The release service's reply is not valid JSON."
                                                             : failure.parser_text);
    }
  }
  // Valid JSON can still be an array or a number; refusing it here lets the callers look members
  // up by name.
  if (!reply->is_object()) throw std::runtime_error("The release service's reply is not a JSON object.");
  return std::move(*reply);
}

}  // namespace

std::string user_agent(const std::string& local_tag) { return "ZelvoMessenger/" + local_tag; }

CheckOutcome compare_release_tag(const std::string& release_tag, const std::string& local_tag) {
  // The release's tag is parsed first, so when neither tag can be read the error names the
  // release's.
  const auto release = parse_github_tag(release_tag);
  if (!release) return {std::nullopt, UNRECOGNIZED_RELEASE_TAG + release_tag};
  const auto local = parse_github_tag(local_tag);
  if (!local) return {std::nullopt, UNRECOGNIZED_LOCAL_TAG + local_tag};
  // Any difference is offered, a lower version as well as a higher one.
  if (compare_versions(*release, *local) != 0) return {release_tag, std::nullopt};
  // Equality is by number, not by text: "v2026-alpha014" against "v2026-alpha14" also ends here,
  // with neither member set.
  return {};
}

CheckOutcome check_latest_release(const ReleaseService& service, const std::string& local_tag) {
  std::string tag;
  try {
    const auto reply = get_object(service, LATEST_RELEASE_PATH, local_tag);
    const auto member = reply.find("tag_name");
    // A missing or non-text tag_name leaves the tag empty, which parse_github_tag refuses, so the
    // check ends as an unrecognized release tag.
    if (member != reply.end() && member->is_string()) tag = member->get<std::string>();
  } catch (const std::exception& e) {
    // HttpCancelled is a std::runtime_error too, so a stopped request also comes back as an error
    // text.
    return {std::nullopt, std::string(e.what())};
  }
  return compare_release_tag(tag, local_tag);
}

void check_for_update(ReleaseService service, std::string local_tag, Post post,
                      std::function<void(CheckOutcome)> callback) {
  // The arguments are moved into the worker because this function returns before the request is
  // done. The lambda is mutable so that it can move the callback on into the posted call.
  common::start_worker([service = std::move(service), local_tag = std::move(local_tag), post = std::move(post),
                        callback = std::move(callback)]() mutable {
    auto outcome = check_latest_release(service, local_tag);
    post([callback = std::move(callback), outcome = std::move(outcome)] { callback(outcome); });
  });
}

std::vector<Asset> fetch_release_assets(const ReleaseService& service, const std::string& tag,
                                        const std::string& local_tag) {
  const auto reply = get_object(service, RELEASE_BY_TAG_PATH + tag, local_tag);
  std::vector<Asset> assets;
  const auto list = reply.find("assets");
  // A release without an asset array gives an empty list, not an error; find_asset then finds
  // nothing in it.
  if (list == reply.end() || !list->is_array()) return assets;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    const auto name = entry.find("name");
    const auto url = entry.find("browser_download_url");
    // The type checks come before get, which would throw on a null or a number and lose the whole
    // list for one odd entry.
    if (name == entry.end() || url == entry.end() || !name->is_string() || !url->is_string()) continue;
    assets.push_back({name->get<std::string>(), url->get<std::string>()});
  }
  return assets;
}

void request_release_assets(ReleaseService service, std::string tag, std::string local_tag, Post post,
                            std::function<void(AssetsOutcome)> callback) {
  common::start_worker([service = std::move(service), tag = std::move(tag), local_tag = std::move(local_tag),
                        post = std::move(post), callback = std::move(callback)]() mutable {
    AssetsOutcome outcome;
    try {
      // The assignment happens only when the fetch returns, so an outcome with an error has no
      // assets.
      outcome.assets = fetch_release_assets(service, tag, local_tag);
    } catch (const std::exception& e) {
      outcome.error = e.what();
    }
    post([callback = std::move(callback), outcome = std::move(outcome)] { callback(outcome); });
  });
}

std::optional<Asset> find_asset(const std::vector<Asset>& assets, const std::string& name) {
  for (const auto& asset : assets) {
    if (asset.name != name) continue;
    // The first of that name counts, even without an address.
    if (asset.browser_download_url.empty()) return std::nullopt;
    return asset;
  }
  return std::nullopt;
}

}  // namespace zelvo::update
