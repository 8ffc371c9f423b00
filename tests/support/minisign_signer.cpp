#include "minisign_signer.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "portable.h"

namespace zelvo::test {

namespace {

std::string shell_quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

MinisignSigner::MinisignSigner() {
  dir_ = make_temp_dir("zelvo-minisign-");
  run("minisign -G -W -p " + shell_quoted(dir_ / "key.pub") + " -s " + shell_quoted(dir_ / "key.sec"));
  std::istringstream pub(read_file(dir_ / "key.pub"));
  std::string line;
  std::getline(pub, line);  // untrusted comment
  std::getline(pub, public_key_);
}

MinisignSigner::~MinisignSigner() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string MinisignSigner::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                                 bool legacy) const {
  const auto sig = dir_ / "out.minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quoted(dir_ / "key.sec") + " -m " +
      shell_quoted(file) + " -x " + shell_quoted(sig) + " -t " + shell_quoted(trusted_comment));
  return read_file(sig);
}

}  // namespace zelvo::test
