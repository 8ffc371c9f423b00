#include "ui/chat/transfer_progress_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

// A received transfer fills the bar while its line arrives, then the save
// finishes it; the bar never goes back between the two.
TEST(TransferProgressRules, ArrivingThenSavingShareOneBar) {
  constexpr std::uint64_t MB = 1024 * 1024;
  using S = TransferStage;
  struct Case {
    TransferAmount amount;
    int percent;
    const char* text;
  };
  const Case cases[] = {
      {{false, "bob", 1, 0, 200 * MB, S::arriving}, 0, "Receiving 1 file from bob: 0% (0 bytes of 200.0 MB)"},
      {{false, "bob", 1, 100 * MB, 200 * MB, S::arriving}, 45, "Receiving 1 file from bob: 45% (100.0 MB of 200.0 MB)"},
      // The line is not over until it has ended, whatever it holds.
      {{false, "bob", 1, 200 * MB, 200 * MB, S::arriving}, 89, "Receiving 1 file from bob: 89% (200.0 MB of 200.0 MB)"},
      {{false, "bob", 1, 0, 0, S::arriving}, 0, "Receiving 1 file from bob: 0% (0 bytes of 0 bytes)"},
      {{false, "bob", 2, 0, 200 * MB, S::saving}, 90, "Saving 2 files from bob: 90% (0 bytes of 200.0 MB)"},
      {{false, "bob", 2, 150 * MB, 200 * MB, S::saving}, 97, "Saving 2 files from bob: 97% (150.0 MB of 200.0 MB)"},
      {{false, "bob", 2, 200 * MB, 200 * MB, S::saving}, 100, "Saving 2 files from bob: 100% (200.0 MB of 200.0 MB)"},
      {{false, "bob", 1, 0, 0, S::saving}, 100, "Saving 1 file from bob: 100% (0 bytes of 0 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(transfer_percent(c.amount), c.percent);
    EXPECT_EQ(transfer_progress_text(c.amount), c.text);
  }
  // Sizes near the top of the range do not overflow.
  EXPECT_EQ(transfer_percent({false, "bob", 1, ~0ull / 4, ~0ull, S::arriving}), 22);
  EXPECT_EQ(transfer_percent({false, "bob", 1, ~0ull / 4, ~0ull, S::saving}), 92);
}

// What the screen reader hears as one row shows its reports, in order.
TEST(TransferProgressRules, EachQuarterOfAnArrivingTransferIsSaidOnce) {
  using S = TransferStage;
  const auto arriving = [](const char* id, std::uint64_t done) {
    return TransferAmount{false, "bob", 1, done, 1000, S::arriving, id};
  };
  struct Report {
    TransferAmount amount;
    std::optional<std::string> said;
  };
  struct Case {
    const char* name;
    std::vector<Report> reports;
  };
  const Case cases[] = {
      {"quarter by quarter",
       {{arriving("a", 100), {}},
        {arriving("a", 280), "Receiving 1 file from bob: 25%"},
        {arriving("a", 300), {}},
        {arriving("a", 560), "Receiving 1 file from bob: 50%"},
        {arriving("a", 840), "Receiving 1 file from bob: 75%"},
        {arriving("a", 999), {}},
        {{false, "bob", 1, 500, 1000, S::saving, "a"}, {}}}},
      {"a jump over two quarters says the higher", {{arriving("a", 600), "Receiving 1 file from bob: 50%"},
                                                    {arriving("a", 300), {}}}},
      {"two transfers on one row each keep their own",
       {{arriving("a", 300), "Receiving 1 file from bob: 25%"},
        {arriving("b", 300), "Receiving 1 file from bob: 25%"},
        {arriving("a", 400), {}},
        {arriving("b", 600), "Receiving 1 file from bob: 50%"}}},
      {"saving, sending and unknown transfers are not said",
       {{{false, "bob", 1, 900, 1000, S::saving, "a"}, {}},
        {{true, "bob", 1, 900, 1000, S::whole, "a"}, {}},
        {arriving("", 900), {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpokenProgress spoken;
    for (const auto& r : c.reports) EXPECT_EQ(spoken.line_for(r.amount), r.said) << r.amount.done;
  }
  // Once a transfer ended, the same id starts over.
  SpokenProgress spoken;
  EXPECT_TRUE(spoken.line_for(arriving("a", 300)));
  spoken.forget("a");
  EXPECT_EQ(spoken.line_for(arriving("a", 300)), "Receiving 1 file from bob: 25%");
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
