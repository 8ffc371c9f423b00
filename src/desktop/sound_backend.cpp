#include "desktop/sound_backend.h"

#ifdef _WIN32
#include <wx/sound.h>
#else
#include <canberra.h>
#endif

namespace zelvo::desktop {

namespace {

#ifdef _WIN32

class WxSoundPlayer : public app::SoundPlayer {
 public:
  void play(const std::filesystem::path& path) override {
    wxSound sound(wxString(path.wstring()));
    if (sound.IsOk()) sound.Play(wxSOUND_ASYNC);
  }
};

#else

// ca_context_play returns at once and plays in the library's own thread. The
// context is opened on the first cue, so a start without sound costs nothing;
// when it cannot be opened (no sound server or device), cues are silent.
class CanberraSoundPlayer : public app::SoundPlayer {
 public:
  ~CanberraSoundPlayer() override {
    if (context_) ca_context_destroy(context_);
  }

  void play(const std::filesystem::path& path) override {
    if (!open()) return;
    ca_context_play(context_, 0, CA_PROP_MEDIA_FILENAME, path.c_str(), CA_PROP_MEDIA_ROLE, "event",
                    nullptr);
  }

 private:
  bool open() {
    if (context_) return true;
    if (failed_) return false;
    if (ca_context_create(&context_) != CA_SUCCESS) {
      context_ = nullptr;
      failed_ = true;
      return false;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Zelvo Messenger", CA_PROP_APPLICATION_ID,
                            "ZelvoMessenger", nullptr);
    return true;
  }

  ca_context* context_ = nullptr;
  bool failed_ = false;
};

#endif

}  // namespace

std::unique_ptr<app::SoundPlayer> make_system_sound_player() {
#ifdef _WIN32
  return std::make_unique<WxSoundPlayer>();
#else
  return std::make_unique<CanberraSoundPlayer>();
#endif
}

}  // namespace zelvo::desktop
