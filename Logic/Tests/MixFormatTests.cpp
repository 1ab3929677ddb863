// MixFormatTests: every row of the format table, the order of its two
// rejections, the sample readers and the text of an audio failure.

#include "Logic/Source/MixFormat.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace Logic::MixFormat {
namespace {

// Runs CheckMixFormat over tables of accepted and refused formats, then feeds hand-packed frames
// to MixFrame and checks the text AudioErrorText gives. Format builds a header at 48000 samples
// per second whose block alignment follows from the bits and channels, so 16 bits and 2 channels
// give 4 bytes. A case that needs a wrong rate or alignment changes that field afterwards. Bytes
// turns sample values into the raw frame that MixFrame reads through a ReadableFormat.
WaveFormat Format(uint16_t tag, uint16_t channels, uint16_t bits, uint16_t extra = 0, SubFormat sub = SubFormat::None) {
  return WaveFormat{.FormatTag = tag, .Channels = channels, .SamplesPerSecond = 48000, .BitsPerSample = bits,
                    .BlockAlign = static_cast<uint16_t>(bits / 8 * channels), .ExtraSize = extra, .Sub = sub};
}

TEST(MixFormatTests, AcceptedFormatsAndHowTheyAreRead) {
  struct Case {
    WaveFormat Format;
    SampleKind Kind;
  };
  // The extension size of 22 is enough for the sub-format to count, while 21 is one short of it.
  // The last row, with 32 channels, is the upper edge: 33 channels are refused in the next test.
  const Case cases[] = {
      {Format(kFormatIeeeFloat, 2, 32), SampleKind::Float32},
      {Format(kFormatExtensible, 8, 32, 22, SubFormat::IeeeFloat), SampleKind::Float32},
      {Format(kFormatPcm, 2, 16), SampleKind::Integer16},
      {Format(kFormatPcm, 2, 24), SampleKind::Integer24},
      {Format(kFormatPcm, 1, 32), SampleKind::Integer32},
      {Format(kFormatExtensible, 2, 16, 22, SubFormat::Pcm), SampleKind::Integer16},
      {Format(kFormatExtensible, 2, 24, 22, SubFormat::Pcm), SampleKind::Integer24},
      // A short extension carries no sub-format: it reads as integer PCM,
      // even when what follows would name float.
      {Format(kFormatExtensible, 2, 32, 21, SubFormat::IeeeFloat), SampleKind::Integer32},
      {Format(kFormatExtensible, 2, 16, 0), SampleKind::Integer16},
      // What the loopback reports: float at the sink's rate and channels.
      {Format(kFormatIeeeFloat, 32, 32), SampleKind::Float32},
  };
  for (const Case& c : cases) {
    const auto readable = CheckMixFormat(c.Format);
    // The assertion ends the test here, because the lines below dereference the result. The tag
    // and the bit depth tell which row failed.
    ASSERT_TRUE(readable) << c.Format.FormatTag << " " << c.Format.BitsPerSample;
    EXPECT_EQ(readable->Kind, c.Kind);
    EXPECT_EQ(readable->Channels, c.Format.Channels);
    EXPECT_EQ(readable->FrameRate, 48000u);
    // The width of one sample comes from the bit depth, so 24 bits must give 3 bytes and not a
    // padded 4.
    EXPECT_EQ(readable->BytesPerSample, c.Format.BitsPerSample / 8);
  }
}

TEST(MixFormatTests, RejectedFormatsGiveTheirSentence) {
  struct Case {
    WaveFormat Format;
    std::string_view Text;
  };
  WaveFormat rate_zero = Format(kFormatIeeeFloat, 2, 32);
  rate_zero.SamplesPerSecond = 0;
  WaveFormat misaligned = Format(kFormatPcm, 2, 16);
  // A stereo frame of 16-bit samples takes 4 bytes, so 6 contradicts the other fields while each
  // of them stays acceptable by itself.
  misaligned.BlockAlign = 6;
  // The sample-format test comes first: this one is also 40 channels wide.
  WaveFormat other_and_wide = Format(kFormatExtensible, 40, 32, 22, SubFormat::Other);
  // An extensible format whose extension is long enough but names neither PCM nor float gets the
  // sample-format sentence. The other rows get the mix-format sentence: a channel count outside 1
  // to 32, no rate, a wrong alignment, or a bit depth that the sample type does not support.
  const Case cases[] = {
      {Format(kFormatExtensible, 2, 32, 22, SubFormat::Other), kUnsupportedSampleFormat},
      {Format(kFormatExtensible, 2, 32, 30, SubFormat::None), kUnsupportedSampleFormat},
      {other_and_wide, kUnsupportedSampleFormat},
      {Format(kFormatIeeeFloat, 0, 32), kUnsupportedMixFormat},
      {Format(kFormatIeeeFloat, 33, 32), kUnsupportedMixFormat},
      {Format(kFormatIeeeFloat, 40, 32), kUnsupportedMixFormat},
      {rate_zero, kUnsupportedMixFormat},
      {misaligned, kUnsupportedMixFormat},
      {Format(kFormatIeeeFloat, 2, 24), kUnsupportedMixFormat},
      {Format(kFormatIeeeFloat, 2, 64), kUnsupportedMixFormat},
      {Format(kFormatExtensible, 2, 64, 22, SubFormat::IeeeFloat), kUnsupportedMixFormat},
      {Format(kFormatPcm, 2, 8), kUnsupportedMixFormat},
      {Format(kFormatPcm, 2, 40), kUnsupportedMixFormat},
      {Format(kFormatExtensible, 2, 8, 22, SubFormat::Pcm), kUnsupportedMixFormat},
      {Format(2, 2, 16), kUnsupportedMixFormat},  // ADPCM: none of the three tags.
  };
  for (const Case& c : cases) {
    const auto readable = CheckMixFormat(c.Format);
    ASSERT_FALSE(readable) << c.Format.FormatTag << " " << c.Format.Channels << " " << c.Format.BitsPerSample;
    // The whole error is compared, so both the code and the exact sentence are fixed by this test.
    EXPECT_EQ(readable.error(), (AudioError{kFailCode, std::string(c.Text)}));
  }
}

// Packs the values one after another without padding. A width below sizeof(T) drops the high
// bytes: 0x400000 at width 3 becomes 00 00 40. The width must not exceed sizeof(T), or the insert
// would read past raw.
template <class T, size_t N>
std::vector<std::byte> Bytes(const std::array<T, N>& values, size_t width = sizeof(T)) {
  std::vector<std::byte> bytes;
  for (const T& value : values) {
    std::byte raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + width);  // Little-endian host: the low bytes first.
  }
  return bytes;
}

TEST(MixFormatTests, AFrameIsTheMeanOfItsChannels) {
  const ReadableFormat float8{SampleKind::Float32, 8, 48000, 4};
  // The eight samples add up to 1.25. They and their mean are exact in binary floating point,
  // which is why the test can ask for equality instead of a tolerance.
  const auto surround = Bytes(std::array<float, 8>{1.0f, 0.5f, 0.0f, -0.5f, 0.25f, 0.25f, 0.75f, -1.0f});
  EXPECT_EQ(MixFrame(float8, surround.data()), 1.25f / 8.0f);

  const ReadableFormat int16{SampleKind::Integer16, 2, 48000, 2};
  // Full scale is 32768, so 16384 reads as 0.5 and -32768 as -1, and the mean is -0.25.
  const auto pair = Bytes(std::array<int16_t, 2>{16384, -32768});
  EXPECT_EQ(MixFrame(int16, pair.data()), (0.5f - 1.0f) / 2.0f);

  // 24-bit samples are sign-extended: 0x800000 is -1, 0x400000 is 0.5.
  const ReadableFormat int24{SampleKind::Integer24, 2, 48000, 3};
  const auto packed = Bytes(std::array<int32_t, 2>{0x800000, 0x400000}, 3);
  EXPECT_EQ(MixFrame(int24, packed.data()), (-1.0f + 0.5f) / 2.0f);

  const ReadableFormat int32{SampleKind::Integer32, 1, 48000, 4};
  // This is -2^30, and divided by the full scale of 2^31 it gives -0.5.
  const auto one = Bytes(std::array<int32_t, 1>{-1073741824});
  EXPECT_EQ(MixFrame(int32, one.data()), -0.5f);
}

TEST(MixFormatTests, AnAudioFailureIsWrittenWithItsCode) {
  EXPECT_EQ(AudioErrorText({kFailCode, "Connection refused"}), "Connection refused (0x80004005)");
  EXPECT_EQ(AudioErrorText({0x88890004, ""}), "0x88890004");
}

}  // namespace
}  // namespace Logic::MixFormat
