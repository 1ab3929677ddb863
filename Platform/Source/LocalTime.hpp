#pragma once
// LocalTime: the calendar reading of an instant in the user's time zone, as
// the platform's zone database gives it. Thread: any (re-entrant).

#include <chrono>
#include <ctime>

namespace Platform::LocalTime {

// The local calendar fields of `time`; all zero fields when the platform
// cannot convert it.
std::tm LocalCalendarTime(std::chrono::system_clock::time_point time);

}  // namespace Platform::LocalTime
