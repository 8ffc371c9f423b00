/*
 * Checks base64 text against fixed vectors and seeded pseudo-random bytes, and the form of
 * generated UUIDs. The one-shot functions are pinned to known results first, then serve as the
 * reference for the streaming encoder and decoder, which get the same input cut into pieces of
 * several sizes. A stream is a run of feed() calls closed by one finish(), and a fresh object is
 * made for each piece size so that no state carries over.
 */
#include "common/base64.h"
#include "common/uuid.h"

#include <gtest/gtest.h>

#include <optional>

#include <random>
#include <regex>
#include <set>

using namespace zelvo::common;

namespace {

// The standard fixes the output of mt19937 for a given seed, so a failing length or piece size can
// be reproduced. Each byte is the low eight bits of one draw, zero bytes included.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

TEST(Base64, KnownVectors) {
  // Lengths 1 to 6 go through each padding form twice: "==", "=" and none. The last row has bytes
  // above 0x7f and reaches index 63: ff fe fd splits into 63, 63, 59, 61, which is "//79".
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(std::string_view(plain)), encoded);
    EXPECT_EQ(base64_decode_string(encoded), plain);
  }
}

TEST(Base64, RoundTripsEveryShortLength) {
  for (std::size_t n = 0; n <= 64; ++n) {
    const auto data = random_bytes(n, static_cast<unsigned>(n));
    const auto text = base64_encode(data);
    ASSERT_EQ(text.size(), base64_encoded_size(n));
    ASSERT_EQ(base64_decode_string(text), data) << n;
  }
}

TEST(Base64, RoundTripsALargeBuffer) {
  const auto data = random_bytes(3 * 1024 * 1024 + 7, 99);
  EXPECT_EQ(base64_decode_string(base64_encode(data)), data);
}

TEST(Base64, StreamingEncoderMatchesOneShot) {
  const auto data = random_bytes(10007, 5);
  const auto expected = base64_encode(data);
  // Pieces of 1 and 2 are shorter than a three-byte group, so the encoder has to carry bytes
  // between calls. 10007 leaves a remainder of 2, so finish() still has a last group ending in one
  // "=" to write.
  for (std::size_t piece : {1u, 2u, 3u, 4u, 5u, 7u, 64u, 4096u, 10007u}) {
    Base64Encoder enc;
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += piece)
      enc.feed(data.data() + i, std::min(piece, data.size() - i), out);
    enc.finish(out);
    EXPECT_EQ(out, expected) << piece;
  }
}

TEST(Base64, DecodingSkipsCharactersOutsideTheAlphabet) {
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9v\nYmFy", "foobar"},
      {"Zm9v\r\nYmFy\r\n", "foobar"},
      {" Z m 9 v ", "foo"},
      {"Zm9v!!YmE=", "fooba"},
      {"Zg==\n", "f"},
      {"*Zm8=*", "fo"},
      {"\t\t", ""},
  };
  for (const auto& [text, plain] : cases) EXPECT_EQ(base64_decode_string(text), plain) << text;
}

TEST(Base64, UndecodableTextIsAnError) {
  // Padding must complete a group and end the data: "Zg==x" fails because x is in the alphabet,
  // while the line feed in "Zg==\n" above is skipped.
  for (const char* text : {"Zg", "Zg=", "Zm9vY", "Z===", "Zg==Zg==", "Zm=v", "=Zm9", "Zg==x", "Zm9vYmFy="})
    EXPECT_THROW(base64_decode(text), Base64Error) << text;
}

// Whatever the cut points, the streamed decoder gives what the one-shot
// decoder gives, failures included.
TEST(Base64, StreamingDecoderMatchesOneShot) {
  std::mt19937 gen(5);
  std::string big(100000, '\0');
  for (auto& c : big) c = static_cast<char>(gen());
  const std::string texts[] = {
      base64_encode(big), "Zm9v\nYmFy", " Z m 9 v ", "Zg==\n", "Zm9vYmE=", "", "\t",
      // undecodable
      "Zg", "Zg=", "Zm9vY", "Z===", "Zg==Zg==", "Zm=v", "=Zm9", "Zg==x", "Zm9vYmFy="};
  for (const std::string& text : texts) {
    // Stays empty when the one-shot decoder throws, which keeps a failure apart from the
    // successful empty results of "" and "\t".
    std::optional<std::vector<std::uint8_t>> expected;
    try {
      expected = base64_decode(text);
    } catch (const Base64Error&) {
    }
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}, text.size() + 1}) {
      SCOPED_TRACE(text.substr(0, 20) + " in pieces of " + std::to_string(piece));
      Base64Decoder decoder;
      std::vector<std::uint8_t> got;
      bool failed = false;
      try {
        for (std::size_t at = 0; at < text.size(); at += piece) {
          const std::string_view part = std::string_view(text).substr(at, piece);
          // feed() gets a bare pointer and no size, so the buffer must have the full capacity for
          // this part beforehand; it is then cut to the count feed() returns.
          std::vector<std::uint8_t> out(Base64Decoder::capacity(part.size()));
          out.resize(decoder.feed(part, out.data()));
          got.insert(got.end(), out.begin(), out.end());
        }
        // Inside the same try as feed(), since a text such as "Zg" can be known to be incomplete
        // only once no more input follows.
        decoder.finish();
      } catch (const Base64Error&) {
        failed = true;
      }
      EXPECT_EQ(failed, !expected.has_value());
      if (expected && !failed) {
        EXPECT_TRUE(got == *expected);
      }
    }
  }
}

TEST(Uuid, VersionFourLowerCaseForm) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto id = uuid4();
    ASSERT_EQ(id.size(), 36u);
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
