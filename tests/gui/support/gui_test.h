#pragma once
// What every GUI test uses: the running application object (a real
// ClientApp, created by gui_main.cpp with the recording fakes installed), the
// fakes, and pumping the event loop until a condition holds.
//
// Between two tests (gui_main.cpp) every top-level window is destroyed, the
// fakes are reset, the session is dropped, user_config goes back to the
// defaults and the settings file is removed. The process runs in a temporary
// working directory with HOME and XDG_CONFIG_HOME pointing into it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/client_app.h"
#include "gui/support/fake_browser.h"
#include "gui/support/fake_dialogs.h"
#include "gui/support/fake_notifier.h"
#include "gui/support/fake_sound_player.h"

namespace zelvo::test {

app::ClientApp& app();
FakeDialogs& fake_dialogs();
FakeSoundPlayer& fake_sounds();
FakeNotifier& fake_notifier();
FakeBrowser& fake_browser();

// Handles every GUI event and queued call that is ready now, then runs idle
// processing (which deletes destroyed windows).
void pump_events();
// Pumps until pred() holds or the time-out passes; returns pred().
bool pump_until(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Pumps for at least `period` and until a call queued now has run, so that
// what timers, idle handlers and queued calls do meanwhile has happened: for
// checks that something did not change.
void settle(std::chrono::milliseconds period = std::chrono::milliseconds(500));

// Every line said to the screen reader (the announcer, the account dialogs'
// waiting lines) while the object lives, in order.
class SpokenLines {
 public:
  SpokenLines();
  ~SpokenLines();
  SpokenLines(const SpokenLines&) = delete;
  SpokenLines& operator=(const SpokenLines&) = delete;
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The temporary working directory of the test process (client.conf and
// sounds/ are looked up here).
std::filesystem::path work_dir();

// Fails the running test for dialog answers it scripted and never used, then
// destroys the session and every window and puts the application back into
// its start state (called between tests; a test may call it too).
void reset_app_state();

}  // namespace zelvo::test
