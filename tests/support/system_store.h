#pragma once
// Makes the system trust store hold the certificates of a PEM file for the
// life of the object: on POSIX OpenSSL's default file (SSL_CERT_FILE) is that
// file alone; on Windows they are added to the user's ROOT store and removed
// again. Only Wine's store can be changed without a confirmation box, so
// usable() is false on Windows proper; under Wine a failed insert is a
// failure of the test, not a reason to skip it.
//
// The ROOT store is one per Wine prefix: tests that change it hold the
// ctest resource lock "root_store" (their names contain "SystemStore").
#include <filesystem>
#include <memory>

namespace zelvo::test {

class SystemStoreFile {
 public:
  explicit SystemStoreFile(const std::filesystem::path& file);
  ~SystemStoreFile();
  SystemStoreFile(const SystemStoreFile&) = delete;
  SystemStoreFile& operator=(const SystemStoreFile&) = delete;

  bool usable() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Why a test that needs the store cannot run here (Windows proper).
inline constexpr const char* SYSTEM_STORE_SKIP_REASON =
    "the test CA cannot be put into the Windows ROOT store without a confirmation box (only Wine's store can)";

}  // namespace zelvo::test

// Skips on Windows proper, fails under Wine when the insert failed.
#define ZELVO_REQUIRE_SYSTEM_STORE(store)                                        \
  do {                                                                          \
    if (!(store).usable()) {                                                    \
      if (::zelvo::test::under_wine()) FAIL() << "the test CA could not be put into Wine's ROOT store"; \
      GTEST_SKIP() << ::zelvo::test::SYSTEM_STORE_SKIP_REASON;                  \
    }                                                                           \
  } while (false)
