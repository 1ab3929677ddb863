#pragma once
// IconSamples: small PNG and WebP icons made in the test, and PNG headers
// that claim any size, for the icon checks. Test code only.

#include "Platform/Source/IconImages.hpp"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Tracking::IconSamples {

inline Platform::IconImages::RgbaImage Pattern(std::uint32_t width, std::uint32_t height) {
  Platform::IconImages::RgbaImage image{width, height, std::string(std::size_t{width} * height * 4, '\0')};
  for (std::size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels[i] = static_cast<char>((i * 7) % 251);
  return image;
}

inline std::string Png(std::uint32_t width = 8, std::uint32_t height = 8) {
  return *Platform::IconImages::EncodePng(Pattern(width, height));
}

inline std::string Webp(std::uint32_t width = 8, std::uint32_t height = 8) {
  return *Platform::IconImages::EncodeLosslessWebp(Pattern(width, height));
}

inline void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// A PNG signature and one IHDR chunk (8-bit RGBA) claiming the size, then an
// empty IDAT: the decoder sees the size before any row.
inline std::string PngHeader(std::uint32_t width, std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  const auto chunk = [&out](std::string_view type, std::string_view data) {
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    out += body;
    PutBigEndian(out, static_cast<std::uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string ihdr;
  PutBigEndian(ihdr, width);
  PutBigEndian(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  chunk("IHDR", ihdr);
  chunk("IDAT", "");
  chunk("IEND", "");
  return out;
}

}  // namespace Tracking::IconSamples
