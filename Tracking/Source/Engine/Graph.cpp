// Graph: growth of the stored silver-per-hour graph.

#include "Tracking/Source/Engine/Graph.hpp"

#include "Tracking/Source/Json/DecimalReading.hpp"

namespace Tracking::Graph {

// Extends the stored graph by at most one point per call, keeping its readable times strictly
// increasing.
void AppendGraphPoint(std::vector<PageRecords::SessionRatePoint>& graph,
                      const std::vector<PageRecords::SessionRatePoint>& trend_points) {
  if (trend_points.empty()) return;
  const PageRecords::SessionRatePoint& newest = trend_points.back();
  const auto at = DecimalReading::ReadUnsigned64WithPlus(newest.ElapsedMilliseconds);
  if (!at) return;
  if (!graph.empty()) {
    const auto last = DecimalReading::ReadUnsigned64WithPlus(graph.back().ElapsedMilliseconds);
    if (last && *last >= *at) return;
  }
  // Makes room before appending: 240 points lose one and end at 240 again, while a longer list of
  // 300 loses 61.
  if (graph.size() >= kMaxGraphPoints) graph.erase(graph.begin(), graph.end() - (kMaxGraphPoints - 1));
  graph.push_back(newest);
}

}  // namespace Tracking::Graph
