/*
 * Checks where windows are put, in pixels, on one fixed work area. Centring, opening beside the
 * main window and cascading take plain rectangles and sizes and return a top-left corner, so the
 * tables can list exact results. Every expected corner lies inside the work area, even for a
 * window too large to fit.
 */
#include "ui/placement_rules.h"

#include <string>

#include <gtest/gtest.h>

namespace zelvo::ui {
namespace {

// A 1280 x 1024 screen with a 24-pixel panel at the top.
constexpr Area WORK{0, 24, 1280, 1000};

TEST(PlacementRules, CentredOnTheParentAndKeptInsideTheWorkArea) {
  struct Case {
    const char* name;
    Area parent;
    int width, height;
    Place want;
  };
  // Half the difference in size is added to the parent's corner, then the result is clamped: a
  // parent at x 1200, 400 wide, gives 1200 + 50 = 1250 for a 300-pixel window, cut to 1280 - 300 =
  // 980.
  const Case cases[] = {
      {"on the main window", {100, 100, 400, 500}, 300, 200, {150, 250}},
      {"no parent: on the work area", WORK, 300, 200, {490, 424}},
      {"a parent in the top-left corner pushes it right and down", {0, 24, 200, 100}, 300, 200, {0, 24}},
      {"a parent off the right edge pulls it back", {1200, 500, 400, 300}, 300, 200, {980, 550}},
      {"larger than the work area: its title bar stays on screen", {0, 24, 400, 300}, 1400, 1200, {0, 24}},
      {"a parent on a second screen to the left", {-1000, 100, 400, 300}, 200, 100, {0, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(centred_on(c.parent, c.width, c.height, WORK), c.want);
  }
}

// The right side is preferred: 100 + 400 + 8 = 508 leaves room for 450 pixels. With the main
// window at 700 the right would end at 1558, so the left is taken: 700 - 8 - 450 = 242.
TEST(PlacementRules, FirstChatWindowOpensBesideTheMainWindow) {
  struct Case {
    const char* name;
    Area main;
    Place want;
  };
  // A 450 x 450 chat window, 8 pixels from the main window.
  const Case cases[] = {
      {"room on the right", {100, 100, 400, 500}, {508, 100}},
      {"room only on the left", {700, 100, 400, 500}, {242, 100}},
      {"neither: more room on the right, against the right edge", {250, 100, 700, 500}, {830, 100}},
      {"neither: more room on the left, against the left edge", {400, 100, 700, 500}, {0, 100}},
      {"a main window low on the screen: kept inside", {100, 900, 400, 100}, {508, 574}},
      {"a main window wider than the screen", {0, 24, 1400, 500}, {0, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(beside(c.main, 450, 450, 8, WORK), c.want);
  }
}

TEST(PlacementRules, ChatWindowsCascadeAndWrapInsideTheWorkArea) {
  struct Case {
    const char* name;
    Place last;
    int width, height;
    Place want;
  };
  // Each axis wraps alone: from 400, 624 the next bottom edge would be 654 + 400 = 1054, past
  // 1024, so the top restarts at 24 while the left still steps to 430.
  const Case cases[] = {
      {"one step down and right", {100, 100}, 400, 400, {130, 130}},
      {"past the bottom: on from the top, a step further right", {400, 624}, 400, 400, {430, 24}},
      {"past the right edge: on from the left, a step further down", {900, 300}, 400, 400, {0, 330}},
      {"past both: the top-left corner", {900, 700}, 400, 400, {0, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Place next = cascaded_from(c.last, c.width, c.height, 30, WORK);
    EXPECT_EQ(next, c.want);
    // The oversized window below is kept out of the table because it stays in the corner where the
    // last one was.
    EXPECT_FALSE(next == c.last) << "never exactly on the last one";
  }
  // A window larger than the work area keeps its title bar on screen.
  EXPECT_EQ(cascaded_from({0, 24}, 1400, 1100, 30, WORK), (Place{0, 24}));
}

}  // namespace
}  // namespace zelvo::ui
