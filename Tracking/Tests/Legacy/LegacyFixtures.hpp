#pragma once
// LegacyFixtures: small exports in the formats earlier versions wrote, for
// the legacy import tests of the tracking library and of the program. Test
// code only.

#include <string_view>

namespace Tracking::LegacyFixtures {

// A sessions export: two saved sessions (the second without any price, so
// its net total cannot be rebuilt) and an unfinished one whose valuation
// comes from the saved price records; plus keys this version has no field for.
inline constexpr std::string_view kSessionsExport = R"({
  "version": 2,
  "exportedBy": "tracker 0.2.9",
  "autoSpotEnabled": true,
  "autoSpotLocked": false,
  "selectedZone": {"zoneName": "Sunken Quarry", "monsterDamageType": "melee"},
  "metadata": {"42": {"price": 1200, "taxRule": 0}},
  "history": [
    {
      "id": "s-1",
      "profile": {"name": "Avel", "level": 61, "className": "Seraph", "specialization": "Ardent"},
      "activityType": "grinding",
      "zoneName": "Sunken Quarry",
      "spotId": "quarry-2",
      "dateLabel": "3/7/2025, 9:05:02 PM",
      "startedAt": "2025-03-07T21:05:02Z",
      "monstersDefeated": 120,
      "monsterCountSource": "capture",
      "monsterDamageType": "melee",
      "captureSource": "live",
      "captureDiagnostics": {"pickups": 14, "dropped": 0},
      "elapsedSeconds": 3600,
      "valuationSettings": {"familyFame": 1200, "valuePack": true, "merchantRing": false, "region": "EU"},
      "valuationVersion": 2,
      "valuationBaseline": {"42": {"price": 1200, "taxRule": 1, "marketPrice": 1200}},
      "priceOverrides": {"43": 55},
      "loot": [
        {"itemId": 42, "quantity": "3"},
        {"itemId": 43, "quantity": 10, "grossContribution": 500, "netContribution": 500}
      ],
      "selectedBuffs": [
        {"group": "food", "id": "buff-7", "costPerUse": 3000, "durationSeconds": 1800,
         "costDenominator": 2, "costRegion": "EU", "costSource": "market",
         "costRetrievedAt": "2025-03-07T20:00:00Z"}
      ],
      "grossSilver": 4150,
      "netSilver": 3603
    },
    {
      "id": "s-2",
      "profile": {"name": "Avel", "className": "Seraph"},
      "activityType": "gathering",
      "zoneName": "Old Mill",
      "dateLabel": "3/6/2025, 8:00:00 PM",
      "elapsedSeconds": 60,
      "loot": [{"itemId": 44, "quantity": 1}]
    }
  ],
  "active": {
    "id": "a-1",
    "profile": {"name": "Avel", "level": 61, "className": "Seraph"},
    "zoneName": "Sunken Quarry",
    "dateLabel": "3/8/2025, 7:00:00 PM",
    "startedAt": "2025-03-08T19:00:00Z",
    "elapsedSeconds": 600,
    "valuationBaseline": {"42": {}},
    "loot": [{"itemId": 42, "quantity": 2}],
    "grossSilver": 2400,
    "netSilver": 2400
  }
})";

// The import report of kSessionsExport, byte for byte.
inline constexpr std::string_view kSessionsReport = R"({
  "ApplicationVersion": "0.3.10",
  "Success": true,
  "HistoryCount": 2,
  "HasActive": true,
  "PreferencesImported": false,
  "Warnings": [
    "s-2: incomplete reconstructed valuation; original totals retained in LegacyEvidence"
  ],
  "Error": null
}
)";

// A preferences export setting every field that has a legacy key, with the
// settings as JSON text and one key this version does not know.
inline constexpr std::string_view kPreferencesExport = R"({
  "dravel.settings.v1": "{\"profile\":{\"name\":\"Avel\",\"level\":61,\"className\":\"Seraph\",\"specialization\":\"Solemn\"},\"familyFame\":1200,\"valuePack\":true,\"merchantRing\":true,\"region\":\"EU\",\"autoSaveOnExit\":true,\"persistentSession\":true,\"sessionSound\":true,\"alwaysOnTop\":true,\"hudEnabled\":false,\"hudDragging\":true,\"hudPosition\":\"custom\",\"uiScale\":120,\"hudOpacity\":80,\"shortcut\":\"Ctrl+Shift+K\",\"theme\":\"dark\"}",
  "dravel.capture-adapter": "eth0"
})";

// The import report of kPreferencesExport, byte for byte.
inline constexpr std::string_view kPreferencesReport = R"({
  "ApplicationVersion": "0.3.10",
  "Success": true,
  "HistoryCount": 0,
  "HasActive": false,
  "PreferencesImported": true,
  "Warnings": [],
  "Error": null
}
)";

}  // namespace Tracking::LegacyFixtures
