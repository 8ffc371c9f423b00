// The release check and the release-by-tag request against a local HTTPS
// server with a certificate made at test time.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/worker_threads.h"
#include "https_responder.h"
#include "portable.h"
#include "system_store.h"
#include "update/release.h"
#include "update/version.h"

namespace zelvo::update {
namespace {

using test::HttpReply;
using test::HttpsResponder;
using test::json_reply;
using testing::HasSubstr;
using testing::StartsWith;

// Serves both as the route the server answers and as the request target the tests expect.
constexpr const char* LATEST = "/repos/Quorvex/ZelvoMessenger/releases/latest";

// Points the service at the local server and makes it accept that server's own certificate. The 15
// seconds are the limit on silence, not on the whole request; tests that need another limit or no
// CA file change the returned service before using it.
ReleaseService service_of(const HttpsResponder& server) {
  ReleaseService service;
  service.api_base = server.base();
  service.http.ca_file = server.ca_file();
  service.http.timeout = std::chrono::seconds(15);
  return service;
}

// One reply of the server and the outcome it must lead to. Tag and error both empty means that the
// release is the running version, which is neither an update nor a failure.
struct CheckCase {
  const char* name;
  HttpReply reply;
  std::optional<std::string> tag;
  // The error text: exact, or (prefix_only) how it begins.
  std::optional<std::string> error;
  bool prefix_only = false;
  // The limit on the whole request, when the case shortens it.
  std::optional<std::chrono::milliseconds> total = std::nullopt;
};

// GoogleTest prints a parameter through this function when a case fails; without it the output
// would be a dump of the bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

// The body names a valid newer release on purpose: if the status were ignored, the check would
// report v2026-alpha15 instead of an error.
HttpReply status(int code) {
  HttpReply reply = json_reply("{\"tag_name\": \"v2026-alpha15\"}");
  reply.status = code;
  return reply;
}

// A release description of exactly `size` bytes naming v2026-alpha15.
std::string description_of(std::size_t size) {
  // The text so far is 39 bytes long and ends inside the open string, and the closing quote and
  // brace take 2 more. A size of 300 therefore gets 259 filler bytes. The size must be at least
  // 41, or the unsigned subtraction wraps round to a huge count.
  std::string body = R"({"tag_name": "v2026-alpha15", "body": ")";
  body += std::string(size - body.size() - 2, 'x');
  return body + "\"}";
}

// A chunked reply announces no length, so its size shows only while the body arrives; this
// exercises the limit apart from the check of the announced length.
HttpReply chunked(HttpReply reply) {
  reply.chunked = true;
  return reply;
}

// A byte every 100 ms: never slow enough for the stall limit.
HttpReply trickled(HttpReply reply) {
  // At this pace a body of 300 bytes takes about 30 seconds, while no pause comes near the 15
  // seconds of silence that are allowed. Only the limit on the whole request can end it.
  reply.trickle = std::chrono::milliseconds(100);
  return reply;
}

class ReleaseCheck : public testing::TestWithParam<CheckCase> {};

// Each case has a server of its own, and the route is set before the request is made, so no reply
// carries over from one case to the next.
TEST_P(ReleaseCheck, GivesTheOutcomeOfTheLatestRelease) {
  const auto& c = GetParam();
  HttpsResponder server;
  server.route(LATEST, c.reply);
  auto service = service_of(server);
  // Cases without a limit of their own keep the default of the service.
  if (c.total) service.http.total_timeout = *c.total;
  const auto outcome = check_latest_release(service, VERSION_TAG);
  EXPECT_EQ(outcome.tag, c.tag);
  if (!c.error) {
    EXPECT_EQ(outcome.error, std::nullopt);
  } else if (c.prefix_only) {
    // Stops here when there is no error, since the next line reads the text.
    ASSERT_TRUE(outcome.error);
    EXPECT_THAT(*outcome.error, StartsWith(*c.error));
  } else {
    EXPECT_EQ(outcome.error, c.error);
  }
}

// Older reports its tag just as Newer does: the check hands over a recognised tag that differs
// from the running one and does not judge the direction. v2026-alpha14.0 counts as equal to
// v2026-alpha14, so it gives no tag. A missing tag_name and one that is a number both end as an
// empty tag in the message. The size cases sit on either side of the limit: MAX_RELEASE_REPLY
// bytes pass, one more fails, announced or not.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReleaseCheck,
    testing::Values(
        CheckCase{"Newer", json_reply(R"({"tag_name": "v2026-alpha15", "name": "x"})"), "v2026-alpha15", std::nullopt},
        CheckCase{"Older", json_reply(R"({"tag_name": "v2026-alpha13"})"), "v2026-alpha13", std::nullopt},
        CheckCase{"SameWithPatchZero", json_reply(R"({"tag_name": "v2026-alpha14.0"})"), std::nullopt, std::nullopt},
        CheckCase{"UnrecognisedTag", json_reply(R"({"tag_name": "v2026-beta1"})"), std::nullopt,
                  "Unrecognized release tag: v2026-beta1"},
        CheckCase{"MissingTagName", json_reply(R"({"name": "no tag"})"), std::nullopt, "Unrecognized release tag: "},
        CheckCase{"TagNameNotText", json_reply(R"({"tag_name": 15})"), std::nullopt, "Unrecognized release tag: "},
        CheckCase{"HttpError", status(404), std::nullopt, "The requested URL returned error: 404", true},
        CheckCase{"ServerError", status(500), std::nullopt, "The requested URL returned error: 500", true},
        CheckCase{"NotJson", json_reply("<html>rate limited</html>"), std::nullopt, "[json.exception.parse_error", true},
        // Nested 100,000 deep: refused before a tree is built (no stack
        // overflow), like broken JSON.
        CheckCase{"NestedFarTooDeep",
                  json_reply(R"({"tag_name": "v2026-alpha15", "x": )" + std::string(100000, '[') +
                             std::string(100000, ']') + "}"),
                  std::nullopt, "The release service's reply nests more than 64 levels deep."},
        CheckCase{"JsonNotAnObject", json_reply(R"(["v2026-alpha15"])"), std::nullopt,
                  "The release service's reply is not a JSON object."},
        CheckCase{"ReplyOfTheLargestSize", json_reply(description_of(MAX_RELEASE_REPLY)), "v2026-alpha15",
                  std::nullopt},
        CheckCase{"ReplyAnnouncedLarger", json_reply(description_of(MAX_RELEASE_REPLY + 1)), std::nullopt,
                  RELEASE_REPLY_TOO_LARGE},
        CheckCase{"ReplyGrowsLargerWithoutLength", chunked(json_reply(description_of(MAX_RELEASE_REPLY + 1))),
                  std::nullopt, RELEASE_REPLY_TOO_LARGE},
        CheckCase{"RedirectToPlainHttp", test::redirect_to("http://127.0.0.1:9/moved"), std::nullopt,
                  "The server redirected the request to an address that is not https", true},
        CheckCase{"TrickledBeyondTheWholeLimit", trickled(json_reply(description_of(300))), std::nullopt,
                  "The request did not finish within 1 seconds.", false, std::chrono::seconds(1)}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(ReleaseCheckRequest, SendsThePathAndBothHeaders) {
  HttpsResponder server;
  server.route(LATEST, json_reply(R"({"tag_name": "v2026-alpha14"})"));
  // The outcome does not matter here; the request is read back from the server's record below.
  check_latest_release(service_of(server), VERSION_TAG);
  const auto requests = server.requests();
  // Exactly one request: an equal tag leads to no second question.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, LATEST);
  EXPECT_EQ(requests[0].header("accept"), "application/vnd.github+json");
  // The version in the user agent is the tag passed to the check, not the one in the reply.
  EXPECT_EQ(requests[0].header("user-agent"), "ZelvoMessenger/v2026-alpha14");
}

TEST(ReleaseCheckRequest, RedirectIsFollowed) {
  HttpsResponder server;
  // The target is relative, so it stays on the https server and passes the rule that turns away a
  // redirect to plain http.
  server.route(LATEST, test::redirect_to("/moved"));
  server.route("/moved", json_reply(R"({"tag_name": "v2026-alpha15"})"));
  EXPECT_EQ(check_latest_release(service_of(server), VERSION_TAG).tag, "v2026-alpha15");
  // The tag alone could not show that the second address was asked once and not repeatedly.
  EXPECT_EQ(server.count("/moved"), 1u);
}

TEST(ReleaseCheckRequest, FailsWhenNothingAnswersInTime) {
  HttpsResponder server;
  HttpReply silent;
  silent.silent = true;
  server.route(LATEST, silent);
  auto service = service_of(server);
  // Shortens the wait set by service_of, so the test takes about a second instead of fifteen. The
  // number reappears in the message checked below.
  service.http.timeout = std::chrono::seconds(1);
  const auto outcome = check_latest_release(service, VERSION_TAG);
  EXPECT_EQ(outcome.tag, std::nullopt);
  EXPECT_EQ(outcome.error, "The request timed out: no reply for 1 seconds.");
}

TEST(ReleaseCheckRequest, FailsWithoutAServerAndWithAnUntrustedCertificate) {
  ReleaseService nobody;
  // Nothing listens on this port, so the connection itself fails. The message has to name the
  // host, which tells a reader where the program tried to go.
  nobody.api_base = "https://127.0.0.1:" + std::to_string(test::unused_port());
  const auto refused = check_latest_release(nobody, VERSION_TAG);
  ASSERT_TRUE(refused.error);
  EXPECT_THAT(*refused.error, HasSubstr("127.0.0.1"));

  HttpsResponder server;
  server.route(LATEST, json_reply(R"({"tag_name": "v2026-alpha15"})"));
  auto untrusted = service_of(server);
  untrusted.http.ca_file.clear();  // the system's store does not know the test CA
  // The route would deliver a valid newer release, so an empty tag shows that nothing of the reply
  // was used once the certificate had failed.
  const auto outcome = check_latest_release(untrusted, VERSION_TAG);
  EXPECT_EQ(outcome.tag, std::nullopt);
  ASSERT_TRUE(outcome.error);
  EXPECT_THAT(*outcome.error, HasSubstr("certificate"));
}

#ifdef _WIN32
// Without a CA file the Windows certificate store decides, as it does for
// every other program there (the library carries no CA bundle of its own).
TEST(ReleaseCheckRequest, WithoutACaFileTheSystemStoreDecides) {
  HttpsResponder server;
  server.route(LATEST, json_reply(R"({"tag_name": "v2026-alpha15"})"));
  auto service = service_of(server);
  service.http.ca_file.clear();
  {
    // The block bounds how long the CA stays in the store. The same service is asked again after
    // it, so the store is the only thing that differs between success and failure.
    test::SystemStoreFile store(server.ca_file());
    ZELVO_REQUIRE_SYSTEM_STORE(store);
    const auto trusted = check_latest_release(service, VERSION_TAG);
    EXPECT_EQ(trusted.error, std::nullopt);
  }
  const auto untrusted = check_latest_release(service, VERSION_TAG);
  ASSERT_TRUE(untrusted.error) << "the CA is no longer in the store";
  EXPECT_THAT(*untrusted.error, HasSubstr("certificate"));
}
#endif

// Every request is https from its first address; plain http only to this
// machine, and only where the build allows it (./run.sh's demo).
TEST(HttpAddress, OnlyHttpsFromTheFirstAddress) {
  struct Case {
    const char* url;
    bool allow_loopback_http;
    bool refused;
  };
  const Case cases[] = {
      {"https://api.example.org/repos/x", false, false},
      {"HTTPS://api.example.org/repos/x", false, false},
      {"http://api.example.org/repos/x", false, true},
      {"http://127.0.0.1:48952/repos/x", false, true},
      {"file://198.51.100.7/share/zelvo.zip", false, true},
      {"file:///C:/Windows/win.ini", true, true},
      {"smb://198.51.100.7/share/zelvo.zip", true, true},
      {"ftp://127.0.0.1/zelvo.zip", true, true},
      {"//198.51.100.7/share/zelvo.zip", true, true},
      {"", true, true},
      {"http://127.0.0.1:48952/repos/x", true, false},
      {"http://localhost:48952/x", true, false},
      {"http://[::1]:48952/x", true, false},
      {"http://127.evil.example/x", true, true},
      {"http://127.0.0.1@198.51.100.7/x", true, true},
      {"http://198.51.100.7/x?to=127.0.0.1", true, true},
  };
  for (const auto& c : cases) {
    // Names the address in the output, as the checks below would otherwise not tell which row
    // failed.
    SCOPED_TRACE(c.url);
    const auto refused = refused_address(c.url, c.allow_loopback_http);
    EXPECT_EQ(refused.has_value(), c.refused);
    if (refused) {
      // The address is repeated as it was given; for the empty one the message ends after the
      // colon and space.
      EXPECT_EQ(*refused, std::string("The address is not https: ") + c.url);
    }
  }
}

TEST(CheckForUpdate, ReturnsAtOnceAndHandsTheOutcomeOver) {
  HttpsResponder server;
  server.route(LATEST, json_reply(R"({"tag_name": "v2026-alpha15"})"));
  // The hand-off is called from the check's thread while the test thread looks at the queue, hence
  // the mutex. Both lambdas hold references to these locals, which is why the thread has to be
  // finished before the test returns.
  std::mutex mutex;
  std::vector<std::function<void()>> queued;
  std::atomic<bool> callback_ran_off_queue{false};
  check_for_update(
      service_of(server), VERSION_TAG,
      [&](std::function<void()> call) {
        std::lock_guard<std::mutex> lock(mutex);
        // Only stores the call. Running it here would run the callback on the check's thread,
        // which is what the test rules out.
        queued.push_back(std::move(call));
      },
      [&](CheckOutcome outcome) {
        EXPECT_EQ(outcome.tag, "v2026-alpha15");
        callback_ran_off_queue = true;
      });
  // The check returns before its outcome exists, so the test waits for the hand-off; if none came,
  // front() below would have nothing to read.
  ASSERT_TRUE(test::LoopbackServer::wait_until([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !queued.empty();
  }));
  EXPECT_FALSE(callback_ran_off_queue) << "the callback runs only where the hand-off runs it";
  // Stands in for the event loop of a program: the callback runs now, on the test's own thread.
  queued.front()();
  EXPECT_TRUE(callback_ran_off_queue);
  // The check's thread may still be letting go of its connection: it ends
  // before the test does, as it would before the program ends.
  EXPECT_EQ(common::stop_workers(std::chrono::seconds(30)), 0u);
}

// Unlike LATEST, this path names the release, so a request for another tag finds no route.
constexpr const char* BY_TAG = "/repos/Quorvex/ZelvoMessenger/releases/tags/v2026-alpha15";

// Five entries go in and two come out. The text, the entry with a number for a name and the one
// without an address are skipped without failing the whole list.
TEST(ReleaseAssets, KeepsTheEntriesWithTextNameAndAddressInOrder) {
  HttpsResponder server;
  server.route(BY_TAG, json_reply(R"({"assets": [
      {"name": "zelvo_messenger.zip", "browser_download_url": "https://example.invalid/a.zip"},
      "not an object",
      {"name": 5, "browser_download_url": "https://example.invalid/b"},
      {"name": "zelvo_messenger_installer.exe"},
      {"name": "zelvo_messenger.zip", "browser_download_url": "https://example.invalid/second.zip"}]})"));
  const auto assets = fetch_release_assets(service_of(server), "v2026-alpha15", VERSION_TAG);
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0].browser_download_url, "https://example.invalid/a.zip");
  EXPECT_EQ(find_asset(assets, "zelvo_messenger.zip")->browser_download_url, "https://example.invalid/a.zip")
      << "the first of that name";
  EXPECT_FALSE(find_asset(assets, "Zelvo_Messenger.zip")) << "names compare exactly, case included";
  // The installer is in the reply but has no address, so it never reached the list.
  EXPECT_FALSE(find_asset(assets, "zelvo_messenger_installer.exe"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("accept"), "application/vnd.github+json");
  EXPECT_EQ(requests[0].header("user-agent"), "ZelvoMessenger/v2026-alpha14");
}

TEST(ReleaseAssets, MissingOrEmptyAssetsAndFailures) {
  HttpsResponder server;
  // A release without an assets field gives an empty list, not an error.
  server.route(BY_TAG, json_reply(R"({"tag_name": "v2026-alpha15"})"));
  EXPECT_TRUE(fetch_release_assets(service_of(server), "v2026-alpha15", VERSION_TAG).empty());

  // The search stops at the first entry with the name, even if a later one could be downloaded. An
  // empty address counts as not found, so callers need to test only for nullopt.
  EXPECT_TRUE(find_asset({{"zelvo_messenger.zip", ""}, {"zelvo_messenger.zip", "https://x.invalid/z"}},
                         "zelvo_messenger.zip") == std::nullopt)
      << "the first of that name counts, and it has no address";

  server.route(BY_TAG, json_reply("[]"));
  // Failures come as exceptions here, whereas check_latest_release returns them as text in its
  // outcome. Callers have to catch them.
  EXPECT_THROW(fetch_release_assets(service_of(server), "v2026-alpha15", VERSION_TAG), std::exception);
  // No route was set for v2026-alpha16, so the server itself answers with the error status.
  EXPECT_THROW(fetch_release_assets(service_of(server), "v2026-alpha16", VERSION_TAG), HttpError) << "404";
}

}  // namespace
}  // namespace zelvo::update
