#pragma once
// Minisign key pairs and signatures made at test time, as a release manager
// makes them: MinisignSigner writes them with libsodium, so it works
// wherever the tests run (Linux, and the Windows build under Wine);
// MinisignTool runs Debian's minisign program (Linux only), and serves to
// prove that both write, and the program reads, the same format.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zelvo::test {

class MinisignSigner {
 public:
  MinisignSigner();  // a new key pair
  MinisignSigner(const MinisignSigner&) = delete;
  MinisignSigner& operator=(const MinisignSigner&) = delete;

  // The base64 line of the public key (the second line of its .pub file).
  std::string public_key() const;
  // The whole .pub file, as the tool writes it.
  std::string public_key_file() const;
  // The .minisig text for `file` with that trusted comment: Ed25519 over
  // the file's BLAKE2b-512 digest (the tool's default); `legacy` signs the
  // file's bytes themselves, the old kind.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const;

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_{};
  std::array<std::uint8_t, 64> secret_{};
};

class MinisignTool {
 public:
  // Whether the tool can be run here: it is a Linux program, which a
  // Windows build under Wine cannot start as a program of its own.
  static bool available() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
  }
  static constexpr const char* UNAVAILABLE = "Debian's minisign program runs on Linux only";

  MinisignTool();  // a new key pair in a fresh temporary folder
  ~MinisignTool();
  MinisignTool(const MinisignTool&) = delete;
  MinisignTool& operator=(const MinisignTool&) = delete;

  std::string public_key() const { return public_key_; }
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const;
  // Whether the tool accepts `minisig` for `file` under the public key in
  // `public_key_file`, and shows `trusted_comment` as its trusted comment.
  static bool verifies(const std::filesystem::path& file, const std::string& minisig,
                       const std::string& public_key_file, const std::string& trusted_comment);

 private:
  std::filesystem::path dir_;
  std::string public_key_;
};

// Reads a whole file.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace zelvo::test
