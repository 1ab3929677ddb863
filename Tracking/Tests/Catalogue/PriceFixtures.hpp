/*
 * Builds price data that passes the regional checks, so that a test can break one thing and know
 * what caused the failure. MakeSnapshot fills its item map through MakeItem, and the JSON helpers
 * go through ParseJson, which reports bad fixture text as a test failure. Message turns a result
 * into a text, letting success and failure be compared in one line. The builders share no state,
 * so each call gives a fresh value that the test may change.
 */
#pragma once
// PriceFixtures: small valid price snapshots and JSON helpers for the
// catalogue and price tests. Test code only.

#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Catalogue/PriceRecords.hpp"
#include "Tracking/Source/Catalogue/PriceServices.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace Tracking::PriceFixtures {

inline Json::Value ParseJson(std::string_view text) {
  auto value = Json::ParseStrictJson(text);
  // The failure is recorded without stopping the test, because a function that returns a value
  // cannot use the fatal form. The caller goes on with a default value.
  if (!value) {
    ADD_FAILURE() << "bad fixture JSON: " << text;
    return {};
  }
  return std::move(*value);
}

inline PriceRecords::MarketItem MakeItem(std::uint32_t id, std::uint32_t sub_key = 0, std::uint64_t price = 1'000) {
  return PriceRecords::MarketItem{.ItemId = id,
                                  .SubKey = sub_key,
                                  .Name = "Item " + std::to_string(id),
                                  .Price = price,
                                  .SourcePrice = price,
                                  .IconPath = "new_icon/03_etc/" + std::to_string(id) + ".png",
                                  .TaxRule = 1,
                                  .Grade = 1};
}

// A valid snapshot of `count` items with ids first_id, first_id + 1, ...
inline PriceRecords::MarketCandidate MakeSnapshot(std::string_view region, std::size_t count = 100,
                                                  std::string_view updated_at = "2026-10-31T06:00:00.000000+00:00",
                                                  std::uint32_t first_id = 1) {
  // The region must be one that has an address, as the result is dereferenced unchecked. Tests of
  // unknown regions pass them to the function under test instead.
  PriceRecords::MarketCandidate candidate{.Version = 1,
                                          .Region = std::string(region),
                                          .Source = *PriceServices::BuildGrindTrackerUrl(region),
                                          .UpdatedAt = std::string(updated_at),
                                          .ItemCount = count};
  for (std::size_t i = 0; i < count; ++i) {
    const auto id = static_cast<std::uint32_t>(first_id + i);
    // The "_0" matches MakeItem's default sub key; the check refuses an item whose key and fields
    // differ.
    candidate.Items.emplace(std::to_string(id) + "_0", MakeItem(id));
  }
  return candidate;
}

// The id and name are pasted in unescaped, so a quote or backslash in them would break the JSON.
inline Json::Value MakeGatheringSpot(std::string_view id, std::string_view name = "Quiet Grove") {
  return ParseJson(R"({"category":"Herb","iconPath":"new_icon/09/herb.png","id":")" + std::string(id) +
                   R"(","itemKeys":["7:0","8:0"],"name":")" + std::string(name) + R"("})");
}

inline PriceRecords::BuffQuote MakeQuote(std::uint32_t id, std::string_view region, std::uint64_t price = 500,
                                         std::string_view retrieved_at = "2026-10-31T06:00:00.000000+00:00") {
  return PriceRecords::BuffQuote{id, "Tonic " + std::to_string(id), price, std::string(region),
                                 *PriceServices::BuildConsumablesUrl(region), std::string(retrieved_at)};
}

inline std::string Message(const auto& result) { return result ? std::string("ok") : result.error().Message; }

}  // namespace Tracking::PriceFixtures
