// Graph: growth of the stored silver-per-hour graph.

#include "Tracking/Source/Engine/Graph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tracking::Graph::AppendGraphPoint;
using Tracking::PageRecords::SessionRatePoint;

// Checks how a stored graph grows from a trend: only the trend's last point is considered, and it
// is added if its time, compared as a number, is later than the graph's last. A newest time that
// cannot be read is dropped, while an unreadable last graph point holds nothing back.
SessionRatePoint Point(std::string at, std::string rate = "5") { return {std::move(at), std::move(rate)}; }

struct Case {
  const char* Name;
  std::vector<SessionRatePoint> Graph;
  std::vector<SessionRatePoint> Trend;
  std::vector<SessionRatePoint> Expected;
};

class GraphTable : public testing::TestWithParam<Case> {};

TEST_P(GraphTable, AppendsOnlyLaterPoints) {
  // A copy, because GetParam returns a const reference and the append changes the graph in place.
  Case c = GetParam();
  AppendGraphPoint(c.Graph, c.Trend);
  EXPECT_EQ(c.Graph, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphTable,
    testing::Values(
        Case{"NoTrendPoint", {Point("1")}, {}, {Point("1")}},
        Case{"EqualTimeIsNotAdded", {Point("60000")}, {Point("60000", "9")}, {Point("60000")}},
        Case{"LaterTimeIsAdded", {Point("60000")}, {Point("1"), Point("60001", "9")},
             {Point("60000"), Point("60001", "9")}},
        Case{"PlusSignIsRead", {Point("60000")}, {Point("+120000")}, {Point("60000"), Point("+120000")}},
        Case{"UnreadableNewestIsSkipped", {}, {Point("12a")}, {}},
        Case{"EmptyNewestIsSkipped", {}, {Point("")}, {}},
        Case{"BeyondU64IsSkipped", {}, {Point("18446744073709551616")}, {}},
        Case{"UnreadableLastDoesNotBlock", {Point("x")}, {Point("5")}, {Point("x"), Point("5")}},
        Case{"EmptyGraphTakesThePoint", {}, {Point("0", "0")}, {Point("0", "0")}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.Name; });

// The times run from 0 in steps of 60000. Adding a 241st point pushes out the one at 0, so 60000
// becomes the first and the size stays 240.
TEST(Graph, FullGraphDropsItsOldestAndStaysAt240) {
  std::vector<SessionRatePoint> graph;
  for (int i = 0; i < 240; ++i) graph.push_back(Point(std::to_string(i * 60000)));
  AppendGraphPoint(graph, {Point("99999999", "7")});
  ASSERT_EQ(graph.size(), 240u);
  EXPECT_EQ(graph.front(), Point("60000"));
  EXPECT_EQ(graph.back(), Point("99999999", "7"));
}

}  // namespace
