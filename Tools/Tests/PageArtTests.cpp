// PageArtTests: the artwork canvas (coverage, blending, PNG that libpng reads
// back), the sound cue (MP3 frames, the same bytes every time) and the
// companion's art (every GIF frame on its foot anchor, the effect sheets).

#include "Tools/Source/ArtCanvas.hpp"
#include "Tools/Source/ArtGif.hpp"
#include "Tools/Source/CompanionArt.hpp"
#include "Tools/Source/PingTone.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

using namespace Tools::ArtCanvas;

// The RGBA pixels of a PNG file, read back with libpng.
std::vector<uint8_t> ReadPng(const std::string& bytes, int& width, int& height) {
  // On any failure the result is empty and width and height keep the caller's values, so callers
  // start them at 0 and check the pixel count before indexing. libpng needs the struct zeroed and
  // its version set before the read begins.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  // The format has to be chosen before PNG_IMAGE_SIZE, which works out the buffer from it: RGBA
  // takes 4 bytes a pixel, so an 8 by 4 image needs 128.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, so pixel (x, y) starts at byte (y * width + x) *
  // 4.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return pixels;
}

TEST(ArtCanvas, FillsCoverBlendAndReadBackFromThePng) {
  Canvas canvas(8, 4);
  canvas.Fill(Rect(0, 0, 4, 4), Solid({255, 0, 0}));
  // With alpha 128 the red keeps 127/255 of its strength and the blue adds 128, which gives the
  // 127, 0, 128 expected at (3, 2); the result stays opaque.
  canvas.Fill(Rect(2, 0, 2, 4), Solid({0, 0, 255, 128}));  // Half over the red.
  // Covering half of column 4 gives alpha 127.5, rounded to 128. The colour reads back as full
  // green because PNG stores it without multiplying by alpha.
  canvas.Fill(Rect(4, 0, 0.5, 4), Solid({0, 255, 0}));      // Half a pixel wide.
  // The cut removes column 6 in rows 1 and 2. No other fill reaches those pixels, so they must
  // still be fully transparent.
  canvas.Fill(Cut(Rect(5, 0, 3, 4), Rect(6, 1, 1, 2)), Solid({255, 255, 255}));
  int width = 0;
  int height = 0;
  const auto pixels = ReadPng(canvas.Png(), width, height);
  // This has to stop the test on a failed read, since the lookup below indexes without a bounds
  // check.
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
    // The ends sit on the centres of the first and last pixels, so those get the exact end
    // colours. Column 5 has its centre at 5.5, halfway along, hence 100 and 50.
    canvas.Fill(Rect(0, 0, 11, 1), Gradient({0, 0, 0}, {0.5, 0}, {200, 100, 0}, {10.5, 0}));
    // The turned star brings sloping edges and partial coverage into the byte comparison. The
    // plain canvas below leaves it out, because it would tint the pixels whose gradient values are
    // checked.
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

// A read cursor that giflib hands back through UserData. It only points at the string, which must
// outlive the open file.
struct GifReading {
  const std::string* Bytes;
  size_t At = 0;
};

int ReadGifBytes(GifFileType* gif, GifByteType* into, int length) {
  auto* reading = static_cast<GifReading*>(gif->UserData);
  // At never passes the end, so the subtraction can't wrap. Near the end the count is shorter than
  // asked, and giflib takes that as a failed read.
  const size_t count = std::min<size_t>(static_cast<size_t>(length), reading->Bytes->size() - reading->At);
  std::memcpy(into, reading->Bytes->data() + reading->At, count);
  reading->At += count;
  return static_cast<int>(count);
}

TEST(ArtGif, FramesReadBackWithTransparencyAndTheSameBytesEveryTime) {
  const auto draw = [](int frame) {
    Canvas canvas(6, 3);
    canvas.Fill(Rect(0, 0, 3, 2), Solid({255, 0, 0}));
    // Green is 0, 80 or 160 by frame, so a frame that is repeated or out of order shows up in the
    // colour check.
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
  // Slurping fills ImageCount and SavedImages, so nothing below may run unless it succeeds.
  ASSERT_EQ(DGifSlurp(file), GIF_OK);
  EXPECT_EQ(file->SWidth, 6);
  EXPECT_EQ(file->SHeight, 3);
  ASSERT_EQ(file->ImageCount, 3);
  for (int frame = 0; frame < 3; ++frame) {
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(file, frame, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 12);
    const SavedImage& image = file->SavedImages[frame];
    // The lookup relies on every frame covering the whole 6 by 3 canvas and sharing the file's
    // global palette. A transparent pixel gives the single value -1, which can't equal a
    // three-part colour.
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
  // Closing frees the saved images and the palette, so it comes after the last lookup.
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
    // The mask drops the lowest bit, which only says whether a checksum follows the header, so
    // 0xFA and 0xFB both pass.
    ASSERT_EQ(byte(1) & 0xFE, 0xFA) << at;
    ASSERT_EQ(byte(2) & 0xF0, 0x70) << at;  // 96 kbit/s.
    ASSERT_EQ(byte(3) & 0xC0, 0xC0) << at;  // Mono.
    // Integer division gives 13,824,000 / 44,100 = 313, and the header's padding bit adds one byte
    // when set. A wrong length would make the next sync check fail.
    at += 144 * 96000 / 44100 + ((byte(2) >> 1) & 1);
    ++frames;
  }
  // Stray bytes too few for a header would leave the position short of the end, and a cut-off last
  // frame would carry it past.
  EXPECT_EQ(at, mp3.size());
  // 0.45 s of 1,152-sample frames, with the encoder's delay and padding.
  EXPECT_GE(frames, 18);
  // 0.45 s is 19,845 samples, or 17.2 frames, so at least 18 are needed; the upper bound leaves
  // room for three more.
  EXPECT_LE(frames, 21);
}

// One GIF as giflib reads it back: the canvas, each frame's palette indices
// and its transparent index, and whether it loops.
struct ReadGif {
  // Frames and Transparent run in parallel, one entry per image. A file that can't be decoded
  // leaves the defaults, which the size checks then catch.
  int Width = 0;
  int Height = 0;
  std::vector<std::vector<uint8_t>> Frames;
  std::vector<int> Transparent;
  bool Loops = false;
};

ReadGif DecodeGif(const std::string& bytes) {
  struct Source {
    const std::string* Bytes;
    size_t At = 0;
  } source{&bytes};
  const auto input = [](GifFileType* gif, GifByteType* out, int length) -> int {
    auto* from = static_cast<Source*>(gif->UserData);
    const size_t count = std::min(static_cast<size_t>(length), from->Bytes->size() - from->At);
    std::memcpy(out, from->Bytes->data() + from->At, count);
    from->At += count;
    return static_cast<int>(count);
  };
  int error = 0;
  GifFileType* gif = DGifOpen(&source, input, &error);
  ReadGif read;
  if (gif == nullptr) return read;
  if (DGifSlurp(gif) == GIF_OK) {
    read.Width = gif->SWidth;
    read.Height = gif->SHeight;
    for (int i = 0; i < gif->ImageCount; ++i) {
      const SavedImage& image = gif->SavedImages[i];
      const size_t size = static_cast<size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
      // The indices are copied because closing the file frees giflib's own raster.
      read.Frames.emplace_back(image.RasterBits, image.RasterBits + size);
      GraphicsControlBlock control{};
      DGifSavedExtensionToGCB(gif, i, &control);
      read.Transparent.push_back(control.TransparentColor);
      // giflib attaches the blocks that precede an image to that image, so the loop marker turns
      // up among a frame's extensions. The length is tested first to keep the comparison inside
      // the block.
      for (int e = 0; e < image.ExtensionBlockCount; ++e) {
        const ExtensionBlock& block = image.ExtensionBlocks[e];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0)
          read.Loops = true;
      }
    }
  }
  DGifCloseFile(gif, &error);
  return read;
}

// The companion's files by name, drawn once for all the tests.
const std::map<std::string, std::string>& CompanionFiles() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> drawn;
    for (const auto& file : Tools::CompanionArt::CompanionFiles()) drawn[file.Name] = file.Bytes;
    return drawn;
  }();
  return files;
}

TEST(CompanionArt, EveryPoseFrameStandsOnItsFootAnchor) {
  // A copy, because operator[] on a map needs a non-const one.
  std::map<std::string, std::string> files = CompanionFiles();
  const struct {
    const char* Name;
    int Size;
    int FootX;
    int FootY;
  } poses[] = {{"Walk", 282, 141, 246}, {"LookAround", 282, 141, 257}, {"Pickup", 200, 100, 176},
               {"Dance", 282, 141, 256}, {"RareDance", 282, 141, 240}};
  for (const auto& pose : poses) {
    const std::string name = std::string("Assets/Gifs/Pebblit/") + pose.Name + ".gif";
    ASSERT_TRUE(files.contains(name)) << name;
    const ReadGif gif = DecodeGif(files[name]);
    EXPECT_EQ(gif.Width, pose.Size) << name;
    EXPECT_EQ(gif.Height, pose.Size) << name;
    EXPECT_TRUE(gif.Loops) << name;
    ASSERT_GE(gif.Frames.size(), 2u) << name;
    for (size_t f = 0; f < gif.Frames.size(); ++f) {
      const auto& frame = gif.Frames[f];
      // The scan below indexes by the full canvas, so a frame stored as a smaller rectangle must
      // stop the test here.
      ASSERT_EQ(frame.size(), static_cast<size_t>(pose.Size) * pose.Size);
      int lowest = -1;
      int left = pose.Size;
      int right = -1;
      // Scans upwards and stops after the first row with an opaque pixel, but finishes that row so
      // left and right span the whole contact line. An empty frame leaves lowest at -1 and fails
      // the foot check.
      for (int y = pose.Size - 1; y >= 0 && lowest < 0; --y) {
        for (int x = 0; x < pose.Size; ++x) {
          if (frame[static_cast<size_t>(y) * pose.Size + x] == gif.Transparent[f]) continue;
          lowest = y;
          left = std::min(left, x);
          right = std::max(right, x);
        }
      }
      // The lowest opaque row ends at the foot line (row FootY - 1 covers FootY - 1 .. FootY).
      EXPECT_NEAR(lowest + 1, pose.FootY, 2) << name << " frame " << f;
      // The 1 accounts for the right pixel's own width: opaque columns 131 to 150 cover 131 to
      // 151, centred on 141.
      EXPECT_NEAR((left + right + 1) / 2.0, pose.FootX, 2) << name << " frame " << f;
    }
  }
}

TEST(CompanionArt, TheEffectSheetsAreStripsOfSquareFrames) {
  std::map<std::string, std::string> files = CompanionFiles();
  for (const auto& [name, frames] : {std::pair{"Assets/images/Companion/MergeTwinkle.png", 6},
                                     std::pair{"Assets/images/Companion/PickupFlash.png", 4}}) {
    int width = 0;
    int height = 0;
    // A missing name makes operator[] insert an empty string, which ReadPng can't read, so absent
    // files fail here too.
    ASSERT_FALSE(ReadPng(files[name], width, height).empty()) << name;
    EXPECT_GT(height, 0);
    // Square frames side by side: a six-frame sheet 64 pixels high would have to be 384 wide.
    EXPECT_EQ(width, frames * height) << name;
  }
}

}  // namespace
