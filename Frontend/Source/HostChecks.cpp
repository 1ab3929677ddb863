// HostChecks: limits on the parsed value first, then the tracking library's
// readers, then the value rules, each in the order of the record.

#include "Frontend/Source/HostChecks.hpp"

#include "Frontend/Source/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/TextChecks.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/RecordFields.hpp"
#include "Tracking/Source/Pages/SnapshotReading.hpp"

#include <limits>
#include <set>
#include <string>

namespace Frontend::HostChecks {
namespace {

using Logic::Expected;
using Logic::Fail;
using Tracking::PageRecords::HudTrend;
using Tracking::PageRecords::LootRow;
using Tracking::PageRecords::RecoverySnapshot;
using Tracking::SnapshotRecords::HudSnapshot;
using Tracking::SnapshotRecords::TrackingSnapshot;
using Logic::TrackingPhases::TrackingPhase;

using OptionalText = std::optional<std::string>;

// Decides whether JSON text from the host may reach the page's state or document layer. A check
// parses the text, counts array entries on the raw value where limits apply, has a reader build a
// typed record, and then tests that record's numbers, identities and order. The first failing step
// returns its error, so later steps can rely on the earlier ones. The tracking and HUD checks hand
// back the record, which Application::OpenEditor uses; the others report just success or an error.
// Nothing is kept between calls.
Expected<Tracking::Json::Value> Parse(std::string_view json) {
  auto value = Tracking::Json::ParseStrictJson(json);
  if (!value) return Fail(ErrorCodes::kInvalidResponse, value.error().Message);
  return std::move(*value);
}

// A missing key or a value that is not an array counts as 0, so it passes the limits and its shape
// is left to the reader.
size_t ArraySize(const Tracking::Json::Value* value) {
  const auto* array = value != nullptr ? value->AsArray() : nullptr;
  return array != nullptr ? array->size() : 0;
}

// Limits before any record is read.
Expected<void> CheckLimits(const Tracking::Json::Value& value, size_t max_loot) {
  // A count equal to the limit still passes. The caller supplies the loot limit because the HUD
  // and the full snapshot have different ones.
  if (ArraySize(value.Find("Loot")) > max_loot || ArraySize(value.Find("History")) > kMaxHistoryRows)
    return Fail(ErrorCodes::kInvalidSnapshot, "Snapshot limits exceeded.");
  const auto* trend = value.Find("Trend");
  if (trend != nullptr && ArraySize(trend->Find("Points")) > kMaxTrendPoints)
    return Fail(ErrorCodes::kInvalidSnapshot, "HUD trend limits exceeded.");
  return {};
}

// Digits without a leading zero ("0" itself is fine).
bool IsDigitText(std::string_view text) {
  // "0" and "70" pass; "" and "07" do not.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A signed text as the host writes it: "-" and the digits when negative, never "+" or "-0".
bool IsSignedText(std::string_view text) {
  if (!text.starts_with('-')) return IsDigitText(text);
  // "-5" is tested as "5", and "-05" fails on its leading zero. "-0" would pass as "0", hence the
  // separate comparison.
  return IsDigitText(text.substr(1)) && text != "-0";
}

Expected<void> CheckDecimal(const OptionalText& text) {
  // The parsed number is dropped; TRY is here to return the parser's error. An absent text passes.
  if (text) TRY(Logic::DecimalText::ParseDecimalU64(*text));
  return {};
}

Expected<void> CheckMoney(const OptionalText& text) {
  if (!text) return {};
  // Money has no sign, so "-1" stops here; amounts that may be negative go through CheckSigned.
  // The form is tested before the reader, which then only has to settle the 128-bit range.
  if (!IsDigitText(*text)) return Fail(ErrorCodes::kInvalidSnapshot, "Invalid monetary value.");
  if (!Logic::DecimalText::ReadLenientDigits(*text, std::numeric_limits<Logic::DecimalText::U128>::max()))
    return Fail(ErrorCodes::kInvalidSnapshot, "Monetary value exceeds its range.");
  return {};
}

Expected<void> CheckSigned(const OptionalText& text) {
  if (!text) return {};
  // Form and range get separate messages: "+5" fails here, while a 1 followed by 39 zeros has a
  // valid form and fails the range test below.
  if (!IsSignedText(*text)) return Fail(ErrorCodes::kInvalidDecimal, "Invalid signed decimal.");
  if (!Logic::DecimalText::ParseDecimalI128(*text))
    return Fail(ErrorCodes::kInvalidDecimal, "Signed number exceeds the supported range.");
  return {};
}

Expected<void> CheckTrashRate(const OptionalText& text) {
  // Applies the same two tests as CheckSigned, but reports both failures as one snapshot error.
  if (text && (!IsSignedText(*text) || !Logic::DecimalText::ParseDecimalI128(*text)))
    return Fail(ErrorCodes::kInvalidSnapshot, "Invalid trash rate.");
  return {};
}

bool HasControl(const OptionalText& text) {
  return text && Logic::TextChecks::TextHasControlCharacter(*text);
}

Expected<void> CheckLoot(const std::vector<LootRow>& loot) {
  std::set<uint32_t> seen;
  for (const LootRow& row : loot) {
    // The insert fails for an id already seen, so ids are unique and nonzero afterwards.
    // Application::OpenEditor relies on this when it finds a row by ItemId, since a second match
    // would overwrite the draft.
    if (row.ItemId == 0 || !seen.insert(row.ItemId).second) return Fail(ErrorCodes::kInvalidSnapshot, "Invalid loot row.");
    // A malformed quantity returns the parser's own error; a well-formed "0" gets the row error.
    if (TRY(Logic::DecimalText::ParseDecimalU64(row.Quantity)) == 0)
      return Fail(ErrorCodes::kInvalidSnapshot, "Invalid loot row.");
    if (HasControl(row.Name) || HasControl(row.Category) || HasControl(row.IconKey))
      return Fail(ErrorCodes::kInvalidSnapshot, "Invalid item display data.");
    for (const OptionalText* price : {&row.UnitPrice, &row.DefaultUnitPrice, &row.MarketPrice, &row.VendorPrice})
      TRY_VOID(CheckDecimal(*price));
    // Row totals get the 128-bit money rule, wider than the 64-bit prices above: even the product
    // of two 64-bit numbers fits.
    TRY_VOID(CheckMoney(row.Gross));
    TRY_VOID(CheckMoney(row.Net));
  }
  return {};
}

Expected<void> CheckTrend(const HudTrend& trend) {
  TRY_VOID(CheckSigned(trend.SilverPerHour));
  TRY_VOID(CheckTrashRate(trend.TrashPerHour));
  TRY_VOID(CheckTrashRate(trend.SessionTrashPerHour));
  std::optional<uint64_t> previous;
  for (const auto& point : trend.Points) {
    const uint64_t elapsed = TRY(Logic::DecimalText::ParseDecimalU64(point.ElapsedMilliseconds));
    TRY_VOID(CheckSigned(point.SilverPerHour));
    // Times must rise strictly: 0, 1000, 1000 fails at the third point. The first point has
    // nothing to be compared with, so it may be 0.
    if (previous && elapsed <= *previous) return Fail(ErrorCodes::kInvalidSnapshot, "Invalid HUD trend order.");
    previous = elapsed;
  }
  return {};
}

// Recovery is shown exactly while the phase is Recovering, within its time-out.
Expected<void> CheckRecovery(TrackingPhase phase, const std::optional<RecoverySnapshot>& recovery) {
  // The inequality acts as an exclusive or: it refuses a Recovering phase without recovery data
  // and recovery data in another phase. RemainingSeconds may equal the maximum.
  if ((phase == TrackingPhase::Recovering) != recovery.has_value() ||
      (recovery && recovery->RemainingSeconds > kMaxRecoverySeconds))
    return Fail(ErrorCodes::kInvalidSnapshot, "Invalid capture recovery projection.");
  return {};
}

// The keys a HudSnapshot shares with the TrackingSnapshot it is taken from.
template <class Snapshot>
Expected<void> CheckCommon(const Snapshot& snapshot) {
  // The order of these steps decides which error is reported when several values are bad.
  TRY(Logic::DecimalText::ParseDecimalU64(snapshot.Revision));
  TRY_VOID(CheckRecovery(snapshot.Phase, snapshot.Recovery));
  TRY(Logic::DecimalText::ParseDecimalU64(snapshot.ElapsedMilliseconds));
  TRY_VOID(CheckLoot(snapshot.Loot));
  TRY_VOID(CheckSigned(snapshot.KnownProfit));
  TRY_VOID(CheckSigned(snapshot.ProfitPerHour));
  return CheckTrend(snapshot.Trend);
}

Expected<void> CheckHistory(const TrackingSnapshot& snapshot) {
  // The views point into the snapshot's own ids, which outlive this set.
  std::set<std::string_view> seen;
  for (const auto& row : snapshot.History) {
    // The session archive's own rule: no blank and no repeated id.
    if (Logic::DecimalText::IsBlank(row.Id) || !seen.insert(row.Id).second)
      return Fail(ErrorCodes::kInvalidSnapshot, "Invalid history identity.");
    TRY(Logic::DecimalText::ParseDecimalU64(row.ElapsedMilliseconds));
  }
  return {};
}

Expected<void> CheckBuffs(const std::vector<Tracking::PageRecords::BuffSummary>& buffs) {
  for (const auto& buff : buffs) {
    TRY_VOID(CheckDecimal(buff.DurationMilliseconds));
    TRY_VOID(CheckDecimal(buff.CostPerUse));
  }
  return {};
}

Expected<void> CheckSnapshot(const TrackingSnapshot& snapshot) {
  TRY_VOID(CheckMoney(snapshot.KnownBuffHourlyCost));
  TRY_VOID(CheckBuffs(snapshot.SelectedBuffs));
  TRY_VOID(CheckCommon(snapshot));
  TRY_VOID(CheckDecimal(snapshot.MonstersDefeated));
  // These are plain strings, not optionals, so CheckMoney receives a present value and refuses an
  // empty one instead of treating it as absent.
  for (const std::string* money : {&snapshot.KnownGross, &snapshot.KnownNet, &snapshot.KnownBuffCost})
    TRY_VOID(CheckMoney(*money));
  return CheckHistory(snapshot);
}

// ---- Capture network snapshots ----

using Tracking::CaptureProtocol::CaptureAdapter;
using Tracking::JsonRecords::Decoded;

// The position in this table is the field number that ReadAdapter tests, so reordering entries
// here means changing the numbers there.
constexpr Tracking::JsonRecords::Field kAdapterFields[] = {{"Id"}, {"Name"}, {"Up"}, {"Loopback"}};
constexpr Tracking::JsonRecords::RecordShape kAdapter{"CaptureAdapter", kAdapterFields};
// Positions count from 0 and match the cases in ReadCaptureView: "Detail" is 6 and "NpcapRunning"
// is 9.
constexpr Tracking::JsonRecords::Field kCaptureFields[] = {
    {"Revision"}, {"Adapters"}, {"SelectedAdapter"}, {"ExitLag"},          {"Busy"},
    {"Available"}, {"Detail"},  {"SignatureVersion"}, {"NpcapInstalled"}, {"NpcapRunning"}};
constexpr Tracking::JsonRecords::RecordShape kCapture{"CaptureNetworkSnapshot", kCaptureFields};

// What the page checks of a capture network snapshot; the flags are read and
// left to the document layer.
struct CaptureView {
  std::string Revision;
  std::vector<CaptureAdapter> Adapters;
  OptionalText SelectedAdapter;
  std::string Detail;
  OptionalText SignatureVersion;
};

Decoded<CaptureAdapter> ReadAdapter(const Tracking::Json::Value& value) {
  CaptureAdapter adapter;
  // A TRY inside the lambda returns from the lambda only; the error travels through DecodeRecord
  // to the outer TRY_VOID, which ends ReadAdapter.
  TRY_VOID(Tracking::JsonRecords::DecodeRecord(value, kAdapter, [&](size_t field, const Tracking::Json::Value& item) -> Decoded<void> {
    if (field == 0) adapter.Id = TRY(Tracking::JsonRecords::ReadString(item));
    if (field == 1) adapter.Name = TRY(Tracking::JsonRecords::ReadString(item));
    if (field == 2) adapter.Up = TRY(Tracking::JsonRecords::ReadBool(item));
    if (field == 3) adapter.Loopback = TRY(Tracking::JsonRecords::ReadBool(item));
    return {};
  }));
  return adapter;
}

Decoded<CaptureView> ReadCaptureView(const Tracking::Json::Value& value) {
  CaptureView view;
  TRY_VOID(Tracking::JsonRecords::DecodeRecord(value, kCapture, [&](size_t field, const Tracking::Json::Value& item) -> Decoded<void> {
    switch (field) {
      case 0: view.Revision = TRY(Tracking::JsonRecords::ReadString(item)); break;
      case 1: view.Adapters = TRY(Tracking::JsonRecords::ReadList(item, ReadAdapter)); break;
      case 2: view.SelectedAdapter = TRY(Tracking::RecordFields::ReadOptionalText(item)); break;
      case 6: view.Detail = TRY(Tracking::JsonRecords::ReadString(item)); break;
      case 7: view.SignatureVersion = TRY(Tracking::RecordFields::ReadOptionalText(item)); break;
      // The two Npcap flags are read as optional booleans. Their values are dropped, since only
      // the type matters here.
      case 8:
      case 9: (void)TRY(Tracking::JsonRecords::ReadOptional(item, Tracking::JsonRecords::ReadBool)); break;
      // Covers fields 3, 4 and 5, which must be booleans. A field added to the table without a
      // case of its own would also be read as one.
      default: (void)TRY(Tracking::JsonRecords::ReadBool(item)); break;
    }
    return {};
  }));
  return view;
}

Expected<void> CheckCaptureView(const CaptureView& view) {
  TRY(Logic::DecimalText::ParseDecimalU64(view.Revision));
  std::set<std::string_view> seen;
  for (const CaptureAdapter& adapter : view.Adapters) {
    TRY_VOID(Logic::DecimalText::ValidateAdapterDescription(adapter.Id, adapter.Name));
    // Two adapters may share a name but not an id, because the id is what a selection refers to.
    if (!seen.insert(adapter.Id).second) return Fail(ErrorCodes::kCaptureSnapshot, "Duplicate adapter identity.");
  }
  if (view.SignatureVersion) {
    const auto version = Logic::DecimalText::ParseDecimalU64(*view.SignatureVersion);
    // An absent version is accepted, but "0" and unreadable text are refused alike.
    if (!version || *version == 0) return Fail(ErrorCodes::kCaptureSnapshot, "Invalid signature version.");
  }
  // The selected id is tested for its form alone; it need not be among the listed adapters.
  if ((view.SelectedAdapter && Logic::TextChecks::IsInvalidAdapterIdentity(*view.SelectedAdapter)) ||
      Logic::TextChecks::TextHasControlCharacter(view.Detail))
    return Fail(ErrorCodes::kCaptureSnapshot, "Invalid capture network snapshot.");
  return {};
}

// Parses, holds the limits, reads with the tracking library's reader (its
// message is the reason) and applies `rules`.
template <class Record, class Read, class Rules>
Expected<Record> CheckRecord(std::string_view json, size_t max_loot, Read read, Rules rules) {
  // The parsed value stays alive in this function while the reader and the rules work; the
  // finished record is then moved out.
  const auto value = TRY(Parse(json));
  TRY_VOID(CheckLimits(value, max_loot));
  auto record = read(value);
  if (!record) return Fail(ErrorCodes::kInvalidResponse, record.error().Message);
  TRY_VOID(rules(*record));
  return std::move(*record);
}

}  // namespace

Expected<TrackingSnapshot> CheckTrackingSnapshot(std::string_view json) {
  return CheckRecord<TrackingSnapshot>(json, kMaxLootRows, Tracking::SnapshotReading::ReadTrackingSnapshot,
                                       CheckSnapshot);
}

Expected<HudSnapshot> CheckHudSnapshot(std::string_view json) {
  // The HUD record is held to the shared rules and its own loot limit. The template argument is
  // spelled out because CheckRecord cannot deduce which instance is meant.
  return CheckRecord<HudSnapshot>(json, kMaxHudLootRows, Tracking::SnapshotReading::ReadHudSnapshot,
                                  CheckCommon<HudSnapshot>);
}

Expected<void> CheckSavedSessionReport(std::string_view json) {
  const auto value = TRY(Parse(json));
  // The limits apply to the nested session, not to the report's top level, so CheckRecord does not
  // fit here. A missing session is left to the reader.
  if (const auto* session = value.Find("Session")) TRY_VOID(CheckLimits(*session, kMaxLootRows));
  auto report = Tracking::SnapshotReading::ReadSavedSessionReport(value);
  if (!report) return Fail(ErrorCodes::kInvalidResponse, report.error().Message);
  TRY_VOID(CheckSnapshot(report->Session));
  TRY_VOID(CheckBuffs(report->Buffs));
  // Graph points are tested one by one, with no rule about their order.
  for (const auto& point : report->SilverPerHourGraph) {
    TRY(Logic::DecimalText::ParseDecimalU64(point.ElapsedMilliseconds));
    TRY_VOID(CheckSigned(point.SilverPerHour));
  }
  return {};
}

Expected<void> CheckCatalogueReply(std::string_view json) {
  const auto value = TRY(Parse(json));
  auto reply = Tracking::SnapshotReading::ReadCatalogueReply(value);
  if (!reply) return Fail(ErrorCodes::kInvalidResponse, reply.error().Message);
  // Beyond what the reader accepts, only the buffs' numbers are tested. Application::ReadCatalogue
  // turns a refusal into "catalogueFailure" and drops the message.
  return CheckBuffs(reply->Buffs);
}

Expected<void> CheckCaptureNetworkSnapshot(std::string_view json) {
  const auto value = TRY(Parse(json));
  // Counted on the raw value, before any adapter record is built.
  if (ArraySize(value.Find("Adapters")) > kMaxCaptureAdapters)
    return Fail(ErrorCodes::kCaptureSnapshot, "Invalid capture network snapshot.");
  auto view = ReadCaptureView(value);
  if (!view) return Fail(ErrorCodes::kInvalidResponse, view.error().Message);
  return CheckCaptureView(*view);
}

// Returns nothing both for text that is not JSON and for JSON that is not a command error;
// FailureText in Application.cpp then falls back to its fixed sentence.
std::optional<Logic::CommandError> ReadHostError(std::string_view json) {
  auto value = Tracking::Json::ParseStrictJson(json);
  if (!value) return std::nullopt;
  auto error = Tracking::SnapshotReading::ReadCommandError(*value);
  if (!error) return std::nullopt;
  return std::move(*error);
}

}  // namespace Frontend::HostChecks
