#include "ui/placement_rules.h"

#include <algorithm>

namespace zelvo::ui {

Place kept_inside(const Place& at, int width, int height, const Area& work_area) {
  // The far edge first, then the near one: a window larger than the area
  // ends with its top-left corner at the area's.
  int x = std::min(at.x, work_area.x + work_area.width - width);
  int y = std::min(at.y, work_area.y + work_area.height - height);
  x = std::max(x, work_area.x);
  y = std::max(y, work_area.y);
  return {x, y};
}

Place centred_on(const Area& parent, int width, int height, const Area& work_area) {
  const Place centred{parent.x + (parent.width - width) / 2, parent.y + (parent.height - height) / 2};
  return kept_inside(centred, width, height, work_area);
}

Place beside(const Area& parent, int width, int height, int gap, const Area& work_area) {
  const int room_right = work_area.x + work_area.width - (parent.x + parent.width + gap);
  const int room_left = parent.x - gap - work_area.x;
  int x = 0;
  if (room_right >= width)
    x = parent.x + parent.width + gap;
  else if (room_left >= width)
    x = parent.x - gap - width;
  else
    x = room_right >= room_left ? work_area.x + work_area.width - width : work_area.x;
  return kept_inside({x, parent.y}, width, height, work_area);
}

Place cascaded_from(const Place& last, int width, int height, int step, const Area& work_area) {
  Place next{last.x + step, last.y + step};
  // Each edge wraps on its own: past the bottom the cascade goes on from
  // the top, still a step further right; past the right edge it goes on
  // from the left, still a step further down.
  if (next.y + height > work_area.y + work_area.height) next.y = work_area.y;
  if (next.x + width > work_area.x + work_area.width) next.x = work_area.x;
  return kept_inside(next, width, height, work_area);
}

}  // namespace zelvo::ui
