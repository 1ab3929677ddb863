#pragma once
// Gzip: one-shot gzip (RFC 1952) compression and bounded decompression over
// zlib. Only gzip is accepted, never zlib or raw deflate, and exactly one
// member with nothing after it. Stateless; any thread.

#include "Logic/Source/Expected.hpp"

#include <cstdint>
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

// Decompresses one complete gzip member, producing at most `max_output`
// bytes: the inflater stops as soon as one byte more appears, so a small
// file that would expand without bound costs at most the limit in memory.
[[nodiscard]] Logic::Expected<std::string, GunzipError> GunzipLimited(std::string_view gzip,
                                                                      uint64_t max_output);

}  // namespace Platform::Gzip
