#pragma once
// IconImages: decoding and encoding of icon images (PNG through libpng,
// WebP through libwebp) to and from 8-bit RGBA, with the limits checked
// before any pixel is decoded: at most 8,192 pixels a side and 32 MiB in
// all, the pixel buffer counted first and libpng's own working memory
// allowed only the rest. Stateless; any thread (blocking work: callers run
// it on the blocking pool).
//
//   const auto image = DecodePng(bytes);   // nothing: undecodable or over a limit
//   if (image) auto webp = EncodeLosslessWebp(*image);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::IconImages {

inline constexpr std::uint32_t kMaxIconSide = 8'192;
inline constexpr std::uint64_t kMaxIconMemory = 33'554'432;  // Pixels plus the decoder's own memory.

// Rows of Width × 4 bytes, red, green, blue, alpha, top to bottom.
struct RgbaImage {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::string Pixels;
};

// The most memory one decode held at once (pixels included); for the tests
// that prove the bound.
struct DecodeStats {
  std::uint64_t PeakBytes = 0;
};

std::optional<RgbaImage> DecodePng(std::string_view bytes, DecodeStats* stats = nullptr);
std::optional<RgbaImage> DecodeWebp(std::string_view bytes);

std::optional<std::string> EncodePng(const RgbaImage& image);
std::optional<std::string> EncodeLosslessWebp(const RgbaImage& image);

}  // namespace Platform::IconImages
