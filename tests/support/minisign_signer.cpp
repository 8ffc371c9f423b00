/*
 * Produces minisign key pairs and signatures for tests in two independent ways. One builds the
 * text format by hand from libsodium keys: raw bytes are joined, base64-encoded and framed with
 * comment lines. The other runs the minisign command in a temporary folder, where the generated
 * keys and signature files live until the object is destroyed. Both sign a file on disk and return
 * the signature as text, and verifies() writes such text back to disk so that the command can
 * judge it. On Windows the command half is replaced by stubs that throw or return false.
 */
#include "minisign_signer.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/base64.h"
#include "portable.h"

namespace zelvo::test {

namespace {

// Ends in a newline because it is the whole first line of the signature text in sign().
constexpr const char* SIGNATURE_COMMENT = "untrusted comment: signature from minisign secret key\n";

// Joins the parts before encoding, since encoding them one by one could leave padding in the
// middle. A public key is 2 + 8 + 32 = 42 bytes, which makes 56 base64 characters.
std::string base64_of(std::initializer_list<std::string_view> parts) {
  std::string bytes;
  for (const auto part : parts) bytes.append(part);
  return common::base64_encode(bytes);
}

// The view points into the array, so the array must outlive it. The length is given as N, so zero
// bytes inside a key or signature do not cut it short.
template <std::size_t N>
std::string_view bytes_of(const std::array<std::uint8_t, N>& array) {
  return {reinterpret_cast<const char*>(array.data()), N};
}

#ifndef _WIN32
std::string shell_quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Input comes from /dev/null, so a prompt cannot hang the tests. Output is discarded, and the
// exception names the command instead.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

// The second line of a .pub file.
std::string key_line(const std::string& pub_file) {
  std::istringstream pub(pub_file);
  std::string line;
  std::getline(pub, line);  // untrusted comment
  std::getline(pub, line);
  return line;
}
#endif

}  // namespace

// Binary mode keeps line endings as they are, because signatures cover the exact bytes. A path
// that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the data has left its buffer when
// the function returns.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// ---- libsodium ----------------------------------------------------------------

MinisignSigner::MinisignSigner() {
  // Must come before the other libsodium calls. It returns 1 when the library is already running,
  // so a second signer passes this test too.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  crypto_sign_keypair(public_.data(), secret_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignSigner::public_key() const { return base64_of({"Ed", bytes_of(key_id_), bytes_of(public_)}); }

std::string MinisignSigner::public_key_file() const {
  return "untrusted comment: minisign public key\n" + public_key() + "\n";
}

// Makes two signatures with the same key: one over the file or its digest, and one over that
// signature plus the trusted comment.
std::string MinisignSigner::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                                 bool legacy) const {
  const std::string content = read_file(file);
  std::string message = content;
  // The message becomes the 64-byte unkeyed digest; in legacy mode it stays the file's full
  // content.
  if (!legacy) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
    message.assign(bytes_of(digest));
  }
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_.data());
  // The global signature covers the file's signature and the trusted comment.
  std::string global_message(bytes_of(signature));
  // Appending the comment ties it to this one signature: changing either makes the global
  // signature fail.
  global_message += trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_.data());
  // The two-letter tag tells a verifier whether to hash the file first: "ED" for the digest, "Ed"
  // for the plain bytes. The key id must equal the one in public_key(), as it shows which key
  // belongs to the signature.
  return std::string(SIGNATURE_COMMENT) + base64_of({legacy ? "Ed" : "ED", bytes_of(key_id_), bytes_of(signature)}) +
         "\ntrusted comment: " + trusted_comment + "\n" + base64_of({bytes_of(global)}) + "\n";
}

// ---- Debian's minisign --------------------------------------------------------

#ifndef _WIN32

MinisignTool::MinisignTool() {
  dir_ = make_temp_dir("zelvo-minisign-");
  // -W makes a key without a password, so later signing needs no input.
  run("minisign -G -W -p " + shell_quoted(dir_ / "key.pub") + " -s " + shell_quoted(dir_ / "key.sec"));
  public_key_ = key_line(read_file(dir_ / "key.pub"));
}

MinisignTool::~MinisignTool() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string MinisignTool::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                               bool legacy) const {
  // Each call on this object writes the same file and reads it back, so calls must not overlap.
  const auto sig = dir_ / "out.minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quoted(dir_ / "key.sec") + " -m " +
      shell_quoted(file) + " -x " + shell_quoted(sig) + " -t " + shell_quoted(trusted_comment));
  return read_file(sig);
}

// Works in its own folder, so it needs no MinisignTool object and can check signatures from either
// signer.
bool MinisignTool::verifies(const std::filesystem::path& file, const std::string& minisig,
                            const std::string& public_key_file, const std::string& trusted_comment) {
  const auto dir = make_temp_dir("zelvo-minisign-check-");
  write_file(dir / "key.pub", public_key_file);
  write_file(dir / "file.minisig", minisig);
  std::string output;
  // Joins stderr to the output, so the text is searched whichever stream it was printed on.
  const std::string command = "minisign -V -p " + shell_quoted(dir / "key.pub") + " -m " + shell_quoted(file) +
                              " -x " + shell_quoted(dir / "file.minisig") + " 2>&1 </dev/null";
  // Stays at -1 when the command cannot be started, which makes the result false.
  int status = -1;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    status = ::pclose(pipe);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // The newline in the search text demands the whole comment: expecting "v1" does not match a
  // printed "v1.2".
  return status == 0 && output.find("Trusted comment: " + trusted_comment + "\n") != std::string::npos;
}

#else

// Throwing here means no object can exist on Windows, so sign() below is there just to complete
// the class.
MinisignTool::MinisignTool() { throw std::runtime_error(UNAVAILABLE); }
MinisignTool::~MinisignTool() = default;
std::string MinisignTool::sign(const std::filesystem::path&, const std::string&, bool) const {
  throw std::runtime_error(UNAVAILABLE);
}
bool MinisignTool::verifies(const std::filesystem::path&, const std::string&, const std::string&,
                            const std::string&) {
  return false;
}

#endif

}  // namespace zelvo::test
