// Gzip: round trips, levels, and every kind of damaged or oversized stream.

#include "Platform/Source/Gzip.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

using Platform::Gzip::GunzipError;
using Platform::Gzip::GunzipLimited;
using Platform::Gzip::GzipCompress;
using Platform::Gzip::GzipLevel;

std::string Pack(std::string_view text, GzipLevel level = GzipLevel::Fastest) {
  return *GzipCompress(text, level);
}

// A zlib-framed (not gzip) stream of the same text.
std::string ZlibFramed(std::string_view text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(text.data()), text.size());
  out.resize(size);
  return out;
}

TEST(Gzip, RoundTripsAtBothLevels) {
  const std::string text = std::string(100'000, 'a') + "{\"Key\":[1,2,3]}";
  for (const auto level : {GzipLevel::Fastest, GzipLevel::Smallest}) {
    const std::string packed = Pack(text, level);
    EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(*GunzipLimited(packed, text.size()), text);
  }
  EXPECT_EQ(*GunzipLimited(Pack(""), 0), "");
}

TEST(Gzip, OutputIsLimitedToTheByte) {
  const std::string text(70'000, 'z');
  const std::string packed = Pack(text);
  EXPECT_TRUE(GunzipLimited(packed, text.size()));
  EXPECT_EQ(GunzipLimited(packed, text.size() - 1).error(), GunzipError::TooLarge);
}

TEST(Gzip, BombStopsAtTheLimitWithoutExpanding) {
  // 64 MiB of zeros packs into about 64 KiB; it must be refused, not inflated.
  const std::string bomb = Pack(std::string(64u << 20, '\0'), GzipLevel::Smallest);
  EXPECT_LT(bomb.size(), 1u << 20);
  EXPECT_EQ(GunzipLimited(bomb, 1u << 20).error(), GunzipError::TooLarge);
}

TEST(Gzip, DamagedStreamsAreInvalid) {
  const std::string packed = Pack("{\"A\":1,\"B\":\"some text that compresses\"}");
  std::string bad_crc = packed;
  bad_crc[bad_crc.size() - 6] ^= 0x40;
  std::string bad_length = packed;
  bad_length[bad_length.size() - 1] ^= 0x01;
  const struct {
    const char* Name;
    std::string Bytes;
  } rows[] = {
      {"empty", ""},
      {"plain JSON", "{\"Format\":\"Dravel.Sessions\"}"},
      {"zlib framing", ZlibFramed("{}")},
      {"cut in the header", packed.substr(0, 5)},
      {"cut in the data", packed.substr(0, packed.size() / 2)},
      {"cut in the trailer", packed.substr(0, packed.size() - 2)},
      {"crc mismatch", bad_crc},
      {"length mismatch", bad_length},
      {"trailing byte", packed + "x"},
      {"trailing zero padding", packed + std::string(4, '\0')},
      {"second member", packed + Pack("{}")},
  };
  for (const auto& row : rows) {
    auto result = GunzipLimited(row.Bytes, 1 << 20);
    ASSERT_FALSE(result) << row.Name;
    EXPECT_EQ(result.error(), GunzipError::Invalid) << row.Name;
  }
}

}  // namespace
