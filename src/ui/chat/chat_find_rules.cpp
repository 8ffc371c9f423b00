/*
 * Searches conversation rows for the one to select. The text form wraps its rows in a test and
 * hands that to the counted form, which does the walking.
 */
#include "ui/chat/chat_find_rules.h"

namespace zelvo::ui {

FindResult find_row(const std::vector<std::string>& lowered_rows, std::string_view query,
                    std::optional<std::size_t> from, FindWay way) {
  if (query.empty()) return {};
  return find_row(
      lowered_rows.size(), [&](std::size_t row) { return lowered_rows[row].find(query) != std::string::npos; }, from,
      way);
}

FindResult find_row(std::size_t count, const std::function<bool(std::size_t row)>& holds,
                    std::optional<std::size_t> from, FindWay way) {
  if (count == 0) return {};
  // A selection past the last row counts as none, so the steps below start from a valid index.
  if (from && *from >= count) from.reset();
  if (way == FindWay::newest || (way == FindWay::older && !from)) {
    for (std::size_t row = count; row-- > 0;)
      if (holds(row)) return {row, false};
    return {};
  }
  if (way == FindWay::newer && !from) {
    for (std::size_t row = 0; row < count; ++row)
      if (holds(row)) return {row, false};
    return {};
  }
  // One step at a time round the rows, `from` itself last.
  for (std::size_t step = 1; step <= count; ++step) {
    // Adding count before subtracting keeps the unsigned value from going below zero. With 5 rows
    // and from 1, older visits 0, 4, 3, 2, 1; a match at 4 or later in that walk is wrapped, 1
    // itself included.
    const std::size_t row = way == FindWay::older ? (*from + count - step) % count : (*from + step) % count;
    if (holds(row)) {
      const bool wrapped = way == FindWay::older ? row >= *from : row <= *from;
      return {row, wrapped};
    }
  }
  return {};
}

}  // namespace zelvo::ui
