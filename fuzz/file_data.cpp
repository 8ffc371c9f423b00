// The file_data path: the long-line parser that keeps long strings in the
// line, checked against nlohmann's parser, and the streaming Base64 decoder
// fed in pieces, checked against the one-shot decoder.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "fuzz_support.h"
#include "net/line_budget.h"
#include "net/received_file_data.h"

namespace {

using namespace zelvo;
using nlohmann::json;

// Every string member of every object in `kept` reads back as the text the
// plain parser decoded (spans are compared when they hold no escapes).
void compare(const net::ReceivedFileData& data, const json& kept, const json& plain) {
  if (kept.is_object()) {
    fuzz::check(plain.is_object(), "same kind of value");
    for (auto it = plain.begin(); it != plain.end(); ++it) {
      const auto text = data.string_member(kept, it.key());
      if (it->is_string()) {
        fuzz::check(text.has_value(), "string member found");
        if (!text->escaped) fuzz::check(text->text == it->get_ref<const std::string&>(), "same string");
      } else {
        fuzz::check(!text.has_value(), "no string where there is none");
        compare(data, kept.at(it.key()), *it);
      }
    }
  } else if (kept.is_array()) {
    fuzz::check(plain.is_array() && plain.size() == kept.size(), "same array");
    for (std::size_t k = 0; k < kept.size(); ++k) compare(data, kept[k], plain[k]);
  }
}

void check_parser(std::string_view text, fuzz::Choices& choices) {
  const std::size_t min_span = choices.between(1, 16);
  auto kept = net::parse_keeping_long_strings(text, min_span);
  // The line decoder has the same limits and counts kept strings in full, so
  // whatever it accepts the long-line parser accepts too.
  const auto decoded = net::decode_line(text);
  const json plain = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (decoded) fuzz::check(kept.has_value(), "a line the decoder takes is taken with its long strings kept");
  if (plain.is_discarded()) fuzz::check(!kept.has_value(), "text that is not JSON is refused");
  if (!kept) return;
  net::ReceivedFileData data;
  net::LineReader reader;
  std::size_t offset = 0;
  auto read_some = [&](char* buf, std::size_t cap) -> std::size_t {
    const std::size_t n = std::min(cap, text.size() - offset);
    std::memcpy(buf, text.data() + offset, n);
    offset += n;
    return n;
  };
  // The spans point into the line the message travels with.
  if (text.find_first_of("\r\n") == std::string_view::npos && !text.empty()) {
    if (reader.next(data.line, read_some)) {
      data.message = std::move(*kept);
      compare(data, data.message, plain);
    }
  }
}

void check_base64(std::string_view text, fuzz::Choices& choices) {
  std::optional<std::vector<std::uint8_t>> whole;
  try {
    whole = common::base64_decode(text);
  } catch (const common::Base64Error&) {
  }
  std::vector<std::uint8_t> pieces;
  bool failed = false;
  try {
    common::Base64Decoder decoder;
    std::size_t offset = 0;
    while (offset < text.size()) {
      const std::size_t n = std::min(text.size() - offset, choices.between(1, 9));
      std::vector<std::uint8_t> out(common::Base64Decoder::capacity(n));
      const std::size_t got = decoder.feed(text.substr(offset, n), out.data());
      fuzz::check(got <= out.size(), "decoder stays inside its room");
      pieces.insert(pieces.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got));
      offset += n;
    }
    decoder.finish();
  } catch (const common::Base64Error&) {
    failed = true;
  }
  fuzz::check(failed == !whole.has_value(), "both decoders refuse the same texts");
  if (whole) {
    fuzz::check(pieces == *whole, "both decoders give the same bytes");
    fuzz::check(common::base64_decode(common::base64_encode(whole->data(), whole->size())) == *whole,
                "encoding round trip");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::Choices choices(text);
  check_parser(text, choices);
  check_base64(text, choices);
  return 0;
}
