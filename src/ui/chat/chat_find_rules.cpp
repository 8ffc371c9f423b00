#include "ui/chat/chat_find_rules.h"

namespace zelvo::ui {

namespace {

bool holds(const std::vector<std::string>& rows, std::size_t row, std::string_view query) {
  return rows[row].find(query) != std::string::npos;
}

}  // namespace

FindResult find_row(const std::vector<std::string>& lowered_rows, std::string_view query,
                    std::optional<std::size_t> from, FindWay way) {
  const std::size_t count = lowered_rows.size();
  if (query.empty() || count == 0) return {};
  if (from && *from >= count) from.reset();
  if (way == FindWay::newest || (way == FindWay::older && !from)) {
    for (std::size_t row = count; row-- > 0;)
      if (holds(lowered_rows, row, query)) return {row, false};
    return {};
  }
  if (way == FindWay::newer && !from) {
    for (std::size_t row = 0; row < count; ++row)
      if (holds(lowered_rows, row, query)) return {row, false};
    return {};
  }
  // One step at a time round the rows, `from` itself last.
  for (std::size_t step = 1; step <= count; ++step) {
    const std::size_t row = way == FindWay::older ? (*from + count - step) % count : (*from + step) % count;
    if (holds(lowered_rows, row, query)) {
      const bool wrapped = way == FindWay::older ? row >= *from : row <= *from;
      return {row, wrapped};
    }
  }
  return {};
}

}  // namespace zelvo::ui
