#pragma once
// Gzip: one-shot gzip (RFC 1952) compression and bounded decompression over
// zlib. Only gzip is accepted, never zlib or raw deflate, and exactly one
// member with nothing after it. Stateless; any thread.

#include "Logic/Source/Expected.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Platform::Gzip {

// The levels the stores use: fast by default, best when fast is too large.
enum class GzipLevel : int { Fastest = 1, Smallest = 9 };

// Why compression failed; rare (out of memory, input beyond zlib's range).
struct GzipCompressError {
  std::string Message;
};

// Why decompression failed. The decoder's own words are not kept: every
// damaged or incomplete stream is the same `Invalid` to the caller.
enum class GunzipError {
  Invalid,   // Bad header, damaged data, CRC or length mismatch, cut short,
             // empty input, trailing bytes or a second member.
  TooLarge,  // More than the limit would come out; stopped at limit + 1.
};

// Bytes of the inflate buffer that output passes through.
inline constexpr size_t kInflateBufferBytes = 32'768;

// Compresses `bytes` as one gzip member (mtime 0, no file name).
[[nodiscard]] Logic::Expected<std::string, GzipCompressError> GzipCompress(std::string_view bytes,
                                                                           GzipLevel level);

// A stretch of one member's text compressed on its own: raw deflate blocks
// that start afresh and end on a byte boundary, so pieces compressed apart
// (one of them kept from an earlier save) join into one valid member. Only
// the last piece holds the final block.
struct DeflatePiece {
  std::string Blocks;
  uint32_t Crc = 0;     // CRC-32 of the piece's text.
  uint64_t Length = 0;  // Bytes of text.
};
enum class PieceEnd : bool { More = false, Last = true };

[[nodiscard]] Logic::Expected<DeflatePiece, GzipCompressError> DeflatePieceOf(std::string_view bytes,
                                                                              GzipLevel level, PieceEnd end);

// The size JoinGzipMember would return.
size_t JoinedGzipBytes(std::span<const DeflatePiece* const> pieces);

// One gzip member of the pieces' texts in order (mtime 0, no file name): the
// header, the pieces' blocks, the combined CRC and the total length. The
// last piece must end with PieceEnd::Last.
std::string JoinGzipMember(std::span<const DeflatePiece* const> pieces);

// Decompresses one complete gzip member, producing at most `max_output`
// bytes: the inflater stops as soon as one byte more appears, so a small
// file that would expand without bound costs at most the limit in memory.
[[nodiscard]] Logic::Expected<std::string, GunzipError> GunzipLimited(std::string_view gzip,
                                                                      uint64_t max_output);

}  // namespace Platform::Gzip
