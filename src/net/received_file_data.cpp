#include "net/received_file_data.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "net/line_budget.h"

namespace zelvo::net {
namespace {

using json = nlohmann::json;

constexpr std::uint64_t SPAN_SUBTYPE = 0x5A;
// Thrown when the tree would nest too deeply or cost too much
// (line_budget.h); the text is then refused as undecodable.
struct OverBudget {};

json make_span(std::size_t offset, std::size_t length) {
  std::vector<std::uint8_t> bytes(2 * sizeof(std::uint64_t));
  const std::uint64_t parts[2] = {offset, length};
  std::memcpy(bytes.data(), parts, sizeof parts);
  return json::binary(std::move(bytes), SPAN_SUBTYPE);
}

bool read_span(const json& value, std::size_t& offset, std::size_t& length) {
  if (!value.is_binary()) return false;
  const auto& bin = value.get_binary();
  if (!bin.has_subtype() || bin.subtype() != SPAN_SUBTYPE || bin.size() != 2 * sizeof(std::uint64_t)) return false;
  std::uint64_t parts[2];
  std::memcpy(parts, bin.data(), sizeof parts);
  offset = static_cast<std::size_t>(parts[0]);
  length = static_cast<std::size_t>(parts[1]);
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// First k >= from where p[k] is a quote, a backslash, a control character or
// not ASCII (or n). Base64 text is none of these, so this carries the long
// strings of a transfer: sixteen bytes per step where the processor allows.
std::size_t skip_plain(const unsigned char* p, std::size_t from, std::size_t n) {
  std::size_t k = from;
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // As signed bytes, everything below 0x20 and everything from 0x80 up is
  // less than 0x20: one comparison finds both.
  const __m128i space = _mm_set1_epi8(0x20);
  while (n - k >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                      _mm_cmplt_epi8(v, space));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) {
      unsigned at = 0;
      while (!(mask & (1u << at))) ++at;
      return k + at;
    }
    k += 16;
  }
#endif
  while (k < n && p[k] >= 0x20 && p[k] < 0x80 && p[k] != '"' && p[k] != '\\') ++k;
  return k;
}

// Length of the valid UTF-8 sequence at p (n bytes available), 0 if invalid.
std::size_t utf8_length(const unsigned char* p, std::size_t n) {
  const unsigned char c = p[0];
  std::size_t need;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c >= 0xE0 && c <= 0xEF) need = 2;
  else if (c >= 0xF0 && c <= 0xF4) need = 3;
  else return 0;
  if (n < need + 1) return 0;
  for (std::size_t k = 1; k <= need; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and values above U+10FFFF.
  if (c == 0xE0 && p[1] < 0xA0) return 0;
  if (c == 0xED && p[1] > 0x9F) return 0;
  if (c == 0xF0 && p[1] < 0x90) return 0;
  if (c == 0xF4 && p[1] > 0x8F) return 0;
  return need + 1;
}

class Parser {
 public:
  Parser(std::string_view text, std::size_t min_span) : s_(text), min_span_(min_span), cost_(text.size()) {}

  std::optional<json> parse_all() {
    json value;
    if (!parse_value(value, 0)) return std::nullopt;
    skip_ws();
    if (i_ != s_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  bool parse_value(json& out, int depth) {
    skip_ws();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if ((c == '{' || c == '[') && depth >= MAX_MESSAGE_DEPTH) throw OverBudget{};
    switch (c) {
      case '{': return spend(0) && parse_object(out, depth);
      case '[': return spend(0) && parse_array(out, depth);
      case '"': return parse_string(out, true);
      default: return parse_scalar(out);
    }
  }

  bool parse_object(json& out, int depth) {
    ++i_;
    out = json::object();
    skip_ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      skip_ws();
      json key;
      if (i_ >= s_.size() || s_[i_] != '"' || !parse_string(key, false)) return false;
      if (!cost_.add_member(key.get_ref<const std::string&>().size())) throw OverBudget{};
      skip_ws();
      if (i_ >= s_.size() || s_[i_] != ':') return false;
      ++i_;
      json value;
      if (!parse_value(value, depth + 1)) return false;
      // A repeated name keeps its last value, as nlohmann's parser does.
      out[key.get_ref<const std::string&>()] = std::move(value);
      skip_ws();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != '}') return false;
      ++i_;
      return true;
    }
  }

  bool parse_array(json& out, int depth) {
    ++i_;
    out = json::array();
    skip_ws();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      json value;
      if (!parse_value(value, depth + 1)) return false;
      out.push_back(std::move(value));
      skip_ws();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != ']') return false;
      ++i_;
      return true;
    }
  }

  // Finds the closing quote of the string that starts at i_ and checks what
  // lies between (escapes, control characters, UTF-8).
  bool parse_string(json& out, bool may_span) {
    const std::size_t open = i_;
    const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
    const std::size_t n = s_.size();
    std::size_t k = open + 1;
    bool plain = true;
    for (;;) {
      k = skip_plain(p, k, n);
      if (k >= n || p[k] < 0x20) return false;
      if (p[k] == '"') break;
      plain = false;
      if (p[k] == '\\') {
        if (!check_escape(k)) return false;
      } else {
        const std::size_t len = utf8_length(p + k, n - k);
        if (len == 0) return false;
        k += len;
      }
    }
    const std::size_t close = k;
    i_ = close + 1;
    const std::size_t inner = close - open - 1;
    if (may_span && inner >= min_span_) {
      out = make_span(open + 1, inner);
      return spend(0);
    }
    if (may_span) spend(inner);
    if (plain) {
      out = std::string(s_.substr(open + 1, inner));
      return true;
    }
    out = json::parse(s_.substr(open, close + 1 - open), nullptr, false);
    return !out.is_discarded();
  }

  // k is at a backslash; moves k past the escape if it is valid.
  bool check_escape(std::size_t& k) {
    if (k + 1 >= s_.size()) return false;
    const char e = s_[k + 1];
    if (std::strchr("\"\\/bfnrt", e) != nullptr && e != '\0') {
      k += 2;
      return true;
    }
    if (e != 'u') return false;
    int unit = read_u16(k + 2);
    if (unit < 0) return false;
    k += 6;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low half alone
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (k + 1 >= s_.size() || s_[k] != '\\' || s_[k + 1] != 'u') return false;
      const int low = read_u16(k + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      k += 6;
    }
    return true;
  }

  int read_u16(std::size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const int h = hex_value(s_[at + j]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  bool parse_scalar(json& out) {
    spend(0);
    const std::size_t begin = i_;
    while (i_ < s_.size() && std::strchr("+-.0123456789eEtrufalsn", s_[i_]) != nullptr && s_[i_] != '\0') ++i_;
    if (i_ == begin) return false;
    out = json::parse(s_.substr(begin, i_ - begin), nullptr, false);
    return !out.is_discarded();
  }

  // Counts a value of `text` bytes; always true, so it can join a condition.
  bool spend(std::size_t text) {
    if (!cost_.add_value(text)) throw OverBudget{};
    return true;
  }

  std::string_view s_;
  std::size_t min_span_;
  DecodeCost cost_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<json> parse_keeping_long_strings(std::string_view text, std::size_t min_span) {
  try {
    return Parser(text, min_span).parse_all();
  } catch (const OverBudget&) {
    return std::nullopt;
  }
}

std::optional<StringText> ReceivedFileData::string_member(const json& object, std::string_view key) const {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return StringText{it->get_ref<const std::string&>(), false};
  std::size_t offset = 0, length = 0;
  const std::string_view text = line.view();
  if (read_span(*it, offset, length) && offset + length <= text.size())
    return StringText{text.substr(offset, length), true};
  return std::nullopt;
}

}  // namespace zelvo::net
