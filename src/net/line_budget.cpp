#include "net/line_budget.h"

#include <exception>
#include <string>

namespace zelvo::net {
namespace {

using json = nlohmann::json;

// Builds the tree as nlohmann's own parser does, counting depth and cost on
// the way; returning false stops the parse and frees what was built.
// (nlohmann's parser with a callback cannot be used for this: it looks
// through the whole enclosing array after every object, which is quadratic.)
class BudgetedBuilder {
 public:
  BudgetedBuilder(json& result, std::size_t line_size) : dom_(result, /*allow_exceptions=*/false), cost_(line_size) {}

  bool null() { return cost_.add_value() && dom_.null(); }
  bool boolean(bool value) { return cost_.add_value() && dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return cost_.add_value() && dom_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return cost_.add_value() && dom_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const json::string_t& text) {
    return cost_.add_value() && dom_.number_float(value, text);
  }
  bool string(json::string_t& value) { return cost_.add_value(value.size()) && dom_.string(value); }
  bool binary(json::binary_t& value) { return cost_.add_value(value.size()) && dom_.binary(value); }
  bool start_object(std::size_t elements) { return open() && dom_.start_object(elements); }
  bool key(json::string_t& name) { return cost_.add_member(name.size()) && dom_.key(name); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t elements) { return open() && dom_.start_array(elements); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const std::exception&) { return false; }

 private:
  // depth_ counts the containers around the one that opens.
  bool open() { return depth_++ < MAX_MESSAGE_DEPTH && cost_.add_value(); }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  DecodeCost cost_;
  int depth_ = 0;
};

}  // namespace

std::optional<nlohmann::json> decode_line(std::string_view line) {
  // JSON text holds no NUL byte; nlohmann's parser would take one as the end
  // of the text and ignore whatever follows it.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  json value;
  BudgetedBuilder builder(value, line.size());
  if (!json::sax_parse(line.begin(), line.end(), &builder)) return std::nullopt;
  return value;
}

}  // namespace zelvo::net
