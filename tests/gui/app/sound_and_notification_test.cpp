// The sound cue with its pack fallback, and desktop notifications (the
// recording fake, and the real notifier against the test desktop's
// notification daemon).
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "app/client_app.h"
#include "desktop/desktop_notifier.h"
#include "gui/support/gui_test.h"

namespace zelvo::app {
namespace {

using test::app;
using test::fake_notifier;
using test::fake_sounds;

struct CueCase {
  const char* name;
  std::optional<std::string> soundpack;  // absent: member missing
  std::vector<std::string> files;        // below sounds/
  std::optional<std::string> played;     // below sounds/, or nothing
};

class SoundCue : public testing::TestWithParam<CueCase> {
 protected:
  void SetUp() override { std::filesystem::remove_all(test::work_dir() / "sounds"); }
  void TearDown() override { std::filesystem::remove_all(test::work_dir() / "sounds"); }
};

TEST_P(SoundCue, PlaysFromThePackElseTheDefaultPackElseNothing) {
  const auto& c = GetParam();
  for (const auto& f : c.files) {
    const auto path = test::work_dir() / "sounds" / f;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "RIFF";
  }
  if (c.soundpack) {
    app().user_config["soundpack"] = *c.soundpack;
  } else {
    app().user_config.erase("soundpack");
  }

  app().play_sound("receive.wav");

  if (c.played) {
    ASSERT_EQ(fake_sounds().played.size(), 1u);
    EXPECT_TRUE(std::filesystem::equivalent(fake_sounds().played[0], test::work_dir() / "sounds" / *c.played));
    EXPECT_TRUE(fake_sounds().played[0].is_absolute());
  } else {
    EXPECT_TRUE(fake_sounds().played.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Packs, SoundCue,
    testing::Values(
        CueCase{"ChosenPack", "retro", {"retro/receive.wav", "default/receive.wav"}, "retro/receive.wav"},
        CueCase{"PackLacksTheCue", "retro", {"retro/send.wav", "default/receive.wav"}, "default/receive.wav"},
        CueCase{"PackMissing", "gone", {"default/receive.wav"}, "default/receive.wav"},
        CueCase{"NoSoundpackMember", std::nullopt, {"default/receive.wav"}, "default/receive.wav"},
        CueCase{"NowhereIsSilence", "retro", {"retro/send.wav"}, std::nullopt},
        CueCase{"NoSoundsFolder", "default", {}, std::nullopt},
        // A folder named like the cue is not a sound.
        CueCase{"DirectoryIsNotAFile", "retro", {"retro/receive.wav/x"}, std::nullopt}),
    [](const testing::TestParamInfo<CueCase>& info) { return std::string(info.param.name); });

TEST(Notification, GoesToTheNotifier) {
  app().show_notification("Zelvo Messenger", wxString::FromUTF8("Caf\u00e9 is online"));
  ASSERT_EQ(fake_notifier().shown.size(), 1u);
  EXPECT_EQ(fake_notifier().shown[0], (test::Notification{"Zelvo Messenger", "Caf\u00e9 is online"}));
}

TEST(Notification, FailureIsOneLineAndNothingElse) {
  fake_notifier().fail_with = "no notification service";
  testing::internal::CaptureStdout();
  app().show_notification("t", "m");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error showing notification: no notification service\n");
}

// The production notifier reaches the desktop's notification service (dunst
// in the test desktop) without an error.
TEST(Notification, DesktopNotifierShowsThroughTheNotificationService) {
  auto notifier = desktop::make_desktop_notifier();
  EXPECT_NO_THROW(notifier->show("Zelvo Messenger", "test notification"));
}

// How many notifications the desktop's service (dunst here) shows or holds.
int notifications_on_the_desktop() {
  int count = 0;
  for (const char* which : {"displayed", "waiting"}) {
    const std::string command = std::string("dunstctl count ") + which;
    FILE* out = popen(command.c_str(), "r");
    if (!out) return -1;
    int n = -1;
    if (std::fscanf(out, "%d", &n) != 1) n = -1;
    pclose(out);
    if (n < 0) return -1;
    count += n;
  }
  return count;
}

// Shown again under its key, a notification replaces its own text on the
// desktop instead of adding another; withdrawn, it goes.
TEST(Notification, DesktopNotifierUpdatesOneNotificationInPlaceAndWithdrawsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "the desktop's notification service is dunst on the Linux test desktop only";
#else
  auto notifier = desktop::make_desktop_notifier();
  const auto count_settles_at = [](int want) {
    return test::pump_until([&] { return notifications_on_the_desktop() == want; }, std::chrono::seconds(15));
  };
  // Notifications of earlier tests go after their few seconds on screen.
  ASSERT_TRUE(count_settles_at(0)) << notifications_on_the_desktop() << " (-1: dunstctl cannot reach the service)";
  const int before = 0;
  for (const char* text : {"first", "2 new messages\nsecond", "3 new messages\nthird <b>&"})
    EXPECT_NO_THROW(notifier->show_or_update("message:bob", "bob", text, [] {}));
  EXPECT_TRUE(count_settles_at(before + 1)) << notifications_on_the_desktop() << " after " << before;
  notifier->withdraw("message:bob");
  EXPECT_TRUE(count_settles_at(before)) << notifications_on_the_desktop() << " after " << before;
#endif
}

}  // namespace
}  // namespace zelvo::app
