#pragma once
// Trend: the session's rate trend: the profit per hour of the whole session,
// the recent silver and trash per hour over the last five minutes, and the
// once-a-minute rate graph. Owned by the tracking state. Thread: worker.

#include "Tracking/Source/Pages/PageRecords.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tracking::Trend {

inline constexpr uint64_t kRecentWindowMilliseconds = 300'000;
inline constexpr uint64_t kRateRefreshMilliseconds = 15'000;
inline constexpr uint64_t kPointPeriodMilliseconds = 60'000;
inline constexpr uint64_t kSampleSpacingMilliseconds = 1'000;
inline constexpr size_t kMaxSamples = 302;
inline constexpr size_t kMaxTrendPoints = 60;

// A bounded first-in first-out list that reuses its storage: pushing onto a
// full ring drops the oldest element.
template <class T, size_t N>
class Ring {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return items_[(head_ + i) % N]; }  // 0: oldest.
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  void push_back(T value) {
    if (size_ == N) pop_front();
    items_[(head_ + size_) % N] = std::move(value);
    ++size_;
  }
  void pop_front() {
    head_ = (head_ + 1) % N;
    --size_;
  }
  void clear() { head_ = size_ = 0; }

 private:
  std::array<T, N> items_{};
  size_t head_ = 0;
  size_t size_ = 0;
};

// One observation of the session totals.
struct TrendSample {
  __int128 Profit = 0;
  __int128 TrashQuantity = 0;  // Never negative.
  uint64_t At = 0;             // Elapsed session milliseconds.
};

// The trend state behind the snapshot's rates. Starts empty.
struct SessionTrend {
  std::string Key;  // The session id the trend belongs to.
  Ring<TrendSample, kMaxSamples> Samples;
  Ring<PageRecords::SessionRatePoint, kMaxTrendPoints> Points;
  std::optional<uint64_t> PointAt;
  std::optional<uint64_t> RatesAt;
  std::optional<uint64_t> SessionRateAt;
  std::optional<std::string> SessionProfitRate;
  std::optional<std::string> SilverPerHour;
  std::optional<std::string> TrashPerHour;
  std::optional<std::string> SessionTrashPerHour;
};

// The hourly rate of `amount` over `elapsed_milliseconds` as signed decimal
// text, truncated toward zero; none at 0 ms or when out of the 128-bit range.
std::optional<std::string> HourlyRateText(__int128 amount, uint64_t elapsed_milliseconds);

// Empties both lists, the key, the three times and the four rate texts.
void ResetSessionTrend(SessionTrend& trend);

// Brings the trend up to `now` (elapsed session milliseconds) for the session
// `key` and returns the rates and points the snapshots carry. Never fails.
PageRecords::HudTrend UpdateSessionTrend(SessionTrend& trend, std::string_view key, uint64_t now,
                                         __int128 profit, __int128 trash_quantity, bool has_loot);

// Halves a stored rate graph in place: keeps the points at even positions
// counted from `start_count`, in order; the count advances by the list's
// original length.
void ThinRatePoints(std::vector<PageRecords::SessionRatePoint>& points, uint64_t& start_count);

}  // namespace Tracking::Trend
