// Gzip: round trips, levels, and every kind of damaged or oversized stream.

#include "Platform/Source/Gzip.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <vector>

namespace {

using Platform::Gzip::GunzipError;
using Platform::Gzip::GunzipLimited;
using Platform::Gzip::GzipCompress;
using Platform::Gzip::GzipLevel;

// Checks gzip in both directions: whole texts packed and read back under an output limit, damaged
// input, and a member joined from pieces that were compressed separately. GunzipLimited is the
// judge throughout, and its two errors are kept apart: TooLarge for output past the limit, Invalid
// for anything that is not exactly one intact gzip member. Pack dereferences its result unchecked,
// so it is only for input that must compress.
std::string Pack(std::string_view text, GzipLevel level = GzipLevel::Fastest) {
  return *GzipCompress(text, level);
}

// A zlib-framed (not gzip) stream of the same text.
std::string ZlibFramed(std::string_view text) {
  // compressBound gives the worst-case size for the buffer; compress then overwrites size with the
  // bytes really written, and the string is cut to that.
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
  // An empty text needs no output bytes, so even a limit of 0 lets it through.
  EXPECT_EQ(*GunzipLimited(Pack(""), 0), "");
}

TEST(Gzip, OutputIsLimitedToTheByte) {
  const std::string text(70'000, 'z');
  const std::string packed = Pack(text);
  // The limit is inclusive: 70,000 bytes pass at 70,000 and fail at 69,999.
  EXPECT_TRUE(GunzipLimited(packed, text.size()));
  EXPECT_EQ(GunzipLimited(packed, text.size() - 1).error(), GunzipError::TooLarge);
}

TEST(Gzip, BombStopsAtTheLimitWithoutExpanding) {
  // 64 MiB of zeros packs into about 64 KiB; it must be refused, not inflated.
  const std::string bomb = Pack(std::string(64u << 20, '\0'), GzipLevel::Smallest);
  // The packed form is smaller than the limit used below, so the refusal must come from the
  // expanded size and not from the input's.
  EXPECT_LT(bomb.size(), 1u << 20);
  EXPECT_EQ(GunzipLimited(bomb, 1u << 20).error(), GunzipError::TooLarge);
}

TEST(Gzip, DamagedStreamsAreInvalid) {
  const std::string packed = Pack("{\"A\":1,\"B\":\"some text that compresses\"}");
  std::string bad_crc = packed;
  // A gzip member ends in eight bytes, four of CRC and then four of length, both little-endian.
  // Six from the end is the third CRC byte; the last byte is the top one of the length.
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
    // The limit of 1 MiB is far above every text here, so TooLarge cannot stand in for Invalid.
    auto result = GunzipLimited(row.Bytes, 1 << 20);
    ASSERT_FALSE(result) << row.Name;
    EXPECT_EQ(result.error(), GunzipError::Invalid) << row.Name;
  }
}

// Text that repeats within and across pieces, so a piece that reached back
// before its own start would show as damage in the joined member.
std::string Repeating(size_t bytes, char salt) {
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) text += std::string("{\"Item\":") + salt + std::to_string(i % 97) + "},";
  // The loop overshoots by part of an item, and this cuts the text to the exact size, so a piece
  // may end in the middle of an item.
  text.resize(bytes);
  return text;
}

TEST(Gzip, PiecesCompressedApartJoinIntoOneMember) {
  using Platform::Gzip::DeflatePiece;
  using Platform::Gzip::PieceEnd;
  // Deflate looks back at most 32 KiB, so pieces of 70,000 and 100,000 bytes go well past its
  // window. Empty pieces must add nothing, and an empty last one must still end the stream.
  const struct {
    const char* Name;
    std::vector<std::string> Texts;
  } rows[] = {
      {"one piece", {Repeating(1'000, 'a')}},
      {"empty middle and empty last", {Repeating(500, 'a'), "", ""}},
      {"pieces past the window", {Repeating(70'000, 'a'), Repeating(100'000, 'a'), Repeating(40'000, 'b')}},
      {"short head, long middle", {"{\"History\":", Repeating(300'000, 'c'), "]}"}},
  };
  for (const auto& row : rows) {
    std::vector<DeflatePiece> pieces;
    std::string whole;
    for (size_t i = 0; i < row.Texts.size(); ++i) {
      // Only the final piece may close the stream: of three texts, 0 and 1 get More and 2 gets
      // Last.
      const PieceEnd end = i + 1 == row.Texts.size() ? PieceEnd::Last : PieceEnd::More;
      pieces.push_back(*Platform::Gzip::DeflatePieceOf(row.Texts[i], GzipLevel::Fastest, end));
      whole += row.Texts[i];
    }
    // The pointers are taken once the vector is complete, because a push_back could move the
    // pieces.
    std::vector<const DeflatePiece*> order;
    for (const DeflatePiece& piece : pieces) order.push_back(&piece);
    const std::string member = Platform::Gzip::JoinGzipMember(order);
    EXPECT_EQ(member.size(), Platform::Gzip::JoinedGzipBytes(order)) << row.Name;
    const auto read = GunzipLimited(member, whole.size());
    ASSERT_TRUE(read) << row.Name;
    EXPECT_EQ(*read, whole) << row.Name;
    // The gzip magic and the deflate method open the member.
    EXPECT_EQ(member.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << row.Name;
  }
}

}  // namespace
