// MixFormat: the format table and the sample readers.

#include "Logic/Source/MixFormat.hpp"

#include <cstdio>
#include <cstring>

namespace Logic::MixFormat {

namespace {

// Turns a described stream format into a ReadableFormat and then reads frames through it.
// CheckMixFormat has to come first: it settles the sample kind, channel count and byte width, and
// MixFrame relies on those values without checking them again. Both kinds of refusal carry
// kFailCode and differ only in their text.
Unexpected<AudioError> Unsupported(std::string_view text) {
  return Unexpected(AudioError{kFailCode, std::string(text)});
}

// Assembles the value by shifts, so the result does not depend on the host's byte order: bytes 34
// 12 give 0x1234. A count above 4 would shift past the 32-bit width.
uint32_t LittleEndian(const std::byte* bytes, unsigned count) {
  uint32_t value = 0;
  for (unsigned i = 0; i < count; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}

float ReadSample(SampleKind kind, const std::byte* bytes) {
  switch (kind) {
    case SampleKind::Float32: {
      const uint32_t bits = LittleEndian(bytes, 4);
      float value;
      // Copies the bit pattern instead of converting the number, so 0x3F800000 becomes 1.0.
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case SampleKind::Integer16:
      // The cast to int16_t restores the sign before scaling: 0x8000 becomes -32768 and then -1.0,
      // while 0x7FFF stays just below 1.0.
      return static_cast<float>(static_cast<int16_t>(LittleEndian(bytes, 2))) * 0x1p-15f;
    case SampleKind::Integer24: {
      // Sign-extend from bit 23 by moving the sample to the top of 32 bits.
      const auto shifted = static_cast<int32_t>(LittleEndian(bytes, 3) << 8);
      // Shifting the signed value back down spreads the sign: bytes 00 00 80 become 0x80000000,
      // then -8388608, then -1.0.
      return static_cast<float>(shifted >> 8) * 0x1p-23f;
    }
    case SampleKind::Integer32:
      return static_cast<float>(static_cast<int32_t>(LittleEndian(bytes, 4))) * 0x1p-31f;
  }
  return 0.0f;
}

}  // namespace

std::string AudioErrorText(const AudioError& error) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(error.Code));
  if (error.Description.empty()) return code;
  return error.Description + " (" + code + ")";
}

AudioResult<ReadableFormat> CheckMixFormat(const WaveFormat& format) {
  const bool extended = format.FormatTag == kFormatExtensible && format.ExtraSize >= kExtensibleSize;
  if (extended && format.Sub != SubFormat::Pcm && format.Sub != SubFormat::IeeeFloat)
    return Unsupported(kUnsupportedSampleFormat);
  const bool is_float = format.FormatTag == kFormatIeeeFloat || (extended && format.Sub == SubFormat::IeeeFloat);
  // An extensible format whose extension is too short to carry a sub-format counts as integer
  // here, because is_float looks at Sub only when extended holds.
  const bool is_integer = format.FormatTag == kFormatPcm || (format.FormatTag == kFormatExtensible && !is_float);
  const uint16_t bytes = format.BitsPerSample / 8;
  // BlockAlign must equal the packed frame size, since MixFrame steps by BytesPerSample with no
  // padding: 2 channels of 16 bits need 4. Requiring a channel also keeps MixFrame from dividing
  // by zero.
  if (format.Channels < 1 || format.Channels > kMaxChannels || format.SamplesPerSecond == 0 ||
      static_cast<uint32_t>(bytes) * format.Channels != format.BlockAlign)
    return Unsupported(kUnsupportedMixFormat);
  ReadableFormat readable{.Channels = format.Channels, .FrameRate = format.SamplesPerSecond, .BytesPerSample = bytes};
  if (is_float) {
    if (bytes != 4) return Unsupported(kUnsupportedMixFormat);
    readable.Kind = SampleKind::Float32;
    return readable;
  }
  if (!is_integer) return Unsupported(kUnsupportedMixFormat);
  switch (bytes) {
    case 2: readable.Kind = SampleKind::Integer16; return readable;
    case 3: readable.Kind = SampleKind::Integer24; return readable;
    case 4: readable.Kind = SampleKind::Integer32; return readable;
    default: return Unsupported(kUnsupportedMixFormat);
  }
}

float MixFrame(const ReadableFormat& format, const std::byte* frame) {
  float sum = 0.0f;
  for (uint16_t channel = 0; channel < format.Channels; ++channel)
    sum += ReadSample(format.Kind, frame + static_cast<size_t>(channel) * format.BytesPerSample);
  return sum / static_cast<float>(format.Channels);
}

}  // namespace Logic::MixFormat
