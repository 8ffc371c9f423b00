// Downloading a package: progress per 64 KiB chunk, the Content-Length
// rules, failures, cancelling, and the signature check that follows.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "https_responder.h"
#include "minisign_signer.h"
#include "update/download.h"
#include "update/version.h"

namespace zelvo::update {
namespace {

using test::HttpReply;
using test::HttpsResponder;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Pair;
using testing::StartsWith;

// The release the test package is signed for. The signature's comment and the request both use it,
// and the download is refused when they differ.
constexpr const char* TAG = "v2026-alpha15";

// Builds the same bytes for the same size each time, so a test can call it again to get the
// expected content instead of keeping a copy.
std::string package_of(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 977 term keeps 64 KiB chunks from being alike: i * 31 alone repeats every 256 bytes,
  // but byte 0 is 0 and byte 65536 is 67. A chunk written twice or in the wrong place therefore
  // changes the content.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 977) & 0xff);
  return bytes;
}

// Runs downloads against a local HTTPS server. serve_package publishes a correctly signed package,
// request describes how to fetch it, and run downloads it and records the progress. A test changes
// one of these before run to get the situation it wants.
class Download : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at once apart. Tests within one process share
    // this path, so TearDown has to empty it for the next.
    dir_ = std::filesystem::temp_directory_path() / ("zelvo-download-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // One signer serves the whole process, created on first use. The signature and the public key in
  // the request have to come from the same one, or no package would pass.
  static const test::MinisignSigner& signer() {
    static const test::MinisignSigner instance;
    return instance;
  }

  // Serves `bytes` as the package with `reply`'s framing, and its signature.
  void serve_package(const std::string& bytes, HttpReply reply = {}) {
    // The signer reads a file, so the bytes go to disk first, under a name other than the
    // download's destination. The file stays there until TearDown, and a later test signs it
    // again.
    const auto original = dir_ / "original";
    test::write_file(original, bytes);
    HttpReply sig;
    // The signed comment names the asset and the release, which is how a package that is intact
    // but belongs to another release can be told apart.
    sig.body = signer().sign(original, "file:zelvo_messenger.zip " + std::string(TAG));
    server_.route("/dl/zelvo_messenger.zip.minisig", sig);
    // Replaces any body the caller set; the other fields of the reply are kept.
    reply.body = bytes;
    // A test can route the same path again afterwards to put a faulty reply in place of this one.
    server_.route("/dl/zelvo_messenger.zip", reply);
  }

  DownloadRequest request() const {
    DownloadRequest r;
    r.url = server_.base() + "/dl/zelvo_messenger.zip";
    r.signature_url = server_.base() + "/dl/zelvo_messenger.zip.minisig";
    r.dest = dest();
    r.tag = TAG;
    r.asset = "zelvo_messenger.zip";
    // Reads the optional without a check, which relies on the signer giving a key that parses.
    r.key = *parse_public_key(signer().public_key());
    r.local_tag = VERSION_TAG;
    // The test server's certificate is verified against this file.
    r.http.ca_file = server_.ca_file();
    // Long enough not to interfere; the tests about time limits set shorter ones themselves.
    r.http.timeout = std::chrono::seconds(120);
    return r;
  }

  std::filesystem::path dest() const { return dir_ / "zelvo_update.zip"; }

  DownloadResult run(const DownloadRequest& r) {
    // This flag is never set, so a test that cancels calls download_package itself.
    std::atomic<bool> cancel{false};
    return download_package(r, [this](int p, const std::string& t) { progress_.emplace_back(p, t); }, cancel);
  }

  std::filesystem::path dir_;
  HttpsResponder server_;
  // Percent and text of each progress call, in order. It is not cleared by run, so a second run in
  // one test would add to it.
  std::vector<std::pair<int, std::string>> progress_;
};

// Percentages round down and stop at 100, while the text shows the real amounts: 2000 of 100 bytes
// reads as 1 KB of 0 KB. The last check has 2^60 bytes, where multiplying by 100 first would
// exceed 64 bits.
TEST(DownloadProgress, PercentAndText) {
  EXPECT_EQ(progress_percent(65536, 1048576), 6);
  EXPECT_EQ(progress_text(65536, 1048576), "Downloaded 64 KB of 1024 KB");
  EXPECT_EQ(progress_percent(1048576, 1048576), 100);
  EXPECT_EQ(progress_percent(2000, 100), 100) << "never more than 100";
  EXPECT_EQ(progress_text(2000, 100), "Downloaded 1 KB of 0 KB");
  EXPECT_EQ(progress_percent(1023, 1024), 99) << "rounded down";
  EXPECT_EQ(progress_percent(std::uint64_t{1} << 60, std::uint64_t{1} << 61), 50) << "no overflow";
}

TEST_F(Download, OneProgressCallPerChunkOfASizedReply) {
  const std::string bytes = package_of(1048576);
  serve_package(bytes);
  const auto result = run(request());
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(test::read_file(dest()), bytes);
  // 1048576 / 65536 = 16 chunks of 6.25 percent each, so the first two calls show 6 and 12.
  ASSERT_EQ(progress_.size(), 16u);
  EXPECT_EQ(progress_.front(), std::make_pair(6, std::string("Downloaded 64 KB of 1024 KB")));
  EXPECT_EQ(progress_[1], std::make_pair(12, std::string("Downloaded 128 KB of 1024 KB")));
  EXPECT_EQ(progress_.back(), std::make_pair(100, std::string("Downloaded 1024 KB of 1024 KB")));
}

TEST_F(Download, ALastShortChunkAndTheHeadersSent) {
  serve_package(package_of(65536 + 100));
  ASSERT_TRUE(run(request()).success);
  // The package has 65636 bytes. The first chunk is 99.8 percent, shown as 99, and the last 100
  // bytes complete it. Both lines say 64 KB because sizes are rounded down as well.
  EXPECT_THAT(progress_, ElementsAre(Pair(99, "Downloaded 64 KB of 64 KB"), Pair(100, "Downloaded 64 KB of 64 KB")));
  const auto requests = server_.requests();
  // One request for the package and one for its signature; both have to carry the headers checked
  // below.
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("user-agent"), "ZelvoMessenger/v2026-alpha14");
    EXPECT_FALSE(r.has_header("accept")) << "the User-Agent is the only header asked for";
  }
}

// Chunked coding sends no total, so there is no percentage to work out. The progress callback is
// then not called at all, yet the file has to be complete.
TEST_F(Download, WithoutContentLengthNoProgressIsShown) {
  HttpReply chunked;
  chunked.chunked = true;
  const std::string bytes = package_of(300000);
  serve_package(bytes, chunked);
  ASSERT_TRUE(run(request()).success);
  EXPECT_EQ(test::read_file(dest()), bytes);
  EXPECT_TRUE(progress_.empty());
}

TEST_F(Download, MoreBytesThanAnnouncedShowHundredPercentNotMore) {
  HttpReply reply;
  reply.chunked = true;  // the coding carries the real length
  // Announces half of what is sent. 200000 bytes are 195 KB and the announced 100000 are 97 KB, so
  // the text shows the excess while the percentage stays at 100.
  reply.headers.push_back({"Content-Length", "100000"});
  serve_package(package_of(200000), reply);
  ASSERT_TRUE(run(request()).success);
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.back(), std::make_pair(100, std::string("Downloaded 195 KB of 97 KB")));
  for (const auto& [percent, text] : progress_) EXPECT_LE(percent, 100) << text;
}

TEST_F(Download, ARedirectIsFollowed) {
  const std::string bytes = package_of(70000);
  serve_package(bytes);
  server_.route("/release-asset", test::redirect_to("/dl/zelvo_messenger.zip"));
  auto r = request();
  // Only the package address goes through the redirect; the signature is still fetched directly.
  r.url = server_.base() + "/release-asset";
  ASSERT_TRUE(run(r).success);
  EXPECT_EQ(test::read_file(dest()), bytes);
}

// One way for a download to fail. The good package is already being served when arrange runs, so
// each case changes just the part that it is about.
struct FailureCase {
  const char* name;
  std::function<void(HttpsResponder&, DownloadRequest&)> arrange;
  // Only the start is compared, because some messages go on with details such as a path.
  const char* error_begins;
  // The bytes the server sent, when some reached the file (all of them, or a
  // first part when the transfer broke off): the file must be gone, as a
  // package that did not pass is never left where it could be started;
  // nullopt: not checked.
  std::optional<std::string> file_left;
};

// The package with its last byte changed, as in transit.
std::string tampered_package() {
  std::string bytes = package_of(300000);
  // Flips one bit and keeps the length, so the size checks pass and only the signature can reveal
  // the change.
  bytes[299999] ^= 1;
  return bytes;
}

// Found by GoogleTest through the namespace of FailureCase, so it has to stay in the same one.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// Serves `size` bytes as the signature, with a Content-Length or chunked.
std::function<void(HttpsResponder&, DownloadRequest&)> signature_of(std::size_t size, bool chunked) {
  // Captures by value, since the lambda runs long after signature_of has returned.
  return [size, chunked](HttpsResponder& s, DownloadRequest&) {
    HttpReply sig;
    sig.chunked = chunked;
    // This is no signature at all, so the expected message about the size shows that the bound is
    // applied before the content is parsed.
    sig.body = std::string(size, 'x');
    s.route("/dl/zelvo_messenger.zip.minisig", sig);
  };
}

class DownloadFailure : public Download, public testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailure, EndsWithTheFailuresDescription) {
  const auto& c = GetParam();
  serve_package(package_of(300000));
  // Something from an earlier attempt is replaced, not appended to.
  test::write_file(dest(), "old");
  auto r = request();
  // Has to come after serve_package and request, whose routes and fields it overrides, and before
  // run.
  c.arrange(server_, r);
  const auto result = run(r);
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.cancelled);
  // Stops the test here when there is no error, as the next line reads the optional.
  ASSERT_TRUE(result.error);
  EXPECT_THAT(*result.error, StartsWith(c.error_begins));
  // This also covers the signature's address: a bad one is refused before the package is
  // requested, not after it has been downloaded.
  if (std::string_view(c.error_begins).starts_with("The address is not https")) {
    EXPECT_TRUE(server_.requests().empty()) << "refused before anything was fetched";
  }
  // Only whether file_left is set matters here; the bytes it lists are not compared.
  if (c.file_left) {
    EXPECT_FALSE(std::filesystem::exists(dest())) << "the package that did not pass is removed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DownloadFailure,
    testing::Values(
        FailureCase{"HalfWay",
                    [](HttpsResponder& s, DownloadRequest&) {
                      HttpReply half;
                      half.body = package_of(300000);
                      // The reply stops after half of its 300000 bytes, so the file holds a first
                      // part when the transfer breaks off.
                      half.send_only = 150000;
                      s.route("/dl/zelvo_messenger.zip", half);
                    },
                    "transfer closed with", package_of(300000).substr(0, 150000)},
        FailureCase{"HttpError",
                    [](HttpsResponder&, DownloadRequest& r) { r.url += "-gone"; },
                    "The requested URL returned error: 404", std::nullopt},
        FailureCase{"ContentLengthNotAWholeNumber",
                    [](HttpsResponder& s, DownloadRequest&) {
                      HttpReply odd;
                      // The chunked coding frames the body, so the odd Content-Length reaches the
                      // client as a mere header.
                      odd.chunked = true;
                      odd.body = "x";
                      odd.headers.push_back({"Content-Length", "12.5"});
                      s.route("/dl/zelvo_messenger.zip", odd);
                    },
                    "The download's Content-Length is not a whole number: 12.5", std::nullopt},
        FailureCase{"SignatureMissing",
                    [](HttpsResponder&, DownloadRequest& r) { r.signature_url += "-gone"; },
                    "Could not fetch the package's signature: The requested URL returned error: 404", std::nullopt},
        FailureCase{"TamperedInTransit",
                    [](HttpsResponder& s, DownloadRequest&) {
                      HttpReply other;
                      other.body = package_of(300000);
                      other.body[299999] ^= 1;
                      s.route("/dl/zelvo_messenger.zip", other);
                    },
                    "The package does not match its signature.", tampered_package()},
        FailureCase{"SignedForAnotherRelease",
                    [](HttpsResponder&, DownloadRequest& r) { r.tag = "v2026-alpha16"; },
                    "The package is signed for another release, not v2026-alpha16.", package_of(300000)},
        FailureCase{"SignatureLargerThanItsBound", signature_of(MAX_SIGNATURE_SIZE + 1, false),
                    "Could not fetch the package's signature: The package's signature file is larger than 4 KiB.",
                    std::nullopt},
        // Without a length, reading stops at the bound.
        FailureCase{"SignatureGrowsBeyondItsBoundWithoutLength", signature_of(1048576, true),
                    "Could not fetch the package's signature: The package's signature file is larger than 4 KiB.",
                    std::nullopt},
        FailureCase{"PackageAnnouncedLargerThanItsBound",
                    [](HttpsResponder& s, DownloadRequest&) {
                      HttpReply big;
                      big.chunked = true;  // the coding carries the real length
                      // One byte above the bound. The body is far smaller, so the refusal can only
                      // come from the announced size, and the file from an earlier attempt has to
                      // go as well.
                      big.headers.push_back({"Content-Length", std::to_string(MAX_PACKAGE_SIZE + 1)});
                      big.body = package_of(300000);
                      s.route("/dl/zelvo_messenger.zip", big);
                    },
                    PACKAGE_TOO_LARGE, std::string("old")},
        FailureCase{"PackageGrowsBeyondItsBoundWithoutLength",
                    [](HttpsResponder& s, DownloadRequest& r) {
                      HttpReply endless;
                      endless.chunked = true;
                      endless.body = package_of(300000);
                      s.route("/dl/zelvo_messenger.zip", endless);
                      // A lowered bound lets 300000 bytes exceed it, so the test need not send
                      // more than MAX_PACKAGE_SIZE.
                      r.max_size = 200000;
                    },
                    PACKAGE_TOO_LARGE, std::nullopt},
        FailureCase{"PackageTrickledBeyondTheWholeLimit",
                    [](HttpsResponder& s, DownloadRequest& r) {
                      HttpReply slow;
                      slow.body = package_of(300000);
                      slow.trickle = std::chrono::milliseconds(100);
                      s.route("/dl/zelvo_messenger.zip", slow);
                      // The other timeout stays at 120 seconds, so it is this limit on the whole
                      // request that ends a transfer that is slow but still moving.
                      r.http.total_timeout = std::chrono::seconds(1);
                    },
                    "The request did not finish within 1 seconds.", std::nullopt},
        FailureCase{"PackageRedirectedToPlainHttp",
                    [](HttpsResponder& s, DownloadRequest&) {
                      s.route("/dl/zelvo_messenger.zip", test::redirect_to("http://127.0.0.1:9/zelvo_messenger.zip"));
                    },
                    "The server redirected the request to an address that is not https", std::nullopt},
        // The first address of each request must be https too: a file on a
        // share would hand the user's Windows login to the share's host.
        FailureCase{"PackageAddressIsAFileOnAShare",
                    [](HttpsResponder&, DownloadRequest& r) { r.url = "file://198.51.100.7/share/zelvo.zip"; },
                    "The address is not https: file://198.51.100.7/share/zelvo.zip", std::nullopt},
        FailureCase{"PackageAddressIsPlainHttp",
                    [](HttpsResponder&, DownloadRequest& r) { r.url = "http://127.0.0.1:9/zelvo_messenger.zip"; },
                    "The address is not https: http://127.0.0.1:9/zelvo_messenger.zip", std::nullopt},
        FailureCase{"SignatureAddressIsAFile",
                    [](HttpsResponder&, DownloadRequest& r) { r.signature_url = "FILE:///etc/passwd"; },
                    "The address is not https: FILE:///etc/passwd", std::nullopt},
        FailureCase{"DestinationNotWritable",
                    [](HttpsResponder&, DownloadRequest& r) { r.dest = r.dest.parent_path() / "no-such-dir" / "x"; },
                    "Could not write ", std::nullopt}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The counterpart of the two cases that are one byte too large: exactly the bound is still
// accepted, for the announced package size and for the signature file.
TEST_F(Download, ASignatureAndAnAnnouncedSizeAtTheirBoundsAreTaken) {
  const std::string bytes = package_of(100000);
  HttpReply announced;
  announced.chunked = true;
  announced.headers.push_back({"Content-Length", std::to_string(MAX_PACKAGE_SIZE)});
  serve_package(bytes, announced);
  // Written by serve_package above, which therefore has to be called first.
  const auto original = dir_ / "original";
  HttpReply sig;
  sig.body = signer().sign(original, "file:zelvo_messenger.zip " + std::string(TAG));
  // Pads the signature with line breaks to exactly the bound, which also shows that they do not
  // disturb its parsing. The subtraction is unsigned and needs a signature shorter than the bound.
  sig.body += std::string(MAX_SIGNATURE_SIZE - sig.body.size(), '\n');
  server_.route("/dl/zelvo_messenger.zip.minisig", sig);
  const auto result = run(request());
  EXPECT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(test::read_file(dest()), bytes);
}

TEST_F(Download, TimesOutWhenTheServerStopsSending) {
  serve_package(package_of(1000));
  HttpReply silent;
  silent.silent = true;
  server_.route("/dl/zelvo_messenger.zip", silent);
  auto r = request();
  // The number also appears in the expected message, so the two have to change together.
  r.http.timeout = std::chrono::seconds(1);
  const auto result = run(r);
  EXPECT_EQ(result.error, "The request timed out: no reply for 1 seconds.");
}

TEST_F(Download, CancelStopsAndRemovesThePartialFile) {
  const std::string bytes = package_of(3 * 1048576);
  serve_package(bytes);
  std::atomic<bool> cancel{false};
  // The callback runs within download_package, so a plain int is enough and the flag is set before
  // the next chunk is handled.
  int calls = 0;
  // The user presses Cancel once the first chunk is on screen.
  const auto result = download_package(
      request(), [&](int, const std::string&) { if (++calls == 1) cancel = true; }, cancel);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.success);
  // A cancelled download is a third outcome, neither a success nor an error, so callers have to
  // check for it separately.
  EXPECT_FALSE(result.error);
  // The whole package would take 3 * 16 = 48 chunks.
  EXPECT_LT(calls, 48) << "stopped before the end";
  EXPECT_FALSE(std::filesystem::exists(dest()));
}

TEST_F(Download, ThreadHandsProgressThenResultOverInOrder) {
  serve_package(package_of(200000));
  // Guards queued, which the download thread fills while the test reads its size. seen needs no
  // lock, as it is only changed when the test runs the queued calls.
  std::mutex mutex;
  std::vector<std::function<void()>> queued;
  std::vector<std::string> seen;
  download_update(
      request(),
      [&](std::function<void()> call) {
        std::lock_guard<std::mutex> lock(mutex);
        queued.push_back(std::move(call));
      },
      [&](int percent, const std::string&) { seen.push_back(std::to_string(percent)); },
      std::make_shared<std::atomic<bool>>(false),
      [&](DownloadResult result) { seen.push_back(result.success ? "done" : "failed"); });
  // Waiting for the last call also matters for lifetime: the callbacks refer to local variables of
  // this test, which have to outlive the thread's use of them.
  ASSERT_TRUE(test::LoopbackServer::wait_until([&] {
    std::lock_guard<std::mutex> lock(mutex);
    // 200000 bytes make four chunks, three full and one of 3392 bytes, and the result is the fifth
    // call.
    return queued.size() == 5;
  }));
  EXPECT_TRUE(seen.empty()) << "nothing runs on the download thread";
  for (auto& call : queued) call();
  // 65536 of 200000 bytes is 32.8 percent, rounded down to 32, and so on; the result has to come
  // after the last progress call.
  EXPECT_THAT(seen, ElementsAre("32", "65", "98", "100", "done"));
}

}  // namespace
}  // namespace zelvo::update
