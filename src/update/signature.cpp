/*
 * Verifies a minisign signature over a package with libsodium. The digest comes either from
 * verify_package, which reads the file whole, or from a PackageHasher fed piece by piece; both end
 * in verify_digest. There the checks run from the text's form over the key id and the file
 * signature to the trusted comment, and the first that fails gives the returned reason. The words
 * of the comment are looked at last, once the global signature has shown that they belong to this
 * file signature.
 */
#include "update/signature.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <tuple>
#include <vector>

#include "common/base64.h"

namespace zelvo::update {

namespace {

constexpr const char* MALFORMED = "The package's signature file is malformed.";

// Turns the decoder's exception into nullopt, so that bad base64 becomes an ordinary refusal.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  try {
    return common::base64_decode(text);
  } catch (const common::Base64Error&) {
    return std::nullopt;
  }
}

// Splits off the next line (LF, with an optional CR before it).
std::optional<std::string_view> next_line(std::string_view& text) {
  // Nothing left means no line, while a blank line gives an empty view, so the caller can tell the
  // two apart.
  if (text.empty()) return std::nullopt;
  auto end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // "a\r\nb" gives "a" and leaves "b"; a last line without LF takes all that is left. The views
  // point into the caller's text and live no longer than it.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Compares whole words: "v2026-alpha14" is not found in "v2026-alpha140", which a plain substring
// search would accept.
bool names_word(std::string_view comment, std::string_view tag) {
  std::size_t pos = 0;
  while (pos < comment.size()) {
    const auto start = comment.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    auto end = comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = comment.size();
    if (comment.substr(start, end - start) == tag) return true;
    pos = end;
  }
  return false;
}

std::optional<PackageDigest> blake2b_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  PackageHasher hasher;
  std::vector<char> buffer(65536);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = in.gcount();
    // The last read usually comes up short and ends the loop, but its bytes still count: 100000
    // bytes are hashed as 65536 and then 34464.
    if (n > 0) hasher.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  // The normal end of the file sets eof and fail but not bad, so only a real read error is refused
  // here instead of giving the digest of a part.
  if (in.bad()) return std::nullopt;
  return hasher.finish();
}

// The header reserves plain bytes and so needs no libsodium include; a library with a larger state
// stops the build here instead of writing past the array.
static_assert(sizeof(crypto_generichash_state) <= 384, "PackageHasher's state holds the library's");
static_assert(std::tuple_size_v<PackageDigest> == crypto_generichash_BYTES_MAX);

// The cast also relies on the alignas(64) of state_, since the library's state asks for that
// alignment.
crypto_generichash_state* state_of(std::array<unsigned char, 384>& bytes) {
  return reinterpret_cast<crypto_generichash_state*>(bytes.data());
}

}  // namespace

PackageHasher::PackageHasher() {
  // A library already started returns 1, so only a negative value is a failure and any number of
  // hashers can be made.
  if (sodium_init() < 0) return;  // verify_digest reports it
  crypto_generichash_init(state_of(state_), nullptr, 0, crypto_generichash_BYTES_MAX);
}

void PackageHasher::add(std::string_view bytes) {
  crypto_generichash_update(state_of(state_), reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<unsigned long long>(bytes.size()));
}

// Call it once, after the last add: the library's final step closes the state.
PackageDigest PackageHasher::finish() {
  PackageDigest digest{};
  crypto_generichash_final(state_of(state_), digest.data(), digest.size());
  return digest;
}

std::optional<PublicKey> parse_public_key(std::string_view base64_line) {
  const auto bytes = decode(base64_line);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The size is tested first, because the
  // indexing and the copies below depend on it.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
  PublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

std::optional<std::string> verify_package(const std::filesystem::path& package, std::string_view minisig,
                                          const PublicKey& key, const std::string& tag, const std::string& asset) {
  const auto digest = blake2b_of_file(package);
  if (!digest) return std::string("The downloaded package could not be read.");
  return verify_digest(*digest, minisig, key, tag, asset);
}

std::optional<std::string> verify_digest(const PackageDigest& digest, std::string_view minisig,
                                         const PublicKey& key, const std::string& tag, const std::string& asset) {
  if (sodium_init() < 0) return std::string("The signature check could not start.");

  std::string_view rest = minisig;
  // The four calls must keep this order, since each takes its line off the front of rest.
  const auto untrusted = next_line(rest);
  const auto signature_line = next_line(rest);
  const auto trusted = next_line(rest);
  const auto global_line = next_line(rest);
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  // 19 is the length of "untrusted comment: ". On a shorter line substr returns what there is, and
  // the comparison fails.
  if (!untrusted || untrusted->substr(0, 19) != "untrusted comment: " || !signature_line || !trusted ||
      trusted->substr(0, trusted_prefix.size()) != trusted_prefix || !global_line)
    return std::string(MALFORMED);
  const auto signature = decode(*signature_line);
  const auto global = decode(*global_line);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is the bare
  // 64. The fixed offsets below rely on these sizes.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return std::string(MALFORMED);

  if ((*signature)[0] != 'E' || (*signature)[1] != 'D')
    return std::string("The package's signature is not of the pre-hashed kind this program accepts.");
  // The key id proves nothing by itself; it gives a clearer reason than a failed signature would.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), key.key_id.size()) != 0)
    return std::string("The package was not signed with the release key.");

  const unsigned char* file_signature = signature->data() + 10;
  if (crypto_sign_verify_detached(file_signature, digest.data(), digest.size(), key.key.data()) != 0)
    return std::string("The package does not match its signature.");

  const std::string_view comment = trusted->substr(trusted_prefix.size());
  // The global signature covers the 64 signature bytes followed by the comment without its prefix,
  // so a 30-byte comment makes a 94-byte message. This ties the comment to this one file
  // signature.
  std::vector<unsigned char> signed_comment(file_signature, file_signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
    return std::string("The signature's trusted comment does not match its signature.");
  if (!names_word(comment, tag)) return "The package is signed for another release, not " + tag + ".";
  if (!names_word(comment, asset) && !names_word(comment, "file:" + asset))
    return "The package is signed for another file, not " + asset + ".";
  return std::nullopt;
}

}  // namespace zelvo::update
