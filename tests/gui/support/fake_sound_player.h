#pragma once
// Records the files the program asked to play.
#include <filesystem>
#include <vector>

#include "app/sound_player.h"

namespace zelvo::test {

class FakeSoundPlayer : public app::SoundPlayer {
 public:
  std::vector<std::filesystem::path> played;

  void play(const std::filesystem::path& path) override { played.push_back(path); }
  void reset() { played.clear(); }
  // The bare file names played, in order ("login.wav", ...).
  std::vector<std::string> file_names() const {
    std::vector<std::string> names;
    for (const auto& p : played) names.push_back(p.filename().string());
    return names;
  }
};

}  // namespace zelvo::test
