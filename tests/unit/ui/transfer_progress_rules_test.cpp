#include "ui/chat/transfer_progress_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvo::ui {
namespace {

TEST(TransferProgressRules, ProgressLineReadsAsTheTransferStands) {
  constexpr std::uint64_t MB = 1024 * 1024;
  struct Case {
    TransferAmount amount;
    const char* text;
  };
  const Case cases[] = {
      {{true, "bob", 2, 22 * MB + MB / 2, 50 * MB}, "Sending 2 files to bob: 45% (22.5 MB of 50.0 MB)"},
      {{false, "bob", 3, 1 * MB, 10 * MB}, "Receiving 3 files from bob: 10% (1.0 MB of 10.0 MB)"},
      {{true, "bob", 1, 0, 0}, "Sending 1 file to bob: 100% (0 bytes of 0 bytes)"},
      {{false, "bob", 1, 999, 1000}, "Receiving 1 file from bob: 99% (999 bytes of 1000 bytes)"},
      // More than announced (a receiver's estimate) never reads above 100%.
      {{false, "bob", 1, 1200, 1000}, "Receiving 1 file from bob: 100% (1000 bytes of 1000 bytes)"},
      // Sizes near the top of the range do not overflow.
      {{true, "bob", 1, ~0ull / 2, ~0ull}, "Sending 1 file to bob: 49% (8589934592.0 GB of 17179869184.0 GB)"},
      // The contact's name as the server sent it can neither break the line
      // nor turn it around.
      {{false, "eve\u202E\n", 1, 1, 2}, "Receiving 1 file from eve\\u202E\\x0A: 50% (1 bytes of 2 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(transfer_progress_text(c.amount), c.text);
  }
  EXPECT_EQ(transfer_sent_text(2, "bob"), "Sent 2 files to bob");
  EXPECT_EQ(transfer_sent_text(1, "eve\u2029"), "Sent 1 file to eve\\u2029");
  EXPECT_EQ(transfer_saved_text("/home/bob/Documents/ZelvoMessenger/files"),
            "Saved in /home/bob/Documents/ZelvoMessenger/files");
}

TEST(TransferProgressRules, AtMostFourUpdatesASecond) {
  using namespace std::chrono_literals;
  UpdatePacer pacer;
  const UpdatePacer::Clock::time_point t0{};
  struct Step {
    std::chrono::milliseconds at;
    bool due;
  };
  const Step steps[] = {{0ms, true}, {100ms, false}, {249ms, false}, {250ms, true}, {499ms, false}, {900ms, true}};
  for (const auto& s : steps) EXPECT_EQ(pacer.due(t0 + s.at), s.due) << s.at.count() << " ms";
}

}  // namespace
}  // namespace zelvo::ui
