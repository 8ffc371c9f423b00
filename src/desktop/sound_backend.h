#pragma once
// The production SoundPlayer: libcanberra on Linux (the toolkit's own sound
// class plays only through OSS there), wxSound on Windows.
#include <memory>

#include "app/sound_player.h"

namespace zelvo::desktop {

std::unique_ptr<app::SoundPlayer> make_system_sound_player();

}  // namespace zelvo::desktop
