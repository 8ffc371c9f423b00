// The package check: minisign signatures made at test time, checked against
// the key they were made with. The table runs with the signatures that the
// test helper writes with libsodium, and on Linux once more with those of
// Debian's minisign program, which also checks the helper's: the proof that
// the helper writes the real format.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/base64.h"
#include "minisign_signer.h"
#include "portable.h"
#include "update/signature.h"

namespace zelvo::update {
namespace {

using test::MinisignSigner;
using test::MinisignTool;
using test::read_file;
using test::write_file;

// The release and file that the checks ask for. The trusted comments in the table are written
// against these two values, so a change here has to be made there as well.
constexpr const char* TAG = "v2026-alpha15";
constexpr const char* ASSET = "zelvo_messenger.zip";

// Who makes the keys and signatures.
enum class Maker { helper, tool };

// A key pair of `maker` (`other`: a second one), made once.
template <class Signer>
const Signer& key_pair(bool other) {
  // Each signer type has its own two pairs, made together on the first call and kept until the
  // program ends. Signing and checking must see the same pair, so a fresh one per call would make
  // even the good signatures fail.
  static const Signer first;
  static const Signer second;
  return other ? second : first;
}

std::string public_key_of(Maker maker, bool other = false) {
  return maker == Maker::helper ? key_pair<MinisignSigner>(other).public_key()
                                : key_pair<MinisignTool>(other).public_key();
}

// Signs with the first pair in every case, which is what makes the second one usable as the wrong
// key.
std::string sign_with(Maker maker, const std::filesystem::path& file, const std::string& comment, bool legacy) {
  return maker == Maker::helper ? key_pair<MinisignSigner>(false).sign(file, comment, legacy)
                                : key_pair<MinisignTool>(false).sign(file, comment, legacy);
}

// Flips one bit in the base64 payload line `line` (0-based) of a .minisig.
std::string flip_in_line(const std::string& minisig, int line, std::size_t byte) {
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) start = minisig.find('\n', start) + 1;
  const auto end = minisig.find('\n', start);
  auto bytes = common::base64_decode(minisig.substr(start, end - start));
  // Changing the decoded bytes rather than the text keeps the line valid base64 of the same
  // length, so the refusal comes from the signature and not from the format.
  bytes[byte] ^= 0x01;
  return minisig.substr(0, start) + common::base64_encode(bytes.data(), bytes.size()) + minisig.substr(end);
}

// One way to sign or damage a package and the reason expected for it. An empty change leaves
// everything as it was signed, and the legacy flag asks the signer for the older kind of
// signature.
struct SignatureCase {
  const char* name;
  // Changes the package file, the .minisig text or the key after signing.
  std::function<void(Maker maker, const std::filesystem::path& package, std::string& minisig, PublicKey& key)>
      change;
  std::optional<std::string> reason;  // nullopt: authentic
  const char* trusted_comment = "timestamp:1760000000\tfile:zelvo_messenger.zip v2026-alpha15";
  bool legacy = false;
  Maker maker = Maker::helper;
};

// Keeps failure output to the name of the case rather than the bytes of its members.
void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }

class PackageSignature : public testing::TestWithParam<SignatureCase> {
 protected:
  void SetUp() override {
    // The cases of one run share this name one after the other, so TearDown has to empty it or a
    // package could pass into the next case.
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
  // The pattern repeats every 256 bytes and has no long run of equal ones, so reading the wrong
  // part of the file is more likely to show than with constant content.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write_file(package, content);
  // The package is signed while still intact; the change comes afterwards, so the signature
  // belongs to the original content.
  std::string minisig = sign_with(c.maker, package, c.trusted_comment, c.legacy);
  auto key = *parse_public_key(public_key_of(c.maker));
  if (c.change) c.change(c.maker, package, minisig, key);
  EXPECT_EQ(verify_package(package, minisig, key, TAG, ASSET), c.reason);
  // The digest taken while the package is written is checked the same way.
  if (std::filesystem::exists(package)) {
    PackageHasher hasher;
    const std::string bytes = read_file(package);
    // The content goes in as pieces of 1000 and 199000 bytes: the digest must not depend on how a
    // download happens to be cut up.
    hasher.add(std::string_view(bytes).substr(0, 1000));
    hasher.add(std::string_view(bytes).substr(1000));
    EXPECT_EQ(verify_digest(hasher.finish(), minisig, key, TAG, ASSET), c.reason);
  }
}

// Covers altered content, an altered signature and a wrong key under the right id alike, since the
// failed check cannot tell these apart.
const std::string NOT_MATCHING = "The package does not match its signature.";
const std::string MALFORMED = "The package's signature file is malformed.";

// The table is built once per maker, so both are held to the same outcomes. Most cases spoil a
// single thing, and the exact reason shows which check caught it.
std::vector<SignatureCase> cases_made_by(Maker maker) {
  std::vector<SignatureCase> cases{
        SignatureCase{"Good", nullptr, std::nullopt},
        SignatureCase{"TagAsAWordAnywhere", nullptr, std::nullopt, "v2026-alpha15 file:zelvo_messenger.zip"},
        SignatureCase{"OneBytePackageFlipped",
                      [](Maker, const auto& p, auto&, auto&) {
                        auto bytes = read_file(p);
                        // Flips one bit and keeps the size, so only the content can give the
                        // change away.
                        bytes[12345] ^= 0x20;
                        write_file(p, bytes);
                      },
                      NOT_MATCHING},
        SignatureCase{"PackageTruncated",
                      [](Maker, const auto& p, auto&, auto&) { std::filesystem::resize_file(p, 131072); }, NOT_MATCHING},
        SignatureCase{"FileSignatureFlipped", [](Maker, const auto&, auto& sig, auto&) { sig = flip_in_line(sig, 1, 40); },
                      NOT_MATCHING},
        SignatureCase{"GlobalSignatureFlipped", [](Maker, const auto&, auto& sig, auto&) { sig = flip_in_line(sig, 3, 5); },
                      "The signature's trusted comment does not match its signature."},
        SignatureCase{"TrustedCommentEdited",
                      [](Maker, const auto&, auto& sig, auto&) {
                        // The text replaced is 13 characters long, as is the new one. The reason
                        // is the broken comment and not another release, so the comment is proved
                        // genuine before its words are compared.
                        sig.replace(sig.find("v2026-alpha15"), 13, "v2026-alpha16");
                      },
                      "The signature's trusted comment does not match its signature."},
        SignatureCase{"WrongKey",
                      [](Maker m, const auto&, auto&, auto& key) { key = *parse_public_key(public_key_of(m, true)); },
                      "The package was not signed with the release key."},
        // The same key id with another key's bytes: the signature itself fails.
        SignatureCase{"WrongKeyBytesSameId",
                      [](Maker m, const auto&, auto&, auto& key) {
                        // Here the id still matches, so the key gets past the comparison of ids
                        // that stops WrongKey and fails at the signature.
                        key.key = parse_public_key(public_key_of(m, true))->key;
                      },
                      NOT_MATCHING},
        SignatureCase{"AnotherRelease", nullptr, "The package is signed for another release, not v2026-alpha15.",
                      "timestamp:1760000000\tfile:zelvo_messenger.zip v2026-alpha14"},
        // The comment names the asset as well: the installer's signature does
        // not pass for the archive, nor a comment without a name.
        SignatureCase{"AssetAsAPlainWord", nullptr, std::nullopt, "v2026-alpha15 zelvo_messenger.zip"},
        SignatureCase{"OtherAsset", nullptr, "The package is signed for another file, not zelvo_messenger.zip.",
                      "timestamp:1760000000\tfile:zelvo_messenger_installer.exe v2026-alpha15"},
        SignatureCase{"NoAsset", nullptr, "The package is signed for another file, not zelvo_messenger.zip.",
                      "v2026-alpha15"},
        SignatureCase{"AssetOnlyAsPartOfAWord", nullptr,
                      "The package is signed for another file, not zelvo_messenger.zip.",
                      "v2026-alpha15 file:zelvo_messenger.zip.old"},
        SignatureCase{"TagOnlyAsPartOfAWord", nullptr,
                      "The package is signed for another release, not v2026-alpha15.",
                      "file:zelvo_messenger.zip v2026-alpha15.1"},
        SignatureCase{"LegacyNotPrehashed", nullptr,
                      "The package's signature is not of the pre-hashed kind this program accepts.",
                      "v2026-alpha15 zelvo_messenger.zip", true},
        SignatureCase{"Empty", [](Maker, const auto&, auto& sig, auto&) { sig.clear(); }, MALFORMED},
        SignatureCase{"NotBase64",
                      [](Maker, const auto&, auto& sig, auto&) { sig.replace(sig.find('\n') + 1, 4, "@@@@"); }, MALFORMED},
        SignatureCase{"ShortSignatureLine",
                      [](Maker, const auto&, auto& sig, auto&) {
                        const auto start = sig.find('\n') + 1;
                        // Eight base64 characters are six bytes, so the rest still decodes cleanly
                        // and is refused for its length.
                        sig.erase(start, 8);
                      },
                      MALFORMED},
        SignatureCase{"NoTrustedComment",
                      [](Maker, const auto&, auto& sig, auto&) {
                        // The search begins after the first line, because "untrusted comment: "
                        // there contains the same words and would be found first.
                        const auto start = sig.find("trusted comment: ", sig.find('\n'));
                        sig.replace(start, 17, "comment: ");
                      },
                      MALFORMED},
        SignatureCase{"PackageMissing", [](Maker, const auto& p, auto&, auto&) { std::filesystem::remove(p); },
                      "The downloaded package could not be read."}};
  // Replaces the default maker that every entry starts with, so the entries need not name one.
  for (auto& c : cases) c.maker = maker;
  return cases;
}

// Both suites use the same case names; the prefixes Helper and MinisignTool keep the full test
// names apart.
std::string case_name(const testing::TestParamInfo<SignatureCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Helper, PackageSignature, testing::ValuesIn(cases_made_by(Maker::helper)), case_name);
#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(MinisignTool, PackageSignature, testing::ValuesIn(cases_made_by(Maker::tool)), case_name);

// The other half of the proof: the tool accepts what the helper writes, and
// reads back its trusted comment; a changed file it refuses.
TEST(MinisignFormat, TheToolAcceptsTheHelpersSignatures) {
  const auto dir = test::make_temp_dir("zelvo-sig-format-");
  const auto file = dir / "zelvo_messenger.zip";
  write_file(file, std::string(100000, 'z'));
  const MinisignSigner helper;
  const std::string comment = "timestamp:1760000000\tfile:zelvo_messenger.zip v2026-alpha15";
  // The older kind is included although the package check refuses it: this shows that
  // LegacyNotPrehashed is refused for its kind and not for being badly written.
  for (const bool legacy : {false, true}) {
    EXPECT_TRUE(MinisignTool::verifies(file, helper.sign(file, comment, legacy), helper.public_key_file(), comment))
        << (legacy ? "legacy" : "pre-hashed");
  }
  const std::string minisig = helper.sign(file, comment);
  // The new content has the same length, so the tool must notice the bytes themselves. The
  // signature was made before this write.
  write_file(file, std::string(100000, 'y'));
  EXPECT_FALSE(MinisignTool::verifies(file, minisig, helper.public_key_file(), comment));
  std::filesystem::remove_all(dir);
}
#endif

TEST(PublicKeys, ParseOnlyMinisignEd25519Keys) {
  EXPECT_TRUE(parse_public_key(public_key_of(Maker::helper)));
#ifndef _WIN32
  EXPECT_TRUE(parse_public_key(public_key_of(Maker::tool)));
#endif
  EXPECT_TRUE(parse_public_key(RELEASE_PUBLIC_KEY)) << "the built-in release key";
  EXPECT_FALSE(parse_public_key(""));
  // Valid base64, but only two bytes, far too few for a key.
  EXPECT_FALSE(parse_public_key("RWQ="));
  auto bytes = common::base64_decode(RELEASE_PUBLIC_KEY);
  // The length and the remaining bytes stay those of a key that was just accepted, so this shows
  // that the leading mark is checked and not only the size.
  bytes[1] = 'D';
  EXPECT_FALSE(parse_public_key(common::base64_encode(bytes.data(), bytes.size())));
}

}  // namespace
}  // namespace zelvo::update
