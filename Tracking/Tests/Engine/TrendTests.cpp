// Trend: the rate trend's refresh periods, window and bounds.

#include "Tracking/Source/Engine/Trend.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Tracking::Trend::HourlyRateText;
using Tracking::Trend::SessionTrend;
using Tracking::Trend::ThinRatePoints;
using Tracking::Trend::UpdateSessionTrend;

// The rate is amount x 3,600,000 / milliseconds. 1000 in half an hour gives 2000. -10 in 7,000,000
// ms is about -5.14 and gives -5, so it is cut towards zero; rounding down would give -6. No
// elapsed time means no rate.
TEST(Trend, HourlyRateText) {
  EXPECT_EQ(HourlyRateText(1000, 1'800'000), "2000");
  EXPECT_EQ(HourlyRateText(-10, 7'000'000), "-5");
  EXPECT_EQ(HourlyRateText(5, 0), std::nullopt);
  // All 128 bits set, shifted right by one, is the largest signed value. Over one millisecond its
  // rate is 3,600,000 times as large and cannot be represented, so there is no text.
  const __int128 max = static_cast<__int128>((~static_cast<unsigned __int128>(0)) >> 1);
  EXPECT_EQ(HourlyRateText(max, 1), std::nullopt);
  // The product leaves 128 bits while the rate does not.
  const __int128 big = static_cast<__int128>(1) << 126;
  // 2^126 x 3,600,000 is too large for 128 bits, but four hours divide it by 4 in the end, which
  // gives 2^124. The calculation must therefore not give up on the product alone.
  EXPECT_EQ(HourlyRateText(big, 14'400'000), "21267647932558653966460912964485513216");
}

TEST(Trend, FirstCallAtZeroWithLoot) {
  SessionTrend trend;
  // The arguments after the key are elapsed milliseconds, profit, trash and whether there is loot.
  // At time zero the recent rates are already "0", while the rates over the whole session are
  // empty because they would divide by zero.
  const auto result = UpdateSessionTrend(trend, "s", 0, 0, 0, true);
  EXPECT_EQ(result.SilverPerHour, "0");
  EXPECT_EQ(result.TrashPerHour, "0");
  EXPECT_EQ(result.SessionTrashPerHour, std::nullopt);
  ASSERT_EQ(result.Points.size(), 1u);
  EXPECT_EQ(result.Points[0].ElapsedMilliseconds, "0");
  EXPECT_EQ(result.Points[0].SilverPerHour, "0");
  EXPECT_EQ(trend.SessionProfitRate, std::nullopt);
  EXPECT_EQ(trend.Samples.size(), 1u);
}

TEST(Trend, CallsHalfASecondApartAddOneSample) {
  SessionTrend trend;
  UpdateSessionTrend(trend, "s", 1000, 5, 0, true);
  // Half a second after the first sample adds nothing; the call at 2000, a full second after it,
  // does.
  UpdateSessionTrend(trend, "s", 1500, 6, 0, true);
  EXPECT_EQ(trend.Samples.size(), 1u);
  UpdateSessionTrend(trend, "s", 2000, 6, 0, true);
  EXPECT_EQ(trend.Samples.size(), 2u);
}

TEST(Trend, QuietMinutesBringTheRecentRateToZero) {
  SessionTrend trend;
  Tracking::PageRecords::HudTrend result;
  for (uint64_t second = 0; second <= 360; ++second) {
    // Profit climbs to 1000 in the first minute and then stands still for 300 seconds. By second
    // 360 the window holds only the flat part, so the recent rate is 0, while the session rate is
    // 1000 x 3600 / 360 = 10000.
    const __int128 profit = second >= 60 ? 1000 : static_cast<__int128>(second) * 1000 / 60;
    result = UpdateSessionTrend(trend, "s", second * 1000, profit, 0, true);
  }
  EXPECT_EQ(result.SilverPerHour, "0");
  EXPECT_EQ(trend.SessionProfitRate, "10000");
}

TEST(Trend, FallingProfitIsNegativeAndFallingTrashHasNoRate) {
  SessionTrend trend;
  UpdateSessionTrend(trend, "s", 1000, 1000, 10, true);
  // In 15 seconds profit falls by 600, and -600 x 3600 / 15 is -144000. Trash falling from 10 to 4
  // gives no recent rate, but the session rate uses the total: 4 x 3600 / 16 = 900.
  const auto result = UpdateSessionTrend(trend, "s", 16000, 400, 4, true);
  ASSERT_TRUE(result.SilverPerHour.has_value());
  EXPECT_EQ(*result.SilverPerHour, "-144000");
  EXPECT_EQ(result.TrashPerHour, std::nullopt);
  EXPECT_EQ(result.SessionTrashPerHour, "900");
}

TEST(Trend, TwoHoursOfCallsStayWithinBounds) {
  SessionTrend trend;
  size_t most_points = 0;
  size_t most_samples = 0;
  for (uint64_t second = 0; second <= 7200; ++second) {
    const auto result = UpdateSessionTrend(trend, "s", second * 1000, second * 7, second, true);
    most_points = std::max(most_points, result.Points.size());
    most_samples = std::max(most_samples, trend.Samples.size());
  }
  // Two hours at a point a minute would give 121 points, so the oldest are dropped. The last 60
  // run from minute 61 to minute 120.
  EXPECT_EQ(most_points, 60u);
  // Five minutes of samples a second apart, both ends counted, are 301; the bound leaves room for
  // one more.
  EXPECT_LE(most_samples, 302u);
  EXPECT_EQ(trend.Points.back().ElapsedMilliseconds, "7200000");
  EXPECT_EQ(trend.Points.front().ElapsedMilliseconds, std::to_string(7200000 - 59 * 60000));
}

TEST(Trend, NoLootKeepsNoPointsAndNoRecentRates) {
  SessionTrend trend;
  for (uint64_t second = 0; second <= 120; ++second) {
    const auto result = UpdateSessionTrend(trend, "s", second * 1000, 0, 0, false);
    EXPECT_TRUE(result.Points.empty());
    EXPECT_EQ(result.SilverPerHour, std::nullopt);
  }
  const auto result = UpdateSessionTrend(trend, "s", 121000, 50, 1, true);
  // The two minutes without loot left no points behind, so the first call with loot starts the
  // list, and it has a recent rate at once.
  EXPECT_EQ(result.Points.size(), 1u);
  EXPECT_TRUE(result.SilverPerHour.has_value());
}

TEST(Trend, PointIsAddedEvenWhenRatesAreNotDue) {
  SessionTrend trend;
  UpdateSessionTrend(trend, "s", 0, 0, 0, true);       // Point and rates at 0.
  UpdateSessionTrend(trend, "s", 50000, 10, 0, true);  // Rates at 50000.
  // Points and rates have their own periods. A minute has passed since the point at 0, so a point
  // is due, but only 10 seconds since the rates at 50000, so the held rates are returned again.
  const auto result = UpdateSessionTrend(trend, "s", 60000, 20, 0, true);
  ASSERT_EQ(result.Points.size(), 2u);
  EXPECT_EQ(result.Points[1].ElapsedMilliseconds, "60000");
  EXPECT_EQ(result.SilverPerHour, trend.SilverPerHour);
  EXPECT_EQ(trend.RatesAt, 50000u);
}

TEST(Trend, AnotherSessionOrTimeGoingBackResets) {
  SessionTrend trend;
  UpdateSessionTrend(trend, "a", 0, 0, 0, true);
  UpdateSessionTrend(trend, "a", 5000, 10, 0, true);
  // Time moves forward here, so only the changed key can cause the reset. The next call keeps the
  // key and goes back from 7000 to 3000, which tests the other cause alone.
  auto result = UpdateSessionTrend(trend, "b", 7000, 10, 0, true);
  EXPECT_EQ(trend.Key, "b");
  ASSERT_EQ(result.Points.size(), 1u);
  EXPECT_EQ(result.Points[0].ElapsedMilliseconds, "7000");
  result = UpdateSessionTrend(trend, "b", 3000, 10, 0, true);
  ASSERT_EQ(result.Points.size(), 1u);
  EXPECT_EQ(result.Points[0].ElapsedMilliseconds, "3000");
  EXPECT_EQ(trend.Samples.size(), 1u);
}

TEST(Trend, ThinsRatePoints) {
  const auto numbered = [](std::size_t size) {
    std::vector<Tracking::PageRecords::SessionRatePoint> points(size);
    for (std::size_t i = 0; i < size; ++i) points[i].ElapsedMilliseconds = std::to_string(i);
    return points;
  };
  auto points = numbered(240);
  std::uint64_t count = 0;
  // Every second point is kept: 0, 2, 4 and so on. The count then grows by the 240 points looked
  // at.
  ThinRatePoints(points, count);
  EXPECT_EQ(points.size(), 120u);
  EXPECT_EQ(points[1].ElapsedMilliseconds, "2");
  EXPECT_EQ(count, 240u);
  auto five = numbered(5);
  // The count shifts the pattern so that it carries on between calls: a point stays when count
  // plus index is even. With 1 that keeps indexes 1 and 3 of the five.
  std::uint64_t one = 1;
  ThinRatePoints(five, one);
  ASSERT_EQ(five.size(), 2u);
  EXPECT_EQ(five[0].ElapsedMilliseconds, "1");
  EXPECT_EQ(five[1].ElapsedMilliseconds, "3");
}

}  // namespace
