// PageArtTests: the artwork canvas (coverage, blending, PNG that libpng reads
// back) and the sound cue (MP3 frames, the same bytes every time).

#include "Tools/Source/ArtCanvas.hpp"
#include "Tools/Source/ArtGif.hpp"
#include "Tools/Source/PingTone.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include <vector>

namespace {

using namespace Tools::ArtCanvas;

// The RGBA pixels of a PNG file, read back with libpng.
std::vector<uint8_t> ReadPng(const std::string& bytes, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

TEST(ArtCanvas, FillsCoverBlendAndReadBackFromThePng) {
  Canvas canvas(8, 4);
  canvas.Fill(Rect(0, 0, 4, 4), Solid({255, 0, 0}));
  canvas.Fill(Rect(2, 0, 2, 4), Solid({0, 0, 255, 128}));  // Half over the red.
  canvas.Fill(Rect(4, 0, 0.5, 4), Solid({0, 255, 0}));      // Half a pixel wide.
  canvas.Fill(Cut(Rect(5, 0, 3, 4), Rect(6, 1, 1, 2)), Solid({255, 255, 255}));
  int width = 0;
  int height = 0;
  const auto pixels = ReadPng(canvas.Png(), width, height);
  ASSERT_EQ(pixels.size(), 8u * 4 * 4);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 4);
  const auto at = [&](int x, int y) {
    const uint8_t* p = &pixels[(y * 8 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(at(3, 2), (std::vector<int>{127, 0, 128, 255}));
  EXPECT_EQ(at(4, 1), (std::vector<int>{0, 255, 0, 128}));
  EXPECT_EQ(at(6, 1), (std::vector<int>{0, 0, 0, 0}));  // The hole.
  EXPECT_EQ(at(7, 3), (std::vector<int>{255, 255, 255, 255}));
}

TEST(ArtCanvas, GradientsRunFromStartToEndAndTheSameDrawingGivesTheSameBytes) {
  const auto draw = [] {
    Canvas canvas(11, 1);
    canvas.Fill(Rect(0, 0, 11, 1), Gradient({0, 0, 0}, {0.5, 0}, {200, 100, 0}, {10.5, 0}));
    canvas.Fill(Rotate(Star({5.5, 0.5}, 4, 2, 5), {5.5, 0.5}, 30), Solid({1, 2, 3, 4}));
    return canvas.Png();
  };
  const std::string png = draw();
  EXPECT_EQ(png, draw());
  int width = 0;
  int height = 0;
  Canvas plain(11, 1);
  plain.Fill(Rect(0, 0, 11, 1), Gradient({0, 0, 0}, {0.5, 0}, {200, 100, 0}, {10.5, 0}));
  const auto pixels = ReadPng(plain.Png(), width, height);
  ASSERT_EQ(pixels.size(), 44u);
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[5 * 4], 100);
  EXPECT_EQ(pixels[5 * 4 + 1], 50);
  EXPECT_EQ(pixels[10 * 4], 200);
}

struct GifReading {
  const std::string* Bytes;
  size_t At = 0;
};

int ReadGifBytes(GifFileType* gif, GifByteType* into, int length) {
  auto* reading = static_cast<GifReading*>(gif->UserData);
  const size_t count = std::min<size_t>(static_cast<size_t>(length), reading->Bytes->size() - reading->At);
  std::memcpy(into, reading->Bytes->data() + reading->At, count);
  reading->At += count;
  return static_cast<int>(count);
}

TEST(ArtGif, FramesReadBackWithTransparencyAndTheSameBytesEveryTime) {
  const auto draw = [](int frame) {
    Canvas canvas(6, 3);
    canvas.Fill(Rect(0, 0, 3, 2), Solid({255, 0, 0}));
    canvas.Fill(Rect(3, 0, 3, 2), Solid({0, static_cast<uint8_t>(80 * frame), 255}));
    canvas.Fill(Rect(0, 2, 6, 1), Solid({0, 0, 0, 40}));  // Mostly see-through: transparent.
    return canvas;
  };
  const std::vector<Canvas> frames{draw(0), draw(1), draw(2)};
  const std::string gif = Tools::ArtGif::AnimatedGif(frames, 12);
  EXPECT_EQ(gif, Tools::ArtGif::AnimatedGif(frames, 12));
  ASSERT_TRUE(gif.starts_with("GIF89a"));
  GifReading reading{&gif};
  int error = 0;
  GifFileType* file = DGifOpen(&reading, ReadGifBytes, &error);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(DGifSlurp(file), GIF_OK);
  EXPECT_EQ(file->SWidth, 6);
  EXPECT_EQ(file->SHeight, 3);
  ASSERT_EQ(file->ImageCount, 3);
  for (int frame = 0; frame < 3; ++frame) {
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(file, frame, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 12);
    const SavedImage& image = file->SavedImages[frame];
    const auto colour = [&](int x, int y) {
      const int index = image.RasterBits[y * 6 + x];
      if (index == control.TransparentColor) return std::vector<int>{-1};
      const GifColorType c = file->SColorMap->Colors[index];
      return std::vector<int>{c.Red, c.Green, c.Blue};
    };
    EXPECT_EQ(colour(0, 0), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(colour(5, 1), (std::vector<int>{0, 80 * frame, 255}));
    EXPECT_EQ(colour(2, 2), (std::vector<int>{-1}));
  }
  DGifCloseFile(file, &error);
  EXPECT_TRUE(Tools::ArtGif::AnimatedGif({}, 10).empty());
}

TEST(PingTone, IsConstantRateMonoMp3WithoutTagsAndTheSameEveryTime) {
  const std::string mp3 = Tools::PingTone::PingMp3();
  ASSERT_GT(mp3.size(), 1000u);
  EXPECT_EQ(mp3, Tools::PingTone::PingMp3());
  // Every frame: sync, MPEG-1 layer III, 96 kbit/s at 44.1 kHz, mono; 313 or 314 bytes.
  size_t at = 0;
  int frames = 0;
  while (at + 4 <= mp3.size()) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(mp3[at + i]); };
    ASSERT_EQ(byte(0), 0xFF) << at;
    ASSERT_EQ(byte(1) & 0xFE, 0xFA) << at;
    ASSERT_EQ(byte(2) & 0xF0, 0x70) << at;  // 96 kbit/s.
    ASSERT_EQ(byte(3) & 0xC0, 0xC0) << at;  // Mono.
    at += 144 * 96000 / 44100 + ((byte(2) >> 1) & 1);
    ++frames;
  }
  EXPECT_EQ(at, mp3.size());
  // 0.45 s of 1,152-sample frames, with the encoder's delay and padding.
  EXPECT_GE(frames, 18);
  EXPECT_LE(frames, 21);
}

}  // namespace
