// The Deflate of package entries: pieces compressed apart join into one
// stream that inflates to the input, whatever the segments it came in, with
// the input's CRC; and the same input always gives the same bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "opc/deflate.h"

namespace tabvell::opc {
namespace {

std::string inflate_raw(const std::string& data, std::size_t expected) {
  std::string out(expected + 1, '\0');
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u);  // nothing after the final block
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// Sheet-like text: repetitive with variation, so matches reach across the
// cuts between pieces.
std::string sample(std::size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < bytes) out += "<c r=\"A" + std::to_string(rng() % 100000) + "\"><v>" + std::to_string(rng() % 977) + "</v></c>";
  out.resize(bytes);
  return out;
}

TEST(Deflate, PiecesJoinIntoOneStream) {
  const std::vector<std::vector<std::size_t>> layouts = {
      {0},                                   // empty input
      {10},                                  // one small piece
      {3u << 20},                            // one segment, several pieces
      {100, 0, 5000, (1u << 20) + 7, 20, 40000, 2u << 20, 3},  // segments around the window and piece sizes
  };
  unsigned seed = 1;
  for (const auto& sizes : layouts) {
    std::vector<std::string> segments;
    std::string joined;
    for (std::size_t n : sizes) {
      segments.push_back(sample(n, seed++));
      joined += segments.back();
    }
    std::vector<std::string_view> views(segments.begin(), segments.end());
    const auto deflated = deflate_segments(views);
    ASSERT_TRUE(deflated);
    EXPECT_EQ(deflated->size, joined.size());
    EXPECT_EQ(deflated->crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(joined.data()),
                                                              static_cast<uInt>(joined.size()))));
    EXPECT_EQ(inflate_raw(deflated->data, joined.size()), joined);
    // Priming each piece with what came before keeps the ratio of one stream.
    if (joined.size() > (2u << 20)) {
      const auto whole = deflate_raw(joined);
      ASSERT_TRUE(whole);
      EXPECT_LT(deflated->data.size(), whole->data.size() * 102 / 100);
      EXPECT_EQ(deflate_raw(joined)->data, whole->data);  // deterministic
    }
  }
}

// A part written as it is made compresses to the bytes of the part written
// whole, whatever blocks it came in: the cuts fall at the same places, the
// level is the one of its whole length, and only the last piece ends the
// stream (an input that fills its pieces exactly included).
TEST(Deflate, AStreamWrittenInBlocksGivesTheBytesOfTheWhole) {
  const std::size_t mb = std::size_t{1} << 20;
  unsigned seed = 40;
  for (const std::size_t size : {std::size_t{0}, std::size_t{700}, mb - 1, mb, mb + 1, 8 * mb, 8 * mb + 1,
                                 9 * mb + 12345, 17 * mb}) {
    const std::string input = sample(size, seed++);
    const auto whole = deflate_raw(input);
    ASSERT_TRUE(whole);
    for (const std::size_t block : {std::size_t{1000}, mb + 333, 10 * mb}) {
      DeflateStream stream;
      for (std::size_t at = 0; at < input.size(); at += block) stream.write(std::string_view(input).substr(at, block));
      const auto streamed = stream.finish();
      ASSERT_TRUE(streamed);
      EXPECT_EQ(streamed->data, whole->data) << size << " in blocks of " << block;
      EXPECT_EQ(streamed->crc, whole->crc);
      EXPECT_EQ(streamed->size, input.size());
    }
  }
}

}  // namespace
}  // namespace tabvell::opc
