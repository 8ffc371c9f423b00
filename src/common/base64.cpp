/*
 * Turns bytes into Base64 text and back through look-up tables built at compile time. The one-shot
 * encoder and the streaming one share the same group and tail helpers, so their output agrees.
 * Decoding has a single implementation, Base64Decoder::feed, which the one-shot functions call
 * once and then follow with finish. Both streaming classes carry an incomplete group from one call
 * to the next, so pieces must be fed in order and finish must come last.
 */
#include "common/base64.h"

#include <array>
#include <cstring>

namespace zelvo::common {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Both markers lie above 63, the largest data value, so a single test for v >= 64 tells them from
// data.
constexpr std::uint8_t BAD = 0xFF;
constexpr std::uint8_t PAD = 0xFE;

// Two output characters for each 12-bit value: one table look-up per half group.
struct PairTable {
  std::array<std::uint16_t, 4096> pairs{};
  constexpr PairTable() {
    for (unsigned i = 0; i < 4096; ++i) {
      const auto hi = static_cast<std::uint8_t>(ALPHABET[i >> 6]);
      const auto lo = static_cast<std::uint8_t>(ALPHABET[i & 63]);
      // On a little-endian machine the low byte comes first in memory, so the memcpy in put_group
      // writes hi before lo.
      pairs[i] = static_cast<std::uint16_t>(hi | (lo << 8));  // memory order: hi, lo
    }
  }
};
constexpr PairTable PAIRS;

// Per-position decode tables: the 6-bit value already shifted into place, or
// a value with the top bit set for anything that is not a data character.
struct DecodeTables {
  std::array<std::uint8_t, 256> value{};
  std::array<std::uint32_t, 256> d0{}, d1{}, d2{}, d3{};
  constexpr DecodeTables() {
    for (auto& v : value) v = BAD;
    for (unsigned i = 0; i < 64; ++i) value[static_cast<std::uint8_t>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
    value['='] = PAD;
    for (unsigned c = 0; c < 256; ++c) {
      const std::uint8_t v = value[c];
      if (v >= 64) {
        // Bit 24 lies just above the 24 data bits of a group, so it survives ORing the table
        // entries and one test covers eight characters.
        d0[c] = d1[c] = d2[c] = d3[c] = 0x01000000u;  // marks "not a plain data character"
      } else {
        d0[c] = static_cast<std::uint32_t>(v) << 18;
        d1[c] = static_cast<std::uint32_t>(v) << 12;
        d2[c] = static_cast<std::uint32_t>(v) << 6;
        d3[c] = static_cast<std::uint32_t>(v);
      }
    }
  }
};
constexpr DecodeTables DEC;

// The bytes of "Man" give v = 0x4D616E; its halves 0x4D6 and 0x16E look up "TW" and "Fu".
inline void put_group(const std::uint8_t* in, char* out) {
  const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
  std::memcpy(out, &PAIRS.pairs[v >> 12], 2);
  std::memcpy(out + 2, &PAIRS.pairs[v & 0xFFF], 2);
}

// Expects rest below 3. Missing input bits count as zero: the single byte 0x4D gives indexes 19
// and 16, hence "TQ==".
std::size_t encode_tail(const std::uint8_t* in, std::size_t rest, char* out) {
  if (rest == 0) return 0;
  const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
  out[0] = ALPHABET[(v >> 18) & 63];
  out[1] = ALPHABET[(v >> 12) & 63];
  out[2] = rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
  out[3] = '=';
  return 4;
}

}  // namespace

std::size_t base64_encode_to(const void* data, std::size_t n, char* out) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  char* o = out;
  std::size_t i = 0;
  for (; i + 12 <= n; i += 12, o += 16) {
    put_group(in + i, o);
    put_group(in + i + 3, o + 4);
    put_group(in + i + 6, o + 8);
    put_group(in + i + 9, o + 12);
  }
  for (; i + 3 <= n; i += 3, o += 4) put_group(in + i, o);
  // After both loops at most two bytes remain, which is what encode_tail requires.
  o += encode_tail(in + i, n - i, o);
  return static_cast<std::size_t>(o - out);
}

std::string base64_encode(const void* data, std::size_t n) {
  std::string out(base64_encoded_size(n), '\0');
  base64_encode_to(data, n, out.data());
  return out;
}

// Without finish, a text cut inside a group would pass as complete. When this throws, out may
// already hold decoded bytes.
std::size_t base64_decode_to(std::string_view text, std::uint8_t* out) {
  Base64Decoder decoder;
  const std::size_t n = decoder.feed(text, out);
  decoder.finish();
  return n;
}

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  // The capacity is an upper bound, trimmed afterwards: 8 characters reserve 9 bytes and yield at
  // most 6.
  std::vector<std::uint8_t> out(base64_decoded_capacity(text.size()));
  out.resize(base64_decode_to(text, out.data()));
  return out;
}

std::string base64_decode_string(std::string_view text) {
  const auto bytes = base64_decode(text);
  return std::string(bytes.begin(), bytes.end());
}

std::size_t Base64Decoder::feed(std::string_view text, std::uint8_t* out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  std::uint8_t* o = out;
  for (;;) {
    // Whole groups of plain data characters, while no group is half done.
    if (have_ == 0 && !finished_) {
      // A marked character leaves p where it was, so the careful path sees it again. Once that
      // path completes a group, the outer loop comes back here.
      while (end - p >= 8) {
        const std::uint32_t a = DEC.d0[p[0]] | DEC.d1[p[1]] | DEC.d2[p[2]] | DEC.d3[p[3]];
        const std::uint32_t b = DEC.d0[p[4]] | DEC.d1[p[5]] | DEC.d2[p[6]] | DEC.d3[p[7]];
        if ((a | b) & 0x01000000u) break;
        o[0] = static_cast<std::uint8_t>(a >> 16);
        o[1] = static_cast<std::uint8_t>(a >> 8);
        o[2] = static_cast<std::uint8_t>(a);
        o[3] = static_cast<std::uint8_t>(b >> 16);
        o[4] = static_cast<std::uint8_t>(b >> 8);
        o[5] = static_cast<std::uint8_t>(b);
        o += 6;
        p += 8;
      }
    }
    if (p == end) break;
    // One character the careful way: junk, padding, or a group that spans
    // the fast loop's limits.
    const std::uint8_t v = DEC.value[*p++];
    // Junk is dropped before the finished_ test, so a line break after the padding is accepted.
    if (v == BAD) continue;
    if (finished_) throw Base64Error("data after padding");
    if (v == PAD) {
      // One data character carries only 6 bits, too few for a byte, so padding can stand only in
      // the third or fourth place.
      if (have_ < 2) throw Base64Error("incorrect padding");
      ++pads_;
      group_[have_++] = 0;
    } else {
      if (pads_ > 0) throw Base64Error("data after padding");
      group_[have_++] = v;
    }
    if (have_ == 4) {
      const std::uint32_t bits = (std::uint32_t{group_[0]} << 18) | (std::uint32_t{group_[1]} << 12) |
                                 (std::uint32_t{group_[2]} << 6) | group_[3];
      *o++ = static_cast<std::uint8_t>(bits >> 16);
      // Each pad removes one output byte: "TQ==" has two pads and yields one byte.
      if (pads_ < 2) *o++ = static_cast<std::uint8_t>(bits >> 8);
      if (pads_ < 1) *o++ = static_cast<std::uint8_t>(bits);
      // Neither feed nor finish clears this, so after a padded group the decoder accepts only
      // junk.
      finished_ = pads_ > 0;
      have_ = 0;
    }
  }
  return static_cast<std::size_t>(o - out);
}

void Base64Decoder::finish() {
  if (have_ != 0) throw Base64Error("incorrect padding");
}

void Base64Encoder::feed(const void* data, std::size_t n, std::string& out) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  // The carried bytes precede the new piece in the stream, so their group must be completed and
  // written first.
  if (carried_ > 0) {
    while (carried_ < 3 && n > 0) {
      carry_[carried_++] = *in++;
      --n;
    }
    if (carried_ < 3) return;
    const std::size_t at = out.size();
    out.resize(at + 4);
    put_group(carry_, out.data() + at);
    carried_ = 0;
  }
  // Only a multiple of three goes to base64_encode_to, which keeps padding out of the middle of
  // the stream. With 2 bytes carried and 5 fed, one fills the carry, three are encoded here and
  // one is carried on.
  const std::size_t whole = n / 3 * 3;
  if (whole > 0) {
    const std::size_t at = out.size();
    out.resize(at + whole / 3 * 4);
    base64_encode_to(in, whole, out.data() + at);
  }
  // carried_ is 0 here, so the one or two leftover bytes fit in carry_.
  for (std::size_t i = whole; i < n; ++i) carry_[carried_++] = in[i];
}

void Base64Encoder::finish(std::string& out) {
  if (carried_ > 0) {
    char tail[4];
    encode_tail(carry_, carried_, tail);
    out.append(tail, 4);
  }
  carried_ = 0;
}

}  // namespace zelvo::common
