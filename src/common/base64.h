#pragma once
// Base64 (RFC 4648, standard alphabet, with padding). It carries whole files
// on the transfer path, so both directions work on raw buffers without
// per-character branches in the common case.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::common {

struct Base64Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr std::size_t base64_encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes base64_encoded_size(n) characters to out; returns that count.
std::size_t base64_encode_to(const void* data, std::size_t n, char* out);

std::string base64_encode(const void* data, std::size_t n);
inline std::string base64_encode(std::string_view bytes) { return base64_encode(bytes.data(), bytes.size()); }

// Characters outside the alphabet (line breaks, blanks, junk) are skipped.
// What remains must be whole four-character groups with padding only at the
// end; anything else throws Base64Error.
std::vector<std::uint8_t> base64_decode(std::string_view text);

// Room base64_decode_to may need for a text of n characters.
constexpr std::size_t base64_decoded_capacity(std::size_t n) { return n / 4 * 3 + 3; }
// Decodes into out (at least base64_decoded_capacity(text.size()) bytes) and
// returns the number of bytes written; same rules as base64_decode.
std::size_t base64_decode_to(std::string_view text, std::uint8_t* out);
std::string base64_decode_string(std::string_view text);

// Encodes a stream fed in pieces of any size; the concatenated output equals
// base64_encode of the concatenated input.
class Base64Encoder {
 public:
  // Appends the characters for every complete group seen so far.
  void feed(const void* data, std::size_t n, std::string& out);
  // Appends the last group with its padding, and resets the encoder.
  void finish(std::string& out);

 private:
  std::uint8_t carry_[3] = {0, 0, 0};
  std::size_t carried_ = 0;
};

// Decodes a text fed in pieces of any size, with the rules of base64_decode
// (junk skipped, padding only at the end); the concatenated output equals
// base64_decode of the concatenated text.
class Base64Decoder {
 public:
  // Room feed may need for a piece of n characters.
  static constexpr std::size_t capacity(std::size_t n) { return n / 4 * 3 + 3; }
  // Writes the bytes of every group completed by this piece; returns their
  // count. Throws Base64Error as soon as the text cannot be valid any more.
  std::size_t feed(std::string_view text, std::uint8_t* out);
  // Throws Base64Error when the text ended inside a group.
  void finish();

 private:
  std::uint8_t group_[4] = {0, 0, 0, 0};
  int have_ = 0;
  int pads_ = 0;
  bool finished_ = false;  // a padded group ended the data
};

}  // namespace zelvo::common
