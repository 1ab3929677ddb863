// Pickups: the price evidence of a pickup's entries, read from the catalogue
// in the entries' order.

#include "Tracking/Source/Engine/Pickups.hpp"

#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

namespace Tracking::Pickups {
namespace {

TEST(Pickups, ReadsPickupPriceEvidenceInOrder) {
  Catalogue::ReferenceCatalogue catalogue;
  catalogue.MarketRows[8] = PriceFixtures::ParseJson(R"({"price":5,"taxRule":1})");
  const auto evidence = ReadPickupPriceEvidence({{8, "1"}, {7, "1"}}, catalogue, "NA");
  ASSERT_EQ(evidence.size(), 2u);
  EXPECT_EQ(evidence[0].second.MarketUnitPrice, 5u);
  EXPECT_EQ(evidence[1].first, 7u);
}

}  // namespace
}  // namespace Tracking::Pickups
