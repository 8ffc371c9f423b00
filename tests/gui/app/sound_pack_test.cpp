// The shipped "default" pack has a playable WAV file for every cue.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "test_paths.h"

namespace {

// Opens each listed cue in the source tree and checks its size and the start of its header; a
// missing or truncated cue ends the test there, so later cues are not looked at.
TEST(DefaultSoundPack, HasEveryCueAsWav) {
  const std::filesystem::path pack = std::filesystem::path(zelvo::test::source_dir()) / "sounds" / "default";
  for (const char* cue : {"login.wav", "logout.wav", "receive.wav", "send.wav", "contact_online.wav",
                          "contact_offline.wav", "file_receive.wav", "file_send.wav", "file_error.wav"}) {
    SCOPED_TRACE(cue);
    std::ifstream in(pack / cue, std::ios::binary);
    ASSERT_TRUE(in) << "missing";
    char header[44] = {};
    in.read(header, sizeof header);
    ASSERT_EQ(in.gcount(), 44);
    EXPECT_EQ(std::string(header, 4), "RIFF");
    // In a RIFF file a four-byte chunk size follows the tag, so the form type starts at byte 8.
    EXPECT_EQ(std::string(header + 8, 4), "WAVE");
    EXPECT_GT(std::filesystem::file_size(pack / cue), 1000u) << "a cue holds some sound";
    EXPECT_LT(std::filesystem::file_size(pack / cue), 100000u) << "cues stay small";
  }
}

}  // namespace
