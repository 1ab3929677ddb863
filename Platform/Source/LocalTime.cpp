// LocalTime: localtime_r underneath.

#include "Platform/Source/LocalTime.hpp"

#include <time.h>

namespace Platform::LocalTime {

// Reduces the instant to whole seconds and lets localtime_r fill a local struct, so concurrent
// calls share no result buffer.
std::tm LocalCalendarTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm fields{};
  if (localtime_r(&seconds, &fields) == nullptr) return std::tm{};
  return fields;
}

}  // namespace Platform::LocalTime
