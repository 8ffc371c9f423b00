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
  BudgetedBuilder(json& result, std::size_t line_size, DecodeFailure& failure)
      : dom_(result, /*allow_exceptions=*/false), cost_(line_size), failure_(failure) {}

  bool null() { return value() && dom_.null(); }
  bool boolean(bool v) { return value() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return value() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& text) { return value() && dom_.number_float(v, text); }
  bool string(json::string_t& v) { return value(v.size()) && dom_.string(v); }
  bool binary(json::binary_t& v) { return value(v.size()) && dom_.binary(v); }
  bool start_object(std::size_t elements) { return open() && dom_.start_object(elements); }
  bool key(json::string_t& name) { return within_budget(cost_.add_member(name.size())) && dom_.key(name); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t elements) { return open() && dom_.start_array(elements); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const std::exception& error) {
    failure_ = {DecodeFailure::Kind::not_json, error.what()};
    return false;
  }

 private:
  bool within_budget(bool ok) {
    if (!ok) failure_ = {DecodeFailure::Kind::too_costly, {}};
    return ok;
  }
  bool value(std::size_t text = 0) { return within_budget(cost_.add_value(text)); }
  // depth_ counts the containers around the one that opens.
  bool open() {
    if (depth_++ >= MAX_MESSAGE_DEPTH) {
      failure_ = {DecodeFailure::Kind::too_deep, {}};
      return false;
    }
    return value();
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  DecodeCost cost_;
  DecodeFailure& failure_;
  int depth_ = 0;
};

}  // namespace

std::optional<nlohmann::json> decode_line(std::string_view line, DecodeFailure* failure) {
  DecodeFailure ignored;
  DecodeFailure& why = failure ? *failure : ignored;
  // JSON text holds no NUL byte; nlohmann's parser would take one as the end
  // of the text and ignore whatever follows it.
  if (line.find('\0') != std::string_view::npos) {
    why = {DecodeFailure::Kind::not_json, {}};
    return std::nullopt;
  }
  json value;
  BudgetedBuilder builder(value, line.size(), why);
  if (!json::sax_parse(line.begin(), line.end(), &builder)) return std::nullopt;
  return value;
}

}  // namespace zelvo::net
