#pragma once
// Plays a WAV file without waiting for it. The production player is
// libcanberra on Linux and wxSound on Windows (desktop/sound_backend.h); the
// GUI tests record the paths instead.
#include <filesystem>

namespace zelvo::app {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts playing the file and returns at once. Never throws: a file that
  // cannot be played is silence.
  virtual void play(const std::filesystem::path& path) = 0;
};

}  // namespace zelvo::app
