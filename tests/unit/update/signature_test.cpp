// The package check: minisign signatures made at test time with the minisign
// tool, checked against the key they were made with.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/base64.h"
#include "minisign_signer.h"
#include "update/signature.h"

namespace zelvo::update {
namespace {

using test::MinisignSigner;
using test::read_file;
using test::write_file;

constexpr const char* TAG = "v2026-alpha15";

const MinisignSigner& signer() {
  static const MinisignSigner instance;
  return instance;
}

const MinisignSigner& other_signer() {
  static const MinisignSigner instance;
  return instance;
}

// Flips one bit in the base64 payload line `line` (0-based) of a .minisig.
std::string flip_in_line(const std::string& minisig, int line, std::size_t byte) {
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) start = minisig.find('\n', start) + 1;
  const auto end = minisig.find('\n', start);
  auto bytes = common::base64_decode(minisig.substr(start, end - start));
  bytes[byte] ^= 0x01;
  return minisig.substr(0, start) + common::base64_encode(bytes.data(), bytes.size()) + minisig.substr(end);
}

struct SignatureCase {
  const char* name;
  // Changes the package file, the .minisig text or the key after signing.
  std::function<void(const std::filesystem::path& package, std::string& minisig, PublicKey& key)> change;
  std::optional<std::string> reason;  // nullopt: authentic
  const char* trusted_comment = "timestamp:1760000000\tfile:zelvo_messenger.zip v2026-alpha15";
  bool legacy = false;
};

void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }

class PackageSignature : public testing::TestWithParam<SignatureCase> {
 protected:
  void SetUp() override {
    if (!MinisignSigner::available()) GTEST_SKIP() << MinisignSigner::UNAVAILABLE;
    dir_ = std::filesystem::temp_directory_path() / ("zelvo-sig-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_P(PackageSignature, IsCheckedBeforeThePackageIsUsed) {
  const auto& c = GetParam();
  const auto package = dir_ / "zelvo_update.zip";
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write_file(package, content);
  std::string minisig = signer().sign(package, c.trusted_comment, c.legacy);
  auto key = *parse_public_key(signer().public_key());
  if (c.change) c.change(package, minisig, key);
  EXPECT_EQ(verify_package(package, minisig, key, TAG), c.reason);
}

const std::string NOT_MATCHING = "The package does not match its signature.";
const std::string MALFORMED = "The package's signature file is malformed.";

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageSignature,
    testing::Values(
        SignatureCase{"Good", nullptr, std::nullopt},
        SignatureCase{"TagAsAWordAnywhere", nullptr, std::nullopt, "v2026-alpha15"},
        SignatureCase{"OneBytePackageFlipped",
                      [](const auto& p, auto&, auto&) {
                        auto bytes = read_file(p);
                        bytes[12345] ^= 0x20;
                        write_file(p, bytes);
                      },
                      NOT_MATCHING},
        SignatureCase{"PackageTruncated",
                      [](const auto& p, auto&, auto&) { std::filesystem::resize_file(p, 131072); }, NOT_MATCHING},
        SignatureCase{"FileSignatureFlipped", [](const auto&, auto& sig, auto&) { sig = flip_in_line(sig, 1, 40); },
                      NOT_MATCHING},
        SignatureCase{"GlobalSignatureFlipped", [](const auto&, auto& sig, auto&) { sig = flip_in_line(sig, 3, 5); },
                      "The signature's trusted comment does not match its signature."},
        SignatureCase{"TrustedCommentEdited",
                      [](const auto&, auto& sig, auto&) {
                        sig.replace(sig.find("v2026-alpha15"), 13, "v2026-alpha16");
                      },
                      "The signature's trusted comment does not match its signature."},
        SignatureCase{"WrongKey",
                      [](const auto&, auto&, auto& key) { key = *parse_public_key(other_signer().public_key()); },
                      "The package was not signed with the release key."},
        // The same key id with another key's bytes: the signature itself fails.
        SignatureCase{"WrongKeyBytesSameId",
                      [](const auto&, auto&, auto& key) {
                        key.key = parse_public_key(other_signer().public_key())->key;
                      },
                      NOT_MATCHING},
        SignatureCase{"AnotherRelease", nullptr, "The package is signed for another release, not v2026-alpha15.",
                      "timestamp:1760000000\tfile:zelvo_messenger.zip v2026-alpha14"},
        SignatureCase{"TagOnlyAsPartOfAWord", nullptr,
                      "The package is signed for another release, not v2026-alpha15.",
                      "file:zelvo_messenger.zip v2026-alpha15.1"},
        SignatureCase{"LegacyNotPrehashed", nullptr,
                      "The package's signature is not of the pre-hashed kind this program accepts.",
                      "v2026-alpha15", true},
        SignatureCase{"Empty", [](const auto&, auto& sig, auto&) { sig.clear(); }, MALFORMED},
        SignatureCase{"NotBase64",
                      [](const auto&, auto& sig, auto&) { sig.replace(sig.find('\n') + 1, 4, "@@@@"); }, MALFORMED},
        SignatureCase{"ShortSignatureLine",
                      [](const auto&, auto& sig, auto&) {
                        const auto start = sig.find('\n') + 1;
                        sig.erase(start, 8);
                      },
                      MALFORMED},
        SignatureCase{"NoTrustedComment",
                      [](const auto&, auto& sig, auto&) {
                        const auto start = sig.find("trusted comment: ", sig.find('\n'));
                        sig.replace(start, 17, "comment: ");
                      },
                      MALFORMED},
        SignatureCase{"PackageMissing", [](const auto& p, auto&, auto&) { std::filesystem::remove(p); },
                      "The downloaded package could not be read."}),
    [](const testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

TEST(PublicKeys, ParseOnlyMinisignEd25519Keys) {
  if (MinisignSigner::available()) {
    EXPECT_TRUE(parse_public_key(signer().public_key()));
  }
  EXPECT_TRUE(parse_public_key(RELEASE_PUBLIC_KEY)) << "the built-in release key";
  EXPECT_FALSE(parse_public_key(""));
  EXPECT_FALSE(parse_public_key("RWQ="));
  auto bytes = common::base64_decode(RELEASE_PUBLIC_KEY);
  bytes[1] = 'D';
  EXPECT_FALSE(parse_public_key(common::base64_encode(bytes.data(), bytes.size())));
}

}  // namespace
}  // namespace zelvo::update
