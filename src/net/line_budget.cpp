#include "net/line_budget.h"

namespace zelvo::net {
namespace {
struct OverBudget {};
}  // namespace

std::optional<nlohmann::json> decode_line(std::string_view line) {
  using json = nlohmann::json;
  // JSON text holds no NUL byte; nlohmann's parser would take one as the end
  // of the text and ignore whatever follows it.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  DecodeCost cost(line.size());
  // The callback sees every value as it is built; a throw leaves the parser
  // and frees the part of the tree built so far.
  const json::parser_callback_t check = [&cost](int depth, json::parse_event_t event, json& parsed) {
    bool ok = true;
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // depth counts the containers around this one.
        ok = depth < MAX_MESSAGE_DEPTH && cost.add_value();
        break;
      case json::parse_event_t::key:
        ok = cost.add_member(parsed.is_string() ? parsed.get_ref<const std::string&>().size() : 0);
        break;
      case json::parse_event_t::value:
        ok = cost.add_value(parsed.is_string() ? parsed.get_ref<const std::string&>().size() : 0);
        break;
      default:
        break;
    }
    if (!ok) throw OverBudget{};
    return true;
  };
  try {
    json value = json::parse(line.begin(), line.end(), check, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (const OverBudget&) {
    return std::nullopt;
  }
}

}  // namespace zelvo::net
