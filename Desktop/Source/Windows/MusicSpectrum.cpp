// MusicSpectrum: Hann window, 1,024-point radix-2 FFT and the band levels.

#include "Desktop/Source/Windows/MusicSpectrum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Desktop::MusicSpectrum {

namespace {

constexpr float kTwoPi = 6.2831855f;
// A power of two, so multiplying by it scales a float without rounding error.
constexpr float kInverseRing = 0x1p-10f;  // 1 / 1,024.
constexpr uint32_t kNyquistBin = kRingSamples / 2;
constexpr unsigned kRingBits = 10;
// The band edges run from 45 Hz by powers of 12,000 / 45.
constexpr float kLowestEdge = 45.0f;
constexpr float kEdgeRatio = 266.66666f;
constexpr float kBandStep = 0.03125f;  // 1 / 32.
// A bin reads 0 at -95 dB and below, 1 at -30 dB and above.
constexpr float kFloorDecibels = 95.0f;
constexpr float kDecibelRange = 65.0f;
constexpr float kSmallestMagnitude = 1e-10f;

using Work = std::array<float, kRingSamples>;

// Mirrors the low ten bits: 1 becomes 512, and 3 becomes 768. Mirroring twice gives the value
// back, so the indexes form pairs that Transform can swap.
uint32_t ReverseBits(uint32_t value) {
  uint32_t reversed = 0;
  for (unsigned bit = 0; bit < kRingBits; ++bit) reversed |= ((value >> bit) & 1u) << (kRingBits - 1 - bit);
  return reversed;
}

// Floors and ceilings of band edges become bin numbers; negative ones 0.
uint32_t SaturatingBin(float value) {
  // Written as a negated comparison so that NaN also gives 0. Converting a NaN, negative or too
  // large float straight to an integer would be undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

// The window weights and the bit-reversal partners, made once: the audio
// thread analyses about 33 times a second.
struct Tables {
  Work Hann;
  std::array<uint16_t, kRingSamples> Reversed;
};

Tables MakeTables() {
  Tables tables;
  for (uint32_t i = 0; i < kRingSamples; ++i) {
    // Divides by 1,024, not 1,023: the weight is 0 at index 0, 1 at index 512, and the next period
    // would begin at index 1,024.
    tables.Hann[i] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * kInverseRing * kTwoPi);
    tables.Reversed[i] = static_cast<uint16_t>(ReverseBits(i));
  }
  return tables;
}

const Tables& SharedTables() {
  static const Tables tables = MakeTables();
  return tables;
}

void LoadWindowed(const SpectrumRing& ring, const Work& hann, Work& real, Work& imaginary) {
  // With Count and Position both 1,000 the padding is 24, and i = 24 reads slot (1,000 + 24) %
  // 1,024 = 0, the oldest sample. In a full ring the padding is 0 and reading starts at Position.
  const uint32_t padding = static_cast<uint32_t>(kRingSamples) - ring.Count;
  for (uint32_t i = 0; i < kRingSamples; ++i) {
    const float sample = i < padding ? 0.0f : ring.Samples[(ring.Position + i) % kRingSamples];
    real[i] = sample * hann[i];
    imaginary[i] = 0.0f;
  }
}

void Transform(const Tables& tables, Work& real, Work& imaginary) {
  for (uint32_t j = 0; j < kRingSamples; ++j) {
    const uint32_t partner = tables.Reversed[j];
    // Each pair is swapped from its lower index only; swapping from both would undo it.
    if (j < partner) {
      std::swap(real[j], real[partner]);
      std::swap(imaginary[j], imaginary[partner]);
    }
  }
  // Ten passes join blocks of 2, 4 and so on up to 1,024 points in place. They rely on the
  // bit-reversed order made above.
  for (uint32_t length = 2; length <= kRingSamples; length *= 2) {
    const float angle = -kTwoPi / static_cast<float>(length);
    const float step_real = std::cos(angle);
    const float step_imaginary = std::sin(angle);
    const uint32_t half = length / 2;
    for (uint32_t block = 0; block < kRingSamples; block += length) {
      float w_real = 1.0f;
      float w_imaginary = 0.0f;
      for (uint32_t k = 0; k < half; ++k) {
        const uint32_t top = block + k;
        const uint32_t bottom = top + half;
        const float t_real = w_real * real[bottom] - w_imaginary * imaginary[bottom];
        const float t_imaginary = w_real * imaginary[bottom] + w_imaginary * real[bottom];
        // The bottom value is written first because it needs the old top value, which the lines
        // below overwrite.
        real[bottom] = real[top] - t_real;
        imaginary[bottom] = imaginary[top] - t_imaginary;
        real[top] += t_real;
        imaginary[top] += t_imaginary;
        // Turns the factor by one step. The new real part waits in a temporary because the
        // imaginary part still needs the old one.
        const float next_real = w_real * step_real - w_imaginary * step_imaginary;
        w_imaginary = w_real * step_imaginary + w_imaginary * step_real;
        w_real = next_real;
      }
    }
  }
}

float BinLevel(float real, float imaginary) {
  const float magnitude = std::hypot(real, imaginary) * kInverseRing;
  // The lower bound keeps log10 away from 0: silence gives -200 dB, which clamps to level 0. A
  // magnitude of 0.001 is -60 dB and gives 35 / 65, about 0.54.
  const float decibels = 20.0f * std::log10(std::max(magnitude, kSmallestMagnitude));
  return std::clamp((decibels + kFloorDecibels) / kDecibelRange, 0.0f, 1.0f);
}

}  // namespace

BinRange BandBinRange(uint32_t band, uint32_t frame_rate) {
  const float bin_width = static_cast<float>(std::max<uint32_t>(frame_rate, 1)) * kInverseRing;
  const float lower = kLowestEdge * std::pow(kEdgeRatio, static_cast<float>(band) * kBandStep);
  const float upper = kLowestEdge * std::pow(kEdgeRatio, static_cast<float>(band + 1) * kBandStep);
  const uint32_t lo = SaturatingBin(std::floor(lower / bin_width));
  const uint32_t hi = SaturatingBin(std::ceil(upper / bin_width));
  // Bin 0 holds the constant offset, not a tone, so no band includes it. At 48,000 Hz a bin is
  // 46.875 Hz wide; band 0 runs from 45 to about 53.6 Hz and becomes bins 1 to 2, end excluded.
  const uint32_t start = lo == 0 ? 1 : std::min(lo, kNyquistBin);
  // At least one bin is kept, so narrow low bands may share one: at 48,000 Hz bands 0 and 1 both
  // read bin 1. Only a start at bin 512 leaves the range empty.
  return BinRange{start, std::min(std::max(hi, start + 1), kNyquistBin)};
}

void ClearSpectrumRing(SpectrumRing& ring) { ring = SpectrumRing{}; }

void PushSpectrumSample(SpectrumRing& ring, float sample) {
  ring.Samples[ring.Position] = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
  ring.Position = (ring.Position + 1) % kRingSamples;
  ring.Count = std::min<uint32_t>(ring.Count + 1, kRingSamples);
}

SpectrumBands AnalyzeSpectrum(const SpectrumRing& ring, uint32_t frame_rate) {
  Work real;
  Work imaginary;
  const Tables& tables = SharedTables();
  LoadWindowed(ring, tables.Hann, real, imaginary);
  Transform(tables, real, imaginary);
  SpectrumBands bands{};
  for (uint32_t band = 0; band < kBandCount; ++band) {
    const BinRange bins = BandBinRange(band, frame_rate);
    // Skipping leaves the level at 0 and avoids a division by zero. At 8,000 Hz this happens to
    // bands that start at 4,000 Hz or higher.
    if (bins.Start >= bins.End) continue;  // Above half the frame rate.
    float sum = 0.0f;
    for (uint32_t bin = bins.Start; bin < bins.End; ++bin) sum += BinLevel(real[bin], imaginary[bin]);
    bands[band] = sum / static_cast<float>(bins.End - bins.Start);
  }
  return bands;
}

}  // namespace Desktop::MusicSpectrum
