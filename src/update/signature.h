#pragma once
// Authenticity of a downloaded package: a minisign signature, checked with
// libsodium against the program's release key.
//
// Only the pre-hashed form ("ED": Ed25519 over the BLAKE2b-512 digest of the
// file) is accepted. The global signature covers the trusted comment, which
// must name the release tag being installed as one of its blank-separated
// words, so a correctly signed package of another release cannot be passed
// off as this one.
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

// Checks `package` against the text of its .minisig file. Returns nullopt
// when the package is authentic and belongs to `tag`, else the reason.
std::optional<std::string> verify_package(const std::filesystem::path& package, std::string_view minisig,
                                          const PublicKey& key, const std::string& tag);

}  // namespace zelvo::update
