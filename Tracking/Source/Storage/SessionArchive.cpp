// SessionArchive: conversion between the stored and the in-memory archive,
// and the archive and record rules, in the order the checks must run.

#include "Tracking/Source/Storage/SessionArchive.hpp"

#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"

#include <set>
#include <unordered_set>

namespace Tracking::SessionArchive {
namespace {

namespace Valuation = Logic::ValuationSnapshots;
using ArchiveRecords::WireArchive;
using ArchiveRecords::WireLoot;
using ArchiveRecords::WireRecord;
using Logic::Unexpected;
using StorageError::StorageError;
using ValuationRecords::WireBuff;
using ValuationRecords::WireEvidence;
using ValuationRecords::WirePrice;

// Both caps are fixed here, unlike the counts in StoreLimits, because ValidateMetadata gets no
// limits. A count equal to the cap passes; one more is LimitExceeded. Lowering either cap makes a
// stored archive above the new value fail on its next read.
constexpr size_t kMaxCaptureDiagnostics = 64;
constexpr size_t kMaxGraphPoints = 240;

// An absent text is a success holding an empty optional, so "not recorded" stays apart from a
// recorded "0". Only a text that is present and malformed is an error.
StoreExpected<std::optional<uint64_t>> ParseOptionalDecimal(const std::optional<std::string>& text) {
  if (!text) return std::optional<uint64_t>();
  return std::optional<uint64_t>(TRY(ParseStoredDecimal(*text)));
}

StoreExpected<void> CheckOptionalTextLimit(const std::optional<std::string>& text, size_t max_bytes) {
  if (!text) return {};
  return CheckTextLimit(*text, max_bytes);
}

// The inverse of ParseOptionalDecimal: an empty value stays absent in the stored form and is not
// written as "0".
std::optional<std::string> FormatOptional(const std::optional<uint64_t>& value) {
  if (!value) return std::nullopt;
  return Logic::DecimalText::FormatDecimalU64(*value);
}

// RecordedAtUnixMilliseconds is required, while the source timestamp may be absent. Region and
// SourceId are copied unchecked; CheckEvidenceTexts limits them later, when ValidateSessionRecord
// runs on the finished record.
StoreExpected<Valuation::PriceEvidence> EvidenceFromWire(const WireEvidence& wire) {
  Valuation::PriceEvidence evidence;
  evidence.SourceTimestampUnixMilliseconds = TRY(ParseOptionalDecimal(wire.SourceTimestampUnixMilliseconds));
  evidence.RecordedAtUnixMilliseconds = TRY(ParseStoredDecimal(wire.RecordedAtUnixMilliseconds));
  evidence.Region = wire.Region;
  evidence.SourceId = wire.SourceId;
  return evidence;
}

WireEvidence EvidenceToWire(const Valuation::PriceEvidence& evidence) {
  // The values are given by position, so their order must follow the members of WireEvidence.
  // Region and SourceId are both optional texts, and swapping them would still compile.
  return WireEvidence{evidence.Region, evidence.SourceId,
                      FormatOptional(evidence.SourceTimestampUnixMilliseconds),
                      Logic::DecimalText::FormatDecimalU64(evidence.RecordedAtUnixMilliseconds)};
}

// A source or treatment name that does not parse refuses the baseline; no default is put in its
// place. The four prices may each be absent, but the evidence must convert.
StoreExpected<Valuation::PriceBaseline> BaselineFromWire(const WirePrice& wire) {
  const auto source = Valuation::ParseItemPriceSource(wire.ItemPriceSource);
  if (!source) return Unexpected(StorageError::Validation("Price source"));
  const auto treatment = Valuation::ParseItemTaxTreatment(wire.ItemTaxTreatment);
  if (!treatment) return Unexpected(StorageError::Validation("Tax treatment"));
  Valuation::PriceBaseline baseline;
  baseline.ItemID = wire.ItemID;
  baseline.ItemPriceSource = *source;
  baseline.ItemTaxTreatment = *treatment;
  baseline.ItemPrice = TRY(ParseOptionalDecimal(wire.ItemPrice));
  baseline.MarketUnitPrice = TRY(ParseOptionalDecimal(wire.MarketUnitPrice));
  baseline.VendorUnitPrice = TRY(ParseOptionalDecimal(wire.VendorUnitPrice));
  baseline.ReferenceUnitPrice = TRY(ParseOptionalDecimal(wire.ReferenceUnitPrice));
  baseline.Evidence = TRY(EvidenceFromWire(wire.Evidence));
  return baseline;
}

StoreExpected<Valuation::ValuationSnapshot> ValuationFromWire(const ValuationRecords::WireValuation& wire) {
  Valuation::ValuationSnapshot snapshot;
  // Absent tax settings stay absent, so a reader can tell them from settings stored with their
  // values off.
  if (wire.TaxSettings) {
    snapshot.TaxSettings = Valuation::TaxSettings{wire.TaxSettings->FamilyFame, wire.TaxSettings->ValuePack,
                                                  wire.TaxSettings->MerchantRing};
  }
  for (const WirePrice& price : wire.ItemBaselines) {
    // Looked up before the insert so that a repeated item is reported as a duplicate, apart from a
    // baseline that InsertPriceBaseline itself refuses. Neither the first nor the last of two
    // entries wins; the whole conversion fails.
    if (snapshot.ItemBaselines.contains(price.ItemID)) {
      return Unexpected(StorageError::Validation("Duplicate baseline"));
    }
    Valuation::PriceBaseline baseline = TRY(BaselineFromWire(price));
    if (!Valuation::InsertPriceBaseline(snapshot.ItemBaselines, std::move(baseline))) {
      return Unexpected(StorageError::Validation("Baseline"));
    }
  }
  // Remembers the item IDs met so far, since the stored overrides are a list that can name an item
  // twice. With entries for items 5, 7 and 5, the third insert returns false and the conversion
  // fails before its price is parsed.
  std::set<uint32_t> overridden;
  for (const auto& entry : wire.PriceOverrides) {
    if (!overridden.insert(entry.ItemId).second) {
      return Unexpected(StorageError::Validation("Duplicate override"));
    }
    const uint64_t unit_price = TRY(ParseStoredDecimal(entry.UnitPrice));
    if (!Valuation::SetPriceOverride(snapshot, entry.ItemId, unit_price)) {
      return Unexpected(StorageError::Validation("Override"));
    }
  }
  return snapshot;
}

// Converts without judging: the length of BuffId and the evidence texts are checked in
// ValidateSessionRecord, once the report is complete.
StoreExpected<Logic::BuffCosts::SelectedBuff> BuffFromWire(const WireBuff& wire) {
  Logic::BuffCosts::SelectedBuff buff;
  buff.CostPerUse = TRY(ParseOptionalDecimal(wire.CostPerUse));
  buff.DurationMilliseconds = TRY(ParseOptionalDecimal(wire.DurationMilliseconds));
  buff.Evidence = TRY(EvidenceFromWire(wire.Evidence));
  buff.BuffId = wire.BuffId;
  buff.ChargeDenominator = wire.ChargeDenominator;
  return buff;
}

// The caller must have made sure that MonsterCounter is present, as it is dereferenced at once.
StoreExpected<void> CheckMonsterCounter(const SessionMetadata& metadata) {
  const auto& counter = *metadata.MonsterCounter;
  // Parsed only to prove the texts are valid decimals; the numbers are dropped, because metadata
  // keeps its decimals as texts.
  TRY(ParseOptionalDecimal(counter.AutoCount));
  TRY(ParseOptionalDecimal(counter.Override));
  TRY(ParseOptionalDecimal(counter.LastSequence));
  if (counter.CaptureEpoch) {
    TRY_VOID(CheckTextLimit(*counter.CaptureEpoch, 80));
    if (counter.CaptureEpoch->empty()) return Unexpected(StorageError::Validation("Empty pickup stream"));
  }
  // The epoch and the last sequence belong together: both present or both absent. One without the
  // other is refused.
  if (counter.CaptureEpoch.has_value() != counter.LastSequence.has_value()) {
    return Unexpected(StorageError::Validation("Incomplete pickup stream"));
  }
  // MonstersDefeated shows the override, else the automatic count, else nothing.
  const std::optional<std::string>& shown = counter.Override ? counter.Override : counter.AutoCount;
  // MonstersDefeated must repeat the shown value exactly. With AutoCount "120" and Override "130"
  // it must be "130"; without the override, "120"; with neither, absent. Comparing texts is enough
  // because a stored decimal has no leading zeros, so equal numbers have equal texts.
  if (shown != metadata.MonstersDefeated) {
    return Unexpected(StorageError::Validation("Monster counter projection"));
  }
  return {};
}

StoreExpected<void> CheckGraph(const SessionMetadata& metadata, uint64_t elapsed_time) {
  if (metadata.SilverPerHourGraph.size() > kMaxGraphPoints) {
    return Unexpected(StorageError::LimitExceeded("Session graph"));
  }
  // Optional rather than starting at 0, so that a first point at 0 milliseconds passes the
  // rising-time check.
  std::optional<uint64_t> previous;
  for (const auto& point : metadata.SilverPerHourGraph) {
    const uint64_t elapsed = TRY(ParseStoredDecimal(point.ElapsedMilliseconds));
    // A rate that is no number at all is InvalidDecimal; one that parses but is not written in its
    // canonical form fails below as a Validation error.
    if (!Logic::DecimalText::ParseDecimalI128(point.SilverPerHour)) {
      return Unexpected(StorageError::InvalidDecimal());
    }
    // Times must rise strictly and may reach the session's elapsed time but not pass it. With an
    // elapsed time of 60000, points at 1000 and 60000 pass; a second point at 60000, or one at
    // 60001, fails.
    if (elapsed > elapsed_time || (previous && elapsed <= *previous) ||
        !Logic::DecimalText::IsCanonicalDecimalI128(point.SilverPerHour)) {
      return Unexpected(StorageError::Validation("Session graph"));
    }
    previous = elapsed;
  }
  return {};
}

// The record's metadata, checked before its report: the text limits, the
// start timestamp, the monster count, the capture source, the diagnostics,
// then the graph against the elapsed time. The first fault met is the error.
StoreExpected<void> ValidateMetadata(const SessionMetadata& metadata, uint64_t elapsed_time) {
  TRY_VOID(CheckTextLimit(metadata.Id, 80));
  if (Logic::DecimalText::IsBlank(metadata.Id)) return Unexpected(StorageError::Validation("Empty session ID"));
  TRY_VOID(ValidateProfileSnapshot(metadata.Profile));
  TRY_VOID(CheckTextLimit(metadata.ZoneName, 1'024));
  TRY_VOID(CheckTextLimit(metadata.DateLabel, 512));
  TRY_VOID(CheckTextLimit(metadata.MonsterCountSource, 1'024));
  TRY_VOID(CheckOptionalTextLimit(metadata.SpotId, 512));
  if (metadata.StartedAt && !Rfc3339::ParseRfc3339(*metadata.StartedAt)) {
    return Unexpected(StorageError::Validation("Start timestamp"));
  }
  TRY(ParseOptionalDecimal(metadata.MonstersDefeated));
  // Without a counter, MonstersDefeated stands alone and only has to be a valid decimal. With one,
  // it must also agree with the counter's values.
  if (metadata.MonsterCounter) TRY_VOID(CheckMonsterCounter(metadata));
  // An absent source passes; a present one must match one of the three names exactly, including
  // case.
  if (metadata.CaptureSource && *metadata.CaptureSource != "live" &&
      *metadata.CaptureSource != "development" && *metadata.CaptureSource != "offline-replay") {
    return Unexpected(StorageError::Validation("Capture source"));
  }
  TRY_VOID(CheckOptionalTextLimit(metadata.MonsterDamageType, 80));
  // The count is checked before the loop, so an oversized collection is refused without looking at
  // its entries.
  if (metadata.CaptureDiagnostics.size() > kMaxCaptureDiagnostics) {
    return Unexpected(StorageError::LimitExceeded("Capture diagnostics"));
  }
  for (const auto& [name, value] : metadata.CaptureDiagnostics) {
    TRY_VOID(CheckTextLimit(name, 128));
    TRY(ParseStoredDecimal(value));
  }
  return CheckGraph(metadata, elapsed_time);
}

// The fields the stored and the in-memory archive hold alike.
template <class From, class To>
void CopySelections(const From& from, To& to) {
  // One template serves both directions, reading and saving. A selection field added to both
  // archive types must be added here too, or it is silently lost on each conversion.
  to.SelectedSpotId = from.SelectedSpotId;
  to.SelectedActivity = from.SelectedActivity;
  to.SelectedZone = from.SelectedZone;
  to.SelectedMonsterDamageType = from.SelectedMonsterDamageType;
  to.AutoSpotEnabled = from.AutoSpotEnabled;
  to.AutoSpotLocked = from.AutoSpotLocked;
  to.LegacyArchiveEvidence = from.LegacyArchiveEvidence;
}

StoreExpected<void> CheckEvidenceTexts(const Valuation::PriceEvidence& evidence) {
  // Used for baselines and buffs alike. Only the two texts need checking here, as the timestamps
  // are already numbers in memory.
  TRY_VOID(CheckOptionalTextLimit(evidence.Region, 32));
  return CheckOptionalTextLimit(evidence.SourceId, 1'024);
}

}  // namespace

// The one place where stored unsigned decimals become numbers, so each failure gives the same
// InvalidDecimal, whatever the field. "18446744073709551615" is the largest accepted text; adding
// one overflows 64 bits and fails, as does "007".
StoreExpected<uint64_t> ParseStoredDecimal(std::string_view text) {
  auto value = Logic::DecimalText::ParseDecimalU64(text);
  if (!value) return Unexpected(StorageError::InvalidDecimal());
  return *value;
}

StoreExpected<void> CheckTextLimit(std::string_view text, size_t max_bytes) {
  // The size counts bytes, not characters: a limit of 240 holds 80 characters of three UTF-8 bytes
  // each. The NUL search is needed because a string_view can carry a NUL inside its length.
  if (text.size() > max_bytes || text.find('\0') != std::string_view::npos) {
    return Unexpected(StorageError::Validation("String length or NUL"));
  }
  return {};
}

StoreExpected<void> ValidateProfileSnapshot(const ProfileSnapshot& profile) {
  TRY_VOID(CheckTextLimit(profile.Name, 240));
  TRY_VOID(CheckTextLimit(profile.ClassName, 160));
  TRY_VOID(CheckTextLimit(profile.Specialization, 80));
  // An absent level passes; 0 and 1000 are both refused.
  if (profile.Level && (*profile.Level < 1 || *profile.Level > 999)) {
    return Unexpected(StorageError::Validation("Profile level"));
  }
  const std::string_view specialization = profile.Specialization;
  const bool common = specialization.empty() || specialization == "Awakening" || specialization == "Heritage";
  // "Ardent" and "Solemn" depend on the class, so changing ClassName alone can make a valid
  // profile invalid. Comparisons are exact, including case.
  const bool seraph = profile.ClassName == "Seraph" && (specialization == "Ardent" || specialization == "Solemn");
  if (!common && !seraph) return Unexpected(StorageError::Validation("Specialization"));
  return {};
}

StoreExpected<SessionRecord> RecordFromWire(const WireRecord& wire, const StoreLimits& limits) {
  const auto& report = wire.Report;
  // Counted on the stored form first, so the limits bound the reserves and the conversion work
  // below.
  if (report.Loot.size() > limits.ItemEntries || report.Valuation.ItemBaselines.size() > limits.ItemEntries ||
      report.Valuation.PriceOverrides.size() > limits.ItemEntries ||
      report.SelectedBuffs.size() > limits.BuffEntries) {
    return Unexpected(StorageError::LimitExceeded("Record collections"));
  }
  SessionRecord record;
  record.Report.Valuation = TRY(ValuationFromWire(report.Valuation));
  record.Report.Loot.reserve(report.Loot.size());
  for (const WireLoot& loot : report.Loot) {
    record.Report.Loot.push_back({loot.ItemId, TRY(ParseStoredDecimal(loot.Quantity))});
  }
  record.Report.SelectedBuffs.reserve(report.SelectedBuffs.size());
  for (const WireBuff& buff : report.SelectedBuffs) record.Report.SelectedBuffs.push_back(TRY(BuffFromWire(buff)));
  record.Report.ElapsedTime = TRY(ParseStoredDecimal(report.ElapsedTime));
  record.Metadata = wire.Metadata;
  // Runs last because the rules span the whole record: the graph in the metadata is measured
  // against the report's ElapsedTime. A caller therefore never receives a record that is converted
  // but unchecked.
  TRY_VOID(ValidateSessionRecord(record, limits));
  return record;
}

// Cannot report an error and checks nothing; the save paths validate the archive before they come
// here.
WireRecord RecordToWire(const SessionRecord& record) {
  using Logic::DecimalText::FormatDecimalU64;
  WireRecord wire;
  wire.Metadata = record.Metadata;
  const ValuationReport& report = record.Report;
  wire.Report.ElapsedTime = FormatDecimalU64(report.ElapsedTime);
  wire.Report.Loot.reserve(report.Loot.size());
  for (const auto& line : report.Loot) wire.Report.Loot.push_back({line.ItemId, FormatDecimalU64(line.Quantity)});
  auto& valuation = wire.Report.Valuation;
  if (report.Valuation.TaxSettings) {
    const auto& tax = *report.Valuation.TaxSettings;
    valuation.TaxSettings = ValuationRecords::WireTax{tax.FamilyFame, tax.ValuePack, tax.MerchantRing};
  }
  valuation.ItemBaselines.reserve(report.Valuation.ItemBaselines.size());
  for (const auto& [item, baseline] : report.Valuation.ItemBaselines) {
    // The enums are stored by name, and BaselineFromWire must be able to parse those names again.
    // The values are positional and several share a type, so a changed member order in WirePrice
    // needs the same change here.
    valuation.ItemBaselines.push_back(WirePrice{
        baseline.ItemID, FormatOptional(baseline.ItemPrice),
        std::string(Valuation::ItemPriceSourceName(baseline.ItemPriceSource)),
        std::string(Valuation::ItemTaxTreatmentName(baseline.ItemTaxTreatment)),
        FormatOptional(baseline.MarketUnitPrice), FormatOptional(baseline.VendorUnitPrice),
        FormatOptional(baseline.ReferenceUnitPrice), EvidenceToWire(baseline.Evidence)});
  }
  for (const auto& [item, unit_price] : report.Valuation.PriceOverrides) {
    valuation.PriceOverrides.push_back({item, FormatDecimalU64(unit_price)});
  }
  for (const auto& buff : report.SelectedBuffs) {
    wire.Report.SelectedBuffs.push_back(WireBuff{buff.BuffId, FormatOptional(buff.CostPerUse),
                                                 FormatOptional(buff.DurationMilliseconds),
                                                 buff.ChargeDenominator, EvidenceToWire(buff.Evidence)});
  }
  return wire;
}

StoreExpected<SessionArchive> ArchiveFromWire(const WireArchive& wire, const StoreLimits& limits) {
  // Refused before the reserve and before a single record is converted.
  if (wire.History.size() > limits.HistoryRecords) return Unexpected(StorageError::LimitExceeded("History"));
  SessionArchive archive;
  archive.Revision = TRY(ParseStoredDecimal(wire.Revision));
  archive.History.reserve(wire.History.size());
  for (const WireRecord& record : wire.History) archive.History.push_back(TRY(RecordFromWire(record, limits)));
  if (wire.Active) archive.Active = TRY(RecordFromWire(*wire.Active, limits));
  CopySelections(wire, archive);
  // Adds what no single record can show: the limits on the selection texts and the uniqueness of
  // session IDs across the history.
  TRY_VOID(ValidateSessionArchive(archive, limits));
  return archive;
}

// The save path compresses the history as a separate piece and writes this result around it, so
// the history must stay empty here.
WireArchive ArchiveToWireBesideHistory(const SessionArchive& archive) {
  WireArchive wire;
  wire.Revision = Logic::DecimalText::FormatDecimalU64(archive.Revision);
  if (archive.Active) wire.Active = RecordToWire(*archive.Active);
  CopySelections(archive, wire);
  return wire;
}

// Keeps the history in its order in memory. The store uses this full form when it has to compress
// the whole text at once.
WireArchive ArchiveToWire(const SessionArchive& archive) {
  WireArchive wire = ArchiveToWireBesideHistory(archive);
  wire.History.reserve(archive.History.size());
  for (const SessionRecord& record : archive.History) wire.History.push_back(RecordToWire(record));
  return wire;
}

StoreExpected<void> ValidateSessionArchive(const SessionArchive& archive, const StoreLimits& limits,
                                           const std::vector<bool>& passed) {
  if (archive.History.size() > limits.HistoryRecords) {
    return Unexpected(StorageError::LimitExceeded("Session history"));
  }
  TRY_VOID(CheckOptionalTextLimit(archive.SelectedSpotId, 128));
  TRY_VOID(CheckOptionalTextLimit(archive.SelectedZone, 1'024));
  TRY_VOID(CheckOptionalTextLimit(archive.SelectedMonsterDamageType, 80));
  // The views point into the archive's own ID strings, which stay unchanged during the call, so no
  // ID is copied. Only history IDs are entered; the active session's ID is not compared with them.
  std::unordered_set<std::string_view> ids;
  ids.reserve(archive.History.size());
  for (size_t i = 0; i < archive.History.size(); ++i) {
    const SessionRecord& record = archive.History[i];
    // A missing flag counts as not passed, so the default empty vector checks each record. With
    // three records and flags {true, false}, the first is skipped and the other two are checked.
    if (i >= passed.size() || !passed[i]) TRY_VOID(ValidateSessionRecord(record, limits));
    // Done for skipped records too: a record that passed on its own can still share its ID with
    // another one.
    if (!ids.insert(record.Metadata.Id).second) return Unexpected(StorageError::Validation("Duplicate session ID"));
  }
  if (archive.Active) TRY_VOID(ValidateSessionRecord(*archive.Active, limits));
  return {};
}

StoreExpected<void> ValidateSessionRecord(const SessionRecord& record, const StoreLimits& limits) {
  const ValuationReport& report = record.Report;
  TRY_VOID(ValidateMetadata(record.Metadata, report.ElapsedTime));
  // Repeated from RecordFromWire because records built in memory reach a save without going
  // through that conversion. The counts come before the ledger's check, which then works on
  // bounded loot and baselines.
  if (report.Loot.size() > limits.ItemEntries || report.Valuation.ItemBaselines.size() > limits.ItemEntries) {
    return Unexpected(StorageError::LimitExceeded("Session items"));
  }
  if (report.SelectedBuffs.size() > limits.BuffEntries) return Unexpected(StorageError::LimitExceeded("Session buffs"));
  // The accounting rules belong to the ledger; its refusal becomes a single Validation error here.
  if (!Logic::SessionLedger::CheckValuationReport(report)) {
    return Unexpected(StorageError::Validation("Accounting report"));
  }
  for (const auto& [item, baseline] : report.Valuation.ItemBaselines) TRY_VOID(CheckEvidenceTexts(baseline.Evidence));
  for (const auto& buff : report.SelectedBuffs) {
    TRY_VOID(CheckTextLimit(buff.BuffId, 128));
    TRY_VOID(CheckEvidenceTexts(buff.Evidence));
  }
  return {};
}

}  // namespace Tracking::SessionArchive
