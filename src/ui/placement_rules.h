#pragma once
// Where a window opens, so that it opens where the user looks: a dialog
// centred on the window it belongs to (the main window, the login dialog),
// or on the screen's work area when it has none; the first chat window
// beside the main window, each new one a step down and right of the last
// one, so it never covers it exactly. Whatever
// the rule gives is kept inside the work area (the screen without its
// panels), the title bar first when the window is larger. No wx here.
namespace zelvo::ui {

struct Place {
  int x = 0;
  int y = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The top-left corner of a window of `width` x `height` centred on `parent`
// (on `work_area` when the window has no parent: pass the work area).
Place centred_on(const Area& parent, int width, int height, const Area& work_area);

// The top-left corner of the first chat window of `width` x `height`, so it
// leaves the main window (`parent`) in view: beside it, `gap` pixels to its
// right, else to its left, top edges level. Where neither side has room,
// on the side with more room against the work area's edge, covering as
// little of the main window as it can.
Place beside(const Area& parent, int width, int height, int gap, const Area& work_area);

// The top-left corner of the next chat window of `width` x `height` when
// the last one opened at `last`: `step` pixels (about a title bar's height)
// down and right. Where that would reach past the work area's bottom edge
// it goes on from the area's top, and past its right edge from the area's
// left, so it stays a step away from the last one in the other direction.
Place cascaded_from(const Place& last, int width, int height, int step, const Area& work_area);

// `at` moved as little as needed to keep a window of `width` x `height`
// inside `work_area`; a window larger than the area keeps its top-left
// corner (and so its title bar) in it.
Place kept_inside(const Place& at, int width, int height, const Area& work_area);

}  // namespace zelvo::ui
