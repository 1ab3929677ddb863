// Gzip: zlib's deflate and inflate with windowBits 15 + 16 (gzip framing only).

#include "Platform/Source/Gzip.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <zlib.h>

namespace Platform::Gzip {
namespace {

constexpr int kGzipWindowBits = 15 + 16;  // 32 KiB window, gzip header and trailer.
constexpr int kRawWindowBits = -15;       // 32 KiB window, no framing: a piece of a member.
constexpr int kMemoryLevel = 8;           // zlib's default.
// The member header of joined pieces: deflate, no flags, no time, no extra
// flags, system 3 (Unix).
constexpr std::array<char, 10> kGzipHeader{'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};

// Frees a z_stream however the function leaves.
struct DeflateGuard {
  z_stream* stream;
  ~DeflateGuard() { deflateEnd(stream); }
};
struct InflateGuard {
  z_stream* stream;
  ~InflateGuard() { inflateEnd(stream); }
};

// One deflate run over all of `bytes`, ended with `flush` (Z_FINISH for a
// complete stream, Z_FULL_FLUSH for a piece that more blocks will follow).
Logic::Expected<std::string, GzipCompressError> Deflate(std::string_view bytes, GzipLevel level, int window_bits,
                                                        int flush) {
  if (bytes.size() > std::numeric_limits<uInt>::max()) {
    return Logic::Unexpected(GzipCompressError{"input too large for one deflate call"});
  }
  z_stream stream{};
  if (deflateInit2(&stream, static_cast<int>(level), Z_DEFLATED, window_bits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return Logic::Unexpected(GzipCompressError{"deflate initialisation failed"});
  }
  const DeflateGuard guard{&stream};
  std::string out;
  // deflateBound covers the whole stream; a flush marker adds at most 6 bytes.
  out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 6);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, flush);
  const bool done = flush == Z_FINISH ? status == Z_STREAM_END : status == Z_OK && stream.avail_in == 0;
  if (!done) return Logic::Unexpected(GzipCompressError{stream.msg != nullptr ? stream.msg : "deflate failed"});
  out.resize(stream.total_out);
  return out;
}

void AppendLittleEndian32(std::string& out, uint64_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

Logic::Expected<std::string, GzipCompressError> GzipCompress(std::string_view bytes,
                                                             GzipLevel level) {
  return Deflate(bytes, level, kGzipWindowBits, Z_FINISH);
}

Logic::Expected<DeflatePiece, GzipCompressError> DeflatePieceOf(std::string_view bytes, GzipLevel level,
                                                                PieceEnd end) {
  DeflatePiece piece;
  piece.Blocks = TRY(Deflate(bytes, level, kRawWindowBits, end == PieceEnd::Last ? Z_FINISH : Z_FULL_FLUSH));
  piece.Crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  piece.Length = bytes.size();
  return piece;
}

size_t JoinedGzipBytes(std::span<const DeflatePiece* const> pieces) {
  size_t total = kGzipHeader.size() + 8;
  for (const DeflatePiece* piece : pieces) total += piece->Blocks.size();
  return total;
}

std::string JoinGzipMember(std::span<const DeflatePiece* const> pieces) {
  std::string out;
  out.reserve(JoinedGzipBytes(pieces));
  out.append(kGzipHeader.data(), kGzipHeader.size());
  uLong crc = crc32(0, nullptr, 0);
  uint64_t length = 0;
  for (const DeflatePiece* piece : pieces) {
    out += piece->Blocks;
    crc = crc32_combine(crc, piece->Crc, static_cast<z_off_t>(piece->Length));
    length += piece->Length;
  }
  AppendLittleEndian32(out, crc);
  AppendLittleEndian32(out, length);  // ISIZE: the length modulo 2^32.
  return out;
}

Logic::Expected<std::string, GunzipError> GunzipLimited(std::string_view gzip, uint64_t max_output) {
  if (gzip.empty() || gzip.size() > std::numeric_limits<uInt>::max()) {
    return Logic::Unexpected(GunzipError::Invalid);
  }
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return Logic::Unexpected(GunzipError::Invalid);
  const InflateGuard guard{&stream};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  stream.avail_in = static_cast<uInt>(gzip.size());

  std::string out;
  // The trailer's length field is only a hint (it is checked by zlib later);
  // capped by the limit it never reserves more than the caller allows.
  if (gzip.size() >= 18) {
    const auto* tail = reinterpret_cast<const unsigned char*>(gzip.data() + gzip.size() - 4);
    const uint64_t hint = tail[0] | (tail[1] << 8) | (tail[2] << 16) | (uint64_t{tail[3]} << 24);
    out.reserve(static_cast<size_t>(std::min(hint, max_output)));
  }
  char buffer[kInflateBufferBytes];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) return Logic::Unexpected(GunzipError::Invalid);
    const size_t produced = sizeof buffer - stream.avail_out;
    if (out.size() + produced > max_output) return Logic::Unexpected(GunzipError::TooLarge);
    out.append(buffer, produced);
    if (status == Z_STREAM_END) {
      // Anything after the first member (padding, a second member) is refused.
      if (stream.avail_in != 0) return Logic::Unexpected(GunzipError::Invalid);
      return out;
    }
    // No progress with input left over means a stream cut short.
    if (produced == 0 && stream.avail_in == 0) return Logic::Unexpected(GunzipError::Invalid);
  }
}

}  // namespace Platform::Gzip
