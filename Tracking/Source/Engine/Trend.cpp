// Trend: the rate trend's update rules.

#include "Tracking/Source/Engine/Trend.hpp"

#include "Logic/Source/BuffCosts.hpp"
#include "Logic/Source/DecimalText.hpp"

namespace Tracking::Trend {
namespace {

// Guards the unsigned subtraction: with now 5 and then 8 the result is 0, not a huge wrapped
// number.
uint64_t SinceOrZero(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// What has never been done is due at once; afterwards reaching the period exactly is enough, so
// 15,000 ms after the last refresh counts.
bool Due(const std::optional<uint64_t>& last, uint64_t now, uint64_t period) {
  return !last || SinceOrZero(now, *last) >= period;
}

struct Figures {
  std::optional<std::string> Silver;
  std::optional<std::string> Trash;
};

// The recent figures: over the window from its base sample when that sample
// is older than `now`, else over the whole session.
Figures MeasureFigures(const SessionTrend& trend, uint64_t now, __int128 profit, __int128 trash) {
  // Strictly older, so the span is at least 1 ms. A profit of 5,000 against a base of 2,000 from
  // 60,000 ms ago gives 180,000 per hour.
  if (!trend.Samples.empty() && trend.Samples.front().At < now) {
    const TrendSample& base = trend.Samples.front();
    const uint64_t span = now - base.At;
    Figures figures;
    __int128 silver_delta = 0;
    if (!__builtin_sub_overflow(profit, base.Profit, &silver_delta))
      figures.Silver = HourlyRateText(silver_delta, span);
    __int128 trash_delta = 0;
    // Silver may fall and give a negative rate, but a falling trash total gives none.
    if (!__builtin_sub_overflow(trash, base.TrashQuantity, &trash_delta) && trash_delta >= 0)
      figures.Trash = HourlyRateText(trash_delta, span);
    return figures;
  }
  Figures figures{HourlyRateText(profit, now), HourlyRateText(trash, now)};
  if (now == 0) {
    if (!figures.Silver) figures.Silver = "0";
    if (!figures.Trash) figures.Trash = "0";
  }
  return figures;
}

// Keeps one sample at or before the cutoff as the base, so the window stays fully covered. At
// 400,000 ms the cutoff is 100,000: of samples at 99,000, 100,000 and 101,000 only the first goes.
void DropSamplesBeforeWindow(SessionTrend& trend, uint64_t now) {
  const uint64_t cutoff = now > kRecentWindowMilliseconds ? now - kRecentWindowMilliseconds : 0;
  while (trend.Samples.size() >= 2 && trend.Samples[1].At <= cutoff) trend.Samples.pop_front();
}

void AddSample(SessionTrend& trend, uint64_t now, __int128 profit, __int128 trash) {
  if (!trend.Samples.empty() &&
      SinceOrZero(now, trend.Samples.back().At) < kSampleSpacingMilliseconds)
    return;
  trend.Samples.push_back(TrendSample{profit, trash, now});  // The ring keeps 302 at most.
}

PageRecords::HudTrend ResultOf(const SessionTrend& trend) {
  PageRecords::HudTrend result{trend.SilverPerHour, trend.TrashPerHour, trend.SessionTrashPerHour, {}};
  result.Points.reserve(trend.Points.size());
  for (size_t i = 0; i < trend.Points.size(); ++i) result.Points.push_back(trend.Points[i]);
  return result;
}

}  // namespace

std::optional<std::string> HourlyRateText(__int128 amount, uint64_t elapsed_milliseconds) {
  const auto rate = Logic::BuffCosts::ComputeHourlyRate(amount, elapsed_milliseconds);
  if (!rate || !rate->has_value()) return std::nullopt;
  return Logic::DecimalText::FormatDecimalI128(**rate);
}

void ResetSessionTrend(SessionTrend& trend) { trend = SessionTrend{}; }

PageRecords::HudTrend UpdateSessionTrend(SessionTrend& trend, std::string_view key, uint64_t now,
                                         __int128 profit, __int128 trash_quantity, bool has_loot) {
  // A clock that ran backwards resets the trend like a new session does, since the window relies
  // on sample times in rising order.
  if (trend.Key != key || (!trend.Samples.empty() && trend.Samples.back().At > now)) {
    ResetSessionTrend(trend);
    trend.Key = std::string(key);
  }
  if (Due(trend.SessionRateAt, now, kRateRefreshMilliseconds)) {
    trend.SessionProfitRate = HourlyRateText(profit, now);
    trend.SessionRateAt = now;
  }
  DropSamplesBeforeWindow(trend, now);

  const bool point_due = has_loot && Due(trend.PointAt, now, kPointPeriodMilliseconds);
  const bool rates_due = (has_loot || !trend.Points.empty()) &&
                         Due(trend.RatesAt, now, kRateRefreshMilliseconds);
  if (point_due || rates_due) {
    Figures figures = MeasureFigures(trend, now, profit, trash_quantity);
    // The time moves only when a point was added, so a figure that could not be computed is tried
    // again at the next update. The text is copied here because the rates below move it away.
    if (point_due && figures.Silver) {
      trend.Points.push_back(PageRecords::SessionRatePoint{std::to_string(now), *figures.Silver});
      trend.PointAt = now;
    }
    if (rates_due) {
      trend.SilverPerHour = std::move(figures.Silver);
      trend.TrashPerHour = std::move(figures.Trash);
      trend.SessionTrashPerHour = HourlyRateText(trash_quantity, now);
      trend.RatesAt = now;
    }
  }
  // Samples are taken even without loot, so a base can already exist when the first loot arrives.
  AddSample(trend, now, profit, trash_quantity);
  return ResultOf(trend);
}

void ThinRatePoints(std::vector<PageRecords::SessionRatePoint>& points, uint64_t& start_count) {
  const uint64_t length = points.size();
  std::vector<PageRecords::SessionRatePoint> kept;
  kept.reserve(points.size() / 2 + 1);
  for (size_t i = 0; i < points.size(); ++i) {
    // Counting from start_count keeps the alternation going across calls: with a count of 3 and
    // five points, positions 1 and 3 stay and the count becomes 8.
    if ((start_count + i) % 2 == 0) kept.push_back(std::move(points[i]));
  }
  points = std::move(kept);
  start_count += length;
}

}  // namespace Tracking::Trend
