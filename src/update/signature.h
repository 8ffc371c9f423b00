#pragma once
// Authenticity of a downloaded package: a minisign signature, checked with
// libsodium against the program's release key.
//
// Only the pre-hashed form ("ED": Ed25519 over the BLAKE2b-512 digest of the
// file) is accepted. The global signature covers the trusted comment, which
// must name the release tag being installed and the package's asset name,
// each as one of its blank-separated words (the asset also as minisign's own
// "file:NAME"), so that a correctly signed package of another release, or
// the other package of this one, cannot be passed off as this one.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::update {

// The public half of the project's release key (minisign format, key id
// 2DB5B75F1AFE8B02). The secret half is kept offline by the release managers.
inline constexpr const char* RELEASE_PUBLIC_KEY = "RWQCi/4aX7e1LTR4uu70xezK4ReK9sag8QXqjW1YrHUDxdpmq8+b4kWA";

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The base64 line of a minisign public key (the second line of its .pub
// file); nullopt when it is not one.
std::optional<PublicKey> parse_public_key(std::string_view base64_line);

// BLAKE2b-512 of a package, the digest its signature covers.
using PackageDigest = std::array<std::uint8_t, 64>;

// The digest taken as the bytes are written, so that what is checked is
// what was written, not what the file holds when it is read again.
class PackageHasher {
 public:
  PackageHasher();
  void add(std::string_view bytes);
  PackageDigest finish();

 private:
  alignas(64) std::array<unsigned char, 384> state_{};  // crypto_generichash_state
};

// Checks a package's digest against the text of its .minisig file. Returns
// nullopt when the package is authentic and is the `asset` of release
// `tag`, else the reason.
std::optional<std::string> verify_digest(const PackageDigest& digest, std::string_view minisig,
                                         const PublicKey& key, const std::string& tag, const std::string& asset);

// The same for a package on disk, read whole.
std::optional<std::string> verify_package(const std::filesystem::path& package, std::string_view minisig,
                                          const PublicKey& key, const std::string& tag, const std::string& asset);

}  // namespace zelvo::update
