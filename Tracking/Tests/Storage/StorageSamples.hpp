#pragma once
// StorageSamples: valid session records and archives for the storage tests,
// the crash helper and the benchmark, each built deterministically from a
// few numbers so that a reader can rebuild what a writer saved. Test code only.

#include "Tracking/Source/Storage/ArchiveRecords.hpp"
#include "Tracking/Source/Storage/SessionArchive.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <string>

namespace Tracking::StorageSamples {

namespace Valuation = Logic::ValuationSnapshots;
using SessionRecord = ::Tracking::SessionArchive::SessionRecord;
using SessionArchive = ::Tracking::SessionArchive::SessionArchive;

inline Valuation::PriceBaseline MarketBaseline(uint32_t item, uint64_t price) {
  Valuation::PriceBaseline baseline;
  baseline.ItemID = item;
  baseline.ItemPrice = price;
  baseline.ItemPriceSource = Valuation::ItemPriceSource::Market;
  baseline.ItemTaxTreatment = Valuation::ItemTaxTreatment::TaxableMarket;
  baseline.MarketUnitPrice = price;
  baseline.Evidence.Region = "EU";
  baseline.Evidence.SourceId = "grind-tracker";
  baseline.Evidence.SourceTimestampUnixMilliseconds = 1'761'868'800'000;
  baseline.Evidence.RecordedAtUnixMilliseconds = 1'761'869'000'000;
  return baseline;
}

// A complete session: every optional field present, one line per item.
inline SessionRecord SampleRecord(std::string id, uint32_t items = 1, uint64_t seed = 3) {
  SessionRecord record;
  auto& m = record.Metadata;
  m.Id = std::move(id);
  m.Profile = {"Ilvar", 61, "Seraph", "Ardent"};
  m.Activity = ArchiveRecords::ActivityType::Grinding;
  m.ZoneName = "Velmora Ruins";
  m.SpotId = "velmora-ruins";
  m.DateLabel = "3/7/2025, 9:05:02 PM";
  m.StartedAt = "2025-03-07T21:05:02.042+00:00";
  m.MonstersDefeated = "12";
  m.MonsterCounter = Logic::TextChecks::MonsterCounterRecord{"12", std::nullopt, "run-1", "44"};
  m.MonsterCountSource = "Trash pickups";
  m.MonsterDamageType = "Magic";
  m.CaptureSource = "live";
  m.CaptureDiagnostics = {{"InstanceEvidenceUnavailable", "2"}};
  m.SilverPerHourGraph = {{"60000", "-1200"}, {"120000", "4200"}};
  auto& r = record.Report;
  r.ElapsedTime = 3'600'000;
  r.Valuation.TaxSettings = Valuation::TaxSettings{1'000, true, false};
  for (uint32_t i = 0; i < items; ++i) {
    const uint32_t item = 7 + i;
    r.Loot.push_back({item, seed + i});
    Logic::IgnoreError(Valuation::InsertPriceBaseline(r.Valuation.ItemBaselines, MarketBaseline(item, 1'500 + i)),
                       "the sample's items are distinct and not 0");
  }
  Logic::IgnoreError(Valuation::SetPriceOverride(r.Valuation, 7, 1'400),
                     "item 7 has its baseline whenever the sample has items");
  Logic::BuffCosts::SelectedBuff buff;
  buff.BuffId = "elixir-of-might";
  buff.CostPerUse = 20'000;
  buff.DurationMilliseconds = 900'000;
  buff.ChargeDenominator = 1;
  buff.Evidence.Region = "EU";
  buff.Evidence.RecordedAtUnixMilliseconds = 1'761'869'000'000;
  r.SelectedBuffs.push_back(buff);
  return record;
}

// An archive whose content follows from its revision alone.
inline SessionArchive ArchiveForRevision(uint64_t revision, uint32_t records, uint32_t items) {
  SessionArchive archive;
  archive.Revision = revision;
  for (uint32_t i = 0; i < records; ++i) {
    archive.History.push_back(SampleRecord("session-" + std::to_string(revision) + "-" + std::to_string(i),
                                           items, revision + i + 1));
  }
  archive.Active = SampleRecord("active-" + std::to_string(revision), items, revision + 1);
  archive.SelectedSpotId = "velmora-ruins";
  archive.SelectedActivity = ArchiveRecords::ActivityType::Grinding;
  archive.AutoSpotEnabled = revision % 2 == 0;
  return archive;
}

// The text a save writes for `archive`.
inline std::string ArchiveText(const SessionArchive& archive) {
  std::string out;
  Json::Writer writer(out);
  ArchiveRecords::WriteSessionsEnvelope(writer, ::Tracking::SessionArchive::ArchiveToWire(archive));
  return out;
}

// The most history records of `items` lines whose ArchiveForRevision still
// fits the session store's expanded limit with `room` bytes to spare.
inline uint32_t RecordsAtTheLimit(uint32_t items, uint64_t room = 0) {
  const size_t one = ArchiveText(ArchiveForRevision(1, 1, items)).size();
  const size_t two = ArchiveText(ArchiveForRevision(1, 2, items)).size();
  return static_cast<uint32_t>((StoreFiles::kSessionStoreLimits.ExpandedBytes - room - one) / (two - one));
}

}  // namespace Tracking::StorageSamples
