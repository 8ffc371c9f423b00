#include "platform/zone_mark.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "portable.h"

namespace zelvo::platform {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mark of the Internet zone, exactly as Windows writes it for a
// download; on other systems the file is left as it is.
TEST(ZoneMark, ReceivedFileIsMarkedAsFromTheInternet) {
  EXPECT_EQ(INTERNET_ZONE_IDENTIFIER, "[ZoneTransfer]\r\nZoneId=3\r\n");

  const fs::path folder = test::make_temp_dir("zelvo-zone-");
  const fs::path file = folder / "invoice.pdf";
  std::ofstream(file, std::ios::binary) << "%PDF";
  // A stream left by another program is replaced, not added to.
#ifdef _WIN32
  std::ofstream(fs::path(file.wstring() + L":Zone.Identifier"), std::ios::binary) << "[ZoneTransfer]\r\nZoneId=0\r\n"
                                                                                      "ReferrerUrl=x\r\n";
#endif

  EXPECT_EQ(mark_from_internet(file), "");

  EXPECT_EQ(read(file), "%PDF");
#ifdef _WIN32
  EXPECT_EQ(read(fs::path(file.wstring() + L":Zone.Identifier")), "[ZoneTransfer]\r\nZoneId=3\r\n");
  EXPECT_NE(mark_from_internet(folder / "missing" / "x"), "") << "a mark that cannot be written says why";
#else
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u) << "nothing beside the file";
#endif
  fs::remove_all(folder);
}

}  // namespace
}  // namespace zelvo::platform
