#pragma once
// Graph: the session-long silver-per-hour graph stored with a session, fed
// from the newest point of the rate trend. Pure; the caller owns the lists
// (the tracking state, on the worker thread).

#include "Tracking/Source/Pages/PageRecords.hpp"

#include <vector>

namespace Tracking::Graph {

inline constexpr size_t kMaxGraphPoints = 240;

// Appends a copy of the newest trend point when it is later than the graph's
// last point: nothing happens without trend points, when the newest point's
// time does not read as a number ("+" allowed), or when the last graph point
// reads as a time at or after it (an unreadable last point does not block).
// A graph already holding 240 points loses its oldest point first, so the
// count stays at 240.
void AppendGraphPoint(std::vector<PageRecords::SessionRatePoint>& graph,
                      const std::vector<PageRecords::SessionRatePoint>& trend_points);

}  // namespace Tracking::Graph
