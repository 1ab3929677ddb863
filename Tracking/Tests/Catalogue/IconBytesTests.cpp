// IconBytesTests: the byte checks of icons and their conversion between PNG and WebP.

#include "Platform/Source/IconImages.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Tests/Catalogue/IconSamples.hpp"

#include <gtest/gtest.h>

namespace Tracking::IconKeys {
namespace {

using IconSamples::Png;
using IconSamples::PngHeader;
using IconSamples::Webp;

// Checks icons purely as bytes: ValidateIconBytes must accept them or name the check that failed,
// and ConvertIconToPng must return them in the format its extension argument asks for, which may
// also be WebP. The samples are encoded on the spot by IconSamples, then padded, cut or altered to
// fail one check at a time. Outcome turns a result into one string so that table rows can compare
// successes and failures alike.
std::string Outcome(std::string_view bytes, std::string_view extension) {
  const auto result = ValidateIconBytes(bytes, extension);
  return result ? std::string("ok") : result.error().Message;
}

// A valid PNG padded with bytes after IEND up to `size` (decoders ignore them).
std::string PaddedPng(std::size_t size) {
  std::string png = Png();
  png.resize(size, '\0');
  return png;
}

TEST(IconBytesTest, ChecksSizeSignatureAndImage) {
  std::string long_riff = Webp();
  // Bytes 4 to 7 of a RIFF file hold its size, lowest byte first. The header now claims one byte
  // more than there is, which counts as a wrong type, not as a broken image.
  long_riff[4] = static_cast<char>(static_cast<unsigned char>(long_riff[4]) + 1);
  std::string broken_png = Png();
  // The first half keeps the PNG signature, so the type check passes and the image check has to
  // catch the damage.
  broken_png.resize(broken_png.size() / 2);
  // The PngHeader rows have a valid signature and so reach the image check. The 12-byte RIFF row
  // does too: its size field says 4, which is just the word WEBP, and no image follows. Its length
  // is passed explicitly because the text contains zero bytes.
  const struct {
    std::string Bytes;
    std::string_view Extension;
    std::string_view Outcome;
  } cases[] = {
      {PaddedPng(kMaxIconBytes), "png", "ok"},
      {PaddedPng(kMaxIconBytes + 1), "png", "Icon exceeds its byte limit."},
      {Png(), "png", "ok"},
      {Webp(), "webp", "ok"},
      {long_riff, "webp", "Icon contents do not match its type."},
      {Png(), "webp", "Icon contents do not match its type."},
      {Webp(), "png", "Icon contents do not match its type."},
      {Png(), "gif", "Icon contents do not match its type."},
      {"\x89PNG\r\n\x1a", "png", "Icon contents do not match its type."},
      {"", "webp", "Icon contents do not match its type."},
      {broken_png, "png", "Invalid or oversized icon image."},
      {PngHeader(4'096, 4'096), "png", "Invalid or oversized icon image."},
      {PngHeader(8'193, 1), "png", "Invalid or oversized icon image."},
      {std::string("RIFF\x04\x00\x00\x00WEBP", 12), "webp", "Invalid or oversized icon image."},
  };
  for (const auto& test : cases) EXPECT_EQ(Outcome(test.Bytes, test.Extension), test.Outcome) << test.Outcome;
}

TEST(IconBytesTest, KeepsBytesAlreadyInTheWantedFormat) {
  const std::string png = Png();
  // Equal bytes, not just equal pixels: an icon already in the wanted format is handed back
  // without being encoded again.
  EXPECT_EQ(ConvertIconToPng(png, "png").value(), png);
  const std::string webp = Webp();
  EXPECT_EQ(ConvertIconToPng(webp, "webp").value(), webp);
}

TEST(IconBytesTest, ConvertsBothWaysKeepingThePixels) {
  // Unequal sides would expose swapped width and height. Pixels can be compared exactly because
  // PNG and the WebP sample are both lossless.
  const auto png = ConvertIconToPng(Webp(5, 3), "png");
  ASSERT_TRUE(png);
  EXPECT_TRUE(ValidateIconBytes(*png, "png"));
  EXPECT_EQ(Platform::IconImages::DecodePng(*png)->Pixels, IconSamples::Pattern(5, 3).Pixels);
  const auto webp = ConvertIconToPng(Png(5, 3), "webp");
  ASSERT_TRUE(webp);
  EXPECT_TRUE(ValidateIconBytes(*webp, "webp"));
  EXPECT_EQ(Platform::IconImages::DecodeWebp(*webp)->Pixels, IconSamples::Pattern(5, 3).Pixels);
}

TEST(IconBytesTest, RefusesUnknownFormatsAndBadInput) {
  EXPECT_EQ(ConvertIconToPng(Png(), "gif").error().Message, "Invalid icon format.");
  EXPECT_EQ(ConvertIconToPng("not an image", "png").error().Message, "Icon contents do not match its type.");
  EXPECT_EQ(ConvertIconToPng(PngHeader(8'193, 1), "webp").error().Message, "Invalid or oversized icon image.");
  EXPECT_EQ(ConvertIconToPng(Png(), "gif").error().Code, "MarketData");
}

TEST(IconBytesTest, DecodingStaysWithinTheMemoryBound) {
  // The claimed sizes need 67,108,864 and 33,547,264 bytes for pixels alone, the second just under
  // 32 MiB. Whether decoding succeeds is ignored here, since the bound must hold for refused
  // images too.
  for (const std::string& bytes : {PngHeader(4'096, 4'096), PngHeader(2'896, 2'896), Png(2'048, 2'048)}) {
    Platform::IconImages::DecodeStats stats;
    (void)Platform::IconImages::DecodePng(bytes, &stats);
    EXPECT_LE(stats.PeakBytes, Platform::IconImages::kMaxIconMemory);
  }
  Platform::IconImages::DecodeStats stats;
  ASSERT_TRUE(Platform::IconImages::DecodePng(Png(2'048, 2'048), &stats));
  // The pixels take 16,777,216 bytes, so a higher peak proves they are counted and the bound above
  // is not met by leaving them out.
  EXPECT_GT(stats.PeakBytes, 2'048u * 2'048u * 4u);  // The pixels count.
}

}  // namespace
}  // namespace Tracking::IconKeys
