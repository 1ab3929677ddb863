// ArtGif: palette building and giflib's encoder.

#include "Tools/Source/ArtGif.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace Tools::ArtGif {

namespace {

// Encodes equally sized canvases as one GIF in memory. BuildPalette first goes through all frames
// to settle the palette and its precision; the frames are then written line by line, each opaque
// pixel looked up through Coarse at that same precision. giflib hands its output to Append, which
// collects it in a string. The calls follow the order of the file format, and `ok` skips the
// remaining writes after a failure.
constexpr int kTransparent = 0;
constexpr int kMaxColours = 255;  // Index 0 is transparency.

struct Rgb {
  uint8_t R, G, B;
  bool operator<(const Rgb& other) const { return std::tie(R, G, B) < std::tie(other.R, other.G, other.B); }
};

// Keeps the top `bits` of each channel, rounding to the middle of the cell.
Rgb Coarse(const uint8_t* pixel, int bits) {
  // With 5 bits, 203 becomes 200 | 4 = 204. At 8 bits the cell is a single value, and the shift by
  // drop - 1 would be negative.
  const int drop = 8 - bits;
  const auto channel = [&](uint8_t value) {
    if (drop == 0) return value;
    return static_cast<uint8_t>(((value >> drop) << drop) | (1 << (drop - 1)));
  };
  return {channel(pixel[0]), channel(pixel[1]), channel(pixel[2])};
}

// The palette of every opaque pixel at the finest precision that fits.
std::pair<std::map<Rgb, int>, int> BuildPalette(const std::vector<ArtCanvas::Canvas>& frames) {
  // Each round merges more colours; at 2 bits at most 4 * 4 * 4 = 64 remain, so a palette that
  // fits is found by then.
  for (int bits = 8; bits > 1; --bits) {
    std::map<Rgb, int> palette;
    for (const auto& frame : frames)
      for (size_t i = 0; i + 3 < frame.Pixels().size(); i += 4)
        if (frame.Pixels()[i + 3] >= 128) palette.emplace(Coarse(&frame.Pixels()[i], bits), 0);
    if (palette.size() <= kMaxColours) {
      int index = 1;
      for (auto& entry : palette) entry.second = index++;
      return {palette, bits};
    }
  }
  return {{}, 1};
}

int Append(GifFileType* gif, const GifByteType* bytes, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  return length;
}

}  // namespace

std::string AnimatedGif(const std::vector<ArtCanvas::Canvas>& frames, int delay_centiseconds) {
  if (frames.empty()) return {};
  const int width = frames[0].Width();
  const int height = frames[0].Height();
  const auto [palette, bits] = BuildPalette(frames);
  // giflib takes colour maps only in sizes that are powers of two; entries without a colour stay
  // black.
  std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
  for (const auto& [rgb, index] : palette) colours[static_cast<size_t>(index)] = GifColorType{rgb.R, rgb.G, rgb.B};
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(256, colours.data()),
                                                                 GifFreeMapObject);
  std::string bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, Append, &error);
  if (gif == nullptr || map == nullptr) return {};
  // Must come before the screen descriptor, which writes the version: the extensions below need
  // GIF89a.
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map.get()) == GIF_OK;
  // NETSCAPE2.0, loop count 0: forever.
  const GifByteType loop[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;
  std::vector<GifPixelType> row(static_cast<size_t>(width));
  for (const auto& frame : frames) {
    if (!ok || frame.Width() != width || frame.Height() != height) {
      ok = false;
      break;
    }
    // Clears each frame before the next, or it would show through the next one's transparent
    // pixels.
    GraphicsControlBlock control{DISPOSE_BACKGROUND, false, delay_centiseconds, kTransparent};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* pixel = &frame.Pixels()[static_cast<size_t>((y * width + x) * 4)];
        // at() finds the colour because BuildPalette saw this pixel with the same threshold and
        // bits.
        row[static_cast<size_t>(x)] =
            pixel[3] < 128 ? kTransparent : static_cast<GifPixelType>(palette.at(Coarse(pixel, bits)));
      }
      ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
    }
  }
  // Runs after a failure too, as it frees gif. It also writes the file's trailer, so bytes is
  // complete only afterwards.
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  return ok ? bytes : std::string();
}

}  // namespace Tools::ArtGif
