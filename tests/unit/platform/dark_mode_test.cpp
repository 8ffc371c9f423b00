/*
 * Checks how WxMswDarkMode asks for a dark title bar by giving it a scripted function and
 * comparing the exact requests that arrive. A test passes function() of a ScriptedDwm to the
 * constructor, calls enable() on made-up handles, then reads the results, the request log or the
 * attribute number left in use. That number is state kept by the object, so the order of the
 * enable() calls matters.
 */
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dark_mode.h"

namespace zelvo::platform {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// A desktop window manager that answers each request from a script (0 is
// success) and records what it was asked: "window:attribute=value/size".
struct ScriptedDwm {
  std::deque<long> answers;
  std::vector<std::string> requests;

  // The returned function holds a pointer to this object, so the ScriptedDwm must outlive its use
  // and must not be moved.
  WxMswDarkMode::SetWindowAttribute function() {
    return [this](void* window, unsigned long attribute, const void* value, unsigned long size) -> long {
      // Stays -1 when the value is not four bytes long, so a wrong size shows in the log as, say,
      // "=-1/8".
      std::int32_t flag = -1;
      if (size == sizeof flag) std::memcpy(&flag, value, sizeof flag);
      requests.push_back(std::to_string(reinterpret_cast<std::uintptr_t>(window)) + ":" + std::to_string(attribute) +
                         "=" + std::to_string(flag) + "/" + std::to_string(size));
      // A script that has run out answers 0, so a default ScriptedDwm accepts everything.
      const long answer = answers.empty() ? 0 : answers.front();
      if (!answers.empty()) answers.pop_front();
      return answer;
    };
  }
};

void* window(std::uintptr_t handle) { return reinterpret_cast<void*>(handle); }

constexpr long E_INVALIDARG_VALUE = static_cast<long>(0x80070057);

// Several windows built one after another in one process.
TEST(WxMswDarkMode, AttributeFallsBackFrom20To19OnceForTheProcess) {
  struct Case {
    const char* name;
    std::vector<long> answers;
    std::vector<bool> results;  // one per window 1, 2, 3
    std::vector<std::string> requests;
    unsigned long in_use_after;
  };
  // In BothFail, window 1 is refused on 20 and on 19 and gives false; window 2 starts on 19, is
  // refused, asks 19 again and succeeds; window 3 needs one request.
  const Case cases[] = {
      {"20Works", {0, 0, 0}, {true, true, true}, {"1:20=1/4", "2:20=1/4", "3:20=1/4"}, 20},
      {"20FailsThen19Works",
       {E_INVALIDARG_VALUE, 0, 0, 0},
       {true, true, true},
       {"1:20=1/4", "1:19=1/4", "2:19=1/4", "3:19=1/4"},
       19},
      // Once on 19, a failure does not bring 20 back.
      {"BothFail",
       {E_INVALIDARG_VALUE, E_INVALIDARG_VALUE, E_INVALIDARG_VALUE, 0, 0},
       {false, true, true},
       {"1:20=1/4", "1:19=1/4", "2:19=1/4", "2:19=1/4", "3:19=1/4"},
       19},
      {"LaterFailureAfter20Worked",
       {0, E_INVALIDARG_VALUE, 0, 0},
       {true, true, true},
       {"1:20=1/4", "2:20=1/4", "2:19=1/4", "3:19=1/4"},
       19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDwm dwm{{c.answers.begin(), c.answers.end()}, {}};
    // A new object per case starts from 20 again, while the three windows of a case share what it
    // has learnt.
    WxMswDarkMode dark_mode(dwm.function());
    std::vector<bool> results;
    for (std::uintptr_t handle : {1, 2, 3}) results.push_back(dark_mode.enable(window(handle)));
    EXPECT_EQ(results, c.results);
    EXPECT_THAT(dwm.requests, ElementsAreArray(c.requests));
    EXPECT_EQ(dark_mode.DWMWA_USE_IMMERSIVE_DARK_MODE, c.in_use_after);
  }
}

TEST(WxMswDarkMode, FlagFalseAsksForALightTitleBar) {
  ScriptedDwm dwm;
  WxMswDarkMode dark_mode(dwm.function());
  EXPECT_TRUE(dark_mode.enable(window(7), false));
  EXPECT_THAT(dwm.requests, ElementsAre("7:20=0/4"));
}

TEST(WxMswDarkMode, WithoutTheLibraryNothingIsAsked) {
  WxMswDarkMode dark_mode({});
  EXPECT_FALSE(dark_mode.enable(window(1)));
  EXPECT_EQ(dark_mode.DWMWA_USE_IMMERSIVE_DARK_MODE, 20u);
}

#ifndef _WIN32
// Elsewhere the desktop is never dark and the one instance changes nothing.
TEST(WxMswDarkMode, OtherSystemsAreNeverDark) {
  EXPECT_FALSE(is_windows_dark_mode());
  EXPECT_EQ(&WxMswDarkMode::instance(), &WxMswDarkMode::instance());
  EXPECT_FALSE(WxMswDarkMode::instance().enable(window(1)));
  // Still 20: an enable() that fails without asking anything must not count as a refusal of 20.
  EXPECT_EQ(WxMswDarkMode::instance().DWMWA_USE_IMMERSIVE_DARK_MODE, 20u);
}
#endif

}  // namespace
}  // namespace zelvo::platform
