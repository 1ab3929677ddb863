#pragma once
// RateText: the per-hour rate of a signed amount as the pages show it.
// Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace Tracking::RateText {

// amount x 3,600,000 / elapsed, truncated toward zero, as signed decimal text;
// none when elapsed is 0 or the rate leaves the signed 128-bit range.
std::optional<std::string> HourlyRate(__int128 amount, uint64_t elapsed_milliseconds);

}  // namespace Tracking::RateText
