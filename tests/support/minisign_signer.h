#pragma once
// A minisign key pair made at test time with the minisign tool, and
// signatures made with it, as a release manager makes them.
#include <filesystem>
#include <string>

namespace zelvo::test {

class MinisignSigner {
 public:
  // Whether the minisign tool can be run here: it is a Linux tool, which a
  // Windows build under Wine cannot start as a program of its own.
  static bool available() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
  }
  static constexpr const char* UNAVAILABLE = "the minisign tool, which signs the test packages, runs on Linux only";

  MinisignSigner();  // a new key pair in a fresh temporary folder
  ~MinisignSigner();
  MinisignSigner(const MinisignSigner&) = delete;
  MinisignSigner& operator=(const MinisignSigner&) = delete;

  // The base64 line of the public key.
  std::string public_key() const { return public_key_; }
  // The .minisig text for `file` with that trusted comment (pre-hashed, the
  // tool's default); `legacy` makes the old, not pre-hashed kind.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const;

 private:
  std::filesystem::path dir_;
  std::string public_key_;
};

// Reads a whole file.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace zelvo::test
