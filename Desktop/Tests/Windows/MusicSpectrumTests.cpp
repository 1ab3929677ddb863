// MusicSpectrumTests: the ring's storage rules, the band levels of known
// signals, both rates' bin ranges, and that pushing and analysing never
// allocate (counted by this program's own operator new).

#include "Desktop/Source/Windows/MusicSpectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// Allocations made on the counting thread while counting is on.
thread_local bool counting = false;
thread_local size_t counted = 0;

}  // namespace

// Every plain form of the global operator new and delete, so that all of
// them agree on malloc and free (the aligned forms stay the library's).
namespace {
void* Allocate(std::size_t size) {
  if (counting) ++counted;
  return std::malloc(size == 0 ? 1 : size);
}
void* AllocateOrThrow(std::size_t size) {
  if (void* memory = Allocate(size)) return memory;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace Desktop::MusicSpectrum {
namespace {

SpectrumRing RingOf(size_t count, float (*sample)(size_t)) {
  SpectrumRing ring;
  for (size_t i = 0; i < count; ++i) PushSpectrumSample(ring, sample(i));
  return ring;
}

TEST(MusicSpectrumTests, AnEmptyRingGivesZeros) {
  const SpectrumRing ring;
  EXPECT_EQ(AnalyzeSpectrum(ring, 48000), SpectrumBands{});
}

TEST(MusicSpectrumTests, SamplesAreClampedAndNonFiniteOnesStoredAsZero) {
  struct Case {
    float Pushed;
    float Stored;
  };
  const float infinity = std::numeric_limits<float>::infinity();
  for (const Case& c : {Case{2.5f, 1.0f}, Case{-7.0f, -1.0f}, Case{std::nanf(""), 0.0f}, Case{infinity, 0.0f},
                        Case{-infinity, 0.0f}, Case{0.25f, 0.25f}}) {
    SpectrumRing ring;
    PushSpectrumSample(ring, c.Pushed);
    EXPECT_EQ(ring.Samples[0], c.Stored) << c.Pushed;
    EXPECT_EQ(ring.Count, 1u);
    EXPECT_EQ(ring.Position, 1u);
  }
}

TEST(MusicSpectrumTests, TheRingKeepsTheLast1024Samples) {
  SpectrumRing ring = RingOf(1025, [](size_t i) { return static_cast<float>(i) / 2048.0f; });
  EXPECT_EQ(ring.Count, 1024u);
  EXPECT_EQ(ring.Position, 1u);
  EXPECT_EQ(ring.Samples[0], 1024.0f / 2048.0f);  // The first sample was overwritten by the last.
  ClearSpectrumRing(ring);
  EXPECT_EQ(ring.Count, 0u);
  EXPECT_EQ(ring.Position, 0u);
  EXPECT_EQ(ring.Samples, (std::array<float, kRingSamples>{}));
}

TEST(MusicSpectrumTests, AHalfFullRingIsPaddedWithZerosInFront) {
  // Rotating the same signal through the ring must not change the analysis:
  // the half-full ring is read as 512 zeros and then its samples in order.
  float (*sample)(size_t) = [](size_t i) { return std::sin(static_cast<float>(i) * 0.3f) * 0.5f; };
  const SpectrumRing half = RingOf(512, sample);
  SpectrumRing full;
  for (size_t i = 0; i < 1024; ++i) PushSpectrumSample(full, 0.9f);  // Pushed out again below.
  for (size_t i = 0; i < 512; ++i) PushSpectrumSample(full, 0.0f);
  for (size_t i = 0; i < 512; ++i) PushSpectrumSample(full, sample(i));
  EXPECT_EQ(full.Position, 0u);
  SpectrumRing shifted;
  for (size_t i = 0; i < 300; ++i) PushSpectrumSample(shifted, 0.9f);
  for (size_t i = 0; i < 512; ++i) PushSpectrumSample(shifted, 0.0f);
  for (size_t i = 0; i < 512; ++i) PushSpectrumSample(shifted, sample(i));
  EXPECT_EQ(shifted.Position, 300u);
  const SpectrumBands expected = AnalyzeSpectrum(half, 48000);
  EXPECT_EQ(AnalyzeSpectrum(full, 48000), expected);
  EXPECT_EQ(AnalyzeSpectrum(shifted, 48000), expected);
  EXPECT_GT(expected[20], 0.0f);
}

TEST(MusicSpectrumTests, AConstantSignalFillsBinOneAlone) {
  const SpectrumRing ring = RingOf(1024, [](size_t) { return 1.0f; });
  const SpectrumBands bands = AnalyzeSpectrum(ring, 48000);
  for (size_t band = 0; band < kBandCount; ++band) {
    const float expected = band <= 3 ? 1.0f : band == 4 ? 0.5f : 0.0f;
    EXPECT_EQ(bands[band], expected) << "band " << band;
  }
}

TEST(MusicSpectrumTests, BandsAverageTheWorkedBinRanges) {
  struct Case {
    uint32_t Rate;
    uint32_t Band;
    BinRange Bins;
  };
  for (const Case& c : {Case{48000, 0, {1, 2}}, Case{48000, 4, {1, 3}}, Case{48000, 16, {15, 19}},
                        Case{48000, 30, {180, 215}}, Case{44100, 0, {1, 2}}, Case{44100, 4, {2, 3}},
                        Case{44100, 16, {17, 21}}, Case{44100, 30, {196, 235}}}) {
    EXPECT_EQ(BandBinRange(c.Band, c.Rate), c.Bins) << c.Rate << " band " << c.Band;
  }
}

TEST(MusicSpectrumTests, ARateOfZeroIsTakenAsOne) {
  for (uint32_t band = 0; band < kBandCount; ++band) EXPECT_EQ(BandBinRange(band, 0), BandBinRange(band, 1));
  const SpectrumRing ring = RingOf(1024, [](size_t i) { return (i % 2 == 0) ? 0.5f : -0.5f; });
  EXPECT_EQ(AnalyzeSpectrum(ring, 0), AnalyzeSpectrum(ring, 1));
}

TEST(MusicSpectrumTests, BandsAboveHalfTheRateAreEmpty) {
  // White-ish noise reaches every bin, so only the empty bands read 0.
  const SpectrumRing ring = RingOf(1024, [](size_t i) {
    return std::sin(static_cast<float>(i * i % 1021) * 1.7f) * 0.8f;
  });
  const SpectrumBands bands = AnalyzeSpectrum(ring, 8000);
  for (uint32_t band = 0; band < kBandCount; ++band) {
    const BinRange bins = BandBinRange(band, 8000);
    if (band >= 26) {
      EXPECT_GE(bins.Start, bins.End) << band;
      EXPECT_EQ(bands[band], 0.0f) << band;
    } else {
      EXPECT_LT(bins.Start, bins.End) << band;
      EXPECT_GT(bands[band], 0.0f) << band;
    }
  }
}

TEST(MusicSpectrumTests, AOneKilohertzSineIsLoudestInBand17) {
  const SpectrumRing ring = RingOf(1024, [](size_t i) {
    return 0.05f * std::sin(6.2831855f * 1000.0f * static_cast<float>(i) / 48000.0f);
  });
  const SpectrumBands bands = AnalyzeSpectrum(ring, 48000);
  size_t loudest = 0;
  for (size_t band = 1; band < kBandCount; ++band)
    if (bands[band] > bands[loudest]) loudest = band;
  EXPECT_EQ(loudest, 17u);
  EXPECT_LT(bands[17], 1.0f);  // Not clamped, so the maximum is a real one.
  EXPECT_GT(bands[17], 0.01f);
}

TEST(MusicSpectrumTests, PushingAndAnalysingNeverAllocate) {
  SpectrumRing ring;
  float sink = 0.0f;
  counted = 0;
  counting = true;
  for (int i = 0; i < 10000; ++i) PushSpectrumSample(ring, static_cast<float>(i % 200) / 100.0f - 1.0f);
  for (int i = 0; i < 100; ++i) sink += AnalyzeSpectrum(ring, 48000)[i % kBandCount];
  counting = false;
  EXPECT_EQ(counted, 0u);
  EXPECT_GE(sink, 0.0f);
  // The counter itself counts: one allocation while counting is on is seen.
  counting = true;
  void* volatile probe = ::operator new(sizeof(int));
  counting = false;
  ::operator delete(probe);
  EXPECT_EQ(counted, 1u);
}

}  // namespace
}  // namespace Desktop::MusicSpectrum
