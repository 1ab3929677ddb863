// GrindTracker: the grind-tracker response parser.

#include "Tracking/Source/Catalogue/GrindTracker.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"

#include <algorithm>

namespace Tracking::GrindTracker {
namespace {

using PriceRecords::MarketItem;

// Turns a grind-tracker JSON answer into a region's market snapshot, with item rows from "drops"
// and gathering spots from "spots". ReadGrindTrackerCandidate does the reading for both public
// parsers, which differ only in the closing check and in the type they return. The two halves
// treat bad input differently: a malformed drop fails the whole answer, while an unusable spot is
// left out. The functions keep no state between calls.
constexpr std::string_view kCategories[] = {"Meat", "Timber", "Sap", "Blood", "Herb", "Stone", "Tanning"};

Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) { return Logic::Fail(ErrorCodes::kMarketData, message); }

// A flag: absent false, a boolean, 0 or 1, and for `rare` also 10 (false).
Logic::Expected<bool> ReadFlag(const Json::Value* value, std::string_view key) {
  // Only an absent member counts as unset; a JSON null is present, matches neither type below and
  // fails.
  if (!value) return false;
  if (const bool* flag = value->AsBool()) return *flag;
  if (const std::uint64_t* number = value->AsUnsigned()) {
    // The key decides about 10: {"rare": 10} reads as false, {"trash": 10} fails.
    if (*number == 0 || (*number == 10 && key == "rare")) return false;
    if (*number == 1) return true;
  }
  return Logic::Fail(ErrorCodes::kMarketData, "Invalid " + std::string(key) + " flag.");
}

// False also for an absent member or one that is not an unsigned integer, so a missing key counts
// as a mismatch.
bool Matches(const Json::Value* value, std::uint32_t expected) {
  return value && value->AsUnsigned() && *value->AsUnsigned() == expected;
}

// The members of one drop that its record reads, found in one pass over
// its (unique) keys rather than one lookup each.
struct DropFields {
  // Each pointer is null when the member is absent, and otherwise points into the parsed document,
  // which must outlive this record.
  const Json::Value* MainKey = nullptr;
  const Json::Value* SubKey = nullptr;
  const Json::Value* Price = nullptr;
  const Json::Value* Name = nullptr;
  const Json::Value* Tax = nullptr;
  const Json::Value* Grade = nullptr;
  const Json::Value* Image = nullptr;
  const Json::Value* Trash = nullptr;
  const Json::Value* Rare = nullptr;
};

DropFields FieldsOf(const Json::Value& drop) {
  DropFields fields;
  const Json::Object* members = drop.AsObject();
  // A drop that is not an object gives all null fields, and ReadDrop then refuses it at the price.
  if (!members) return fields;
  for (const Json::Member& member : *members) {
    const std::string_view key = member.Key;
    const Json::Value* value = &member.Value;
    if (key == "main_key") fields.MainKey = value;
    else if (key == "sub_key") fields.SubKey = value;
    else if (key == "price") fields.Price = value;
    else if (key == "name") fields.Name = value;
    else if (key == "tax") fields.Tax = value;
    else if (key == "grade") fields.Grade = value;
    else if (key == "img") fields.Image = value;
    else if (key == "trash") fields.Trash = value;
    else if (key == "rare") fields.Rare = value;
  }
  return fields;
}

// Keeps the drop in `item` and returns true, returns false to skip it, or fails.
Logic::Expected<bool> ReadDrop(const Json::Member& member, MarketItem& item) {
  const std::string_view key = member.Key;
  // The key is the item ID and enhancement key joined by an underscore: "5301_2" splits into 5301
  // and 2.
  const std::size_t split = key.find('_');
  if (split == std::string_view::npos) return Fail("Invalid item key.");
  const auto id = Logic::DecimalText::ParseLenientU32(key.substr(0, split));
  if (!id) return Fail("Invalid item ID.");
  const auto sub_key = Logic::DecimalText::ParseLenientU32(key.substr(split + 1));
  if (!sub_key) return Fail("Invalid enhancement key.");
  const DropFields drop = FieldsOf(member.Value);
  const Json::Value* price = drop.Price;
  if (!price || !price->IsInteger()) return Fail("Invalid integer price.");
  // The identity is stated twice, in the map key and in the drop's own "main_key" and "sub_key",
  // and both must agree. The key's text is tested as well, since the lenient number parse alone
  // does not settle how it was spelled.
  if (*id == 0 || !Matches(drop.MainKey, *id) || !Matches(drop.SubKey, *sub_key) ||
      !MarketData::IsItemMapKeyOf(key, *id, *sub_key))
    return Fail("Mismatched item identity.");
  const Json::Value* name = drop.Name;
  if (!name || !(name->IsNull() || name->AsString())) return Fail("Invalid item name.");
  // A nameless drop is skipped, not refused. This stands after the identity and price checks but
  // before tax, grade and flags, so a nameless drop with a broken price still fails the answer,
  // while one without a tax rule does not.
  if (name->IsNull() || Logic::DecimalText::IsBlank(*name->AsString())) return false;
  const Json::Value* tax = drop.Tax;
  // The tax rule is required and must be 0, 1 or 2, unlike the grade below, which may be absent or
  // null.
  if (!tax || !tax->AsUnsigned() || *tax->AsUnsigned() > 2) return Fail("Missing or invalid tax rule.");
  std::optional<std::uint8_t> grade;
  if (const Json::Value* value = drop.Grade; value && !value->IsNull()) {
    if (!value->AsUnsigned() || *value->AsUnsigned() > 5) return Fail("Invalid item grade.");
    grade = static_cast<std::uint8_t>(*value->AsUnsigned());
  }
  const Json::Value* image = drop.Image;
  const bool trash = TRY(ReadFlag(drop.Trash, "trash"));
  const bool rare = TRY(ReadFlag(drop.Rare, "rare"));
  // 128 bits hold the full range of both unsigned and signed 64-bit prices. A source price of -5
  // is kept as SourcePrice -5 while Price becomes 0.
  const __int128 source_price = price->AsUnsigned() ? __int128(*price->AsUnsigned()) : __int128(*price->AsSigned());
  item = MarketItem{.ItemId = *id,
                    .SubKey = *sub_key,
                    .Name = *name->AsString(),
                    .Price = source_price < 0 ? 0 : static_cast<std::uint64_t>(source_price),
                    .SourcePrice = source_price,
                    .IconPath = image && image->AsString() ? *image->AsString() : std::string(),
                    .Trash = trash,
                    .Rare = rare,
                    .TaxRule = static_cast<std::int64_t>(*tax->AsUnsigned()),
                    .Grade = grade};
  return true;
}

// Trims the ends and turns each run of white space into one space: "  Ash   Forest " becomes "Ash
// Forest".
std::string NormaliseName(std::string_view text) {
  std::string normalised;
  std::size_t i = 0;
  bool pending_blank = false;
  while (i < text.size()) {
    if (const std::size_t blank = Logic::DecimalText::WhiteSpaceLengthAt(text, i)) {
      // A blank is only remembered here and written when more text follows, so trailing blanks
      // vanish. While nothing has been written yet it is not remembered at all, which drops
      // leading ones.
      pending_blank = !normalised.empty();
      i += blank;
      continue;
    }
    if (pending_blank) normalised.push_back(' ');
    pending_blank = false;
    normalised.push_back(text[i++]);
  }
  return normalised;
}

std::optional<std::int64_t> IntegerMember(const Json::Value& spot, std::string_view key) {
  const Json::Value* value = spot.Find(key);
  if (!value) return std::nullopt;
  if (const std::uint64_t* number = value->AsUnsigned()) {
    // Casting a large unsigned value straight to int64 could make it negative, so anything beyond
    // 32 bits becomes one value that the range tests in ReadSpot refuse.
    if (*number <= UINT32_MAX) return static_cast<std::int64_t>(*number);
    return INT64_MAX;  // Past every range a spot accepts.
  }
  if (const std::int64_t* number = value->AsSigned()) return *number;
  return std::nullopt;
}

// Nothing here is an error: a spot that lacks a usable member gives no value, and the caller goes
// on with the next one.
std::optional<Json::Value> ReadSpot(const Json::Value& spot) {
  const auto mode = IntegerMember(spot, "mode");
  const auto type = IntegerMember(spot, "spot_type");
  const auto id = IntegerMember(spot, "id");
  const Json::Value* name = spot.Find("name");
  const Json::Value* image = spot.Find("img");
  // An absent mode also differs from 1 and is refused. The type range must match kCategories,
  // which is indexed by type minus 5: 5 gives "Meat" and 11 gives "Tanning", the seventh and last
  // entry. A wider range would read past the array.
  if (mode != 1 || !type || *type < 5 || *type > 11 || !id || *id < 0 || *id > INT64_C(4294967295) || !name ||
      !name->AsString() || !image || !image->AsString() || !IconKeys::ResolveIconPath(*image->AsString()))
    return std::nullopt;
  std::string normalised = NormaliseName(*name->AsString());
  if (normalised.empty()) return std::nullopt;
  Json::Array keys;
  // Missing or non-array drops leave the key list empty; the spot itself is kept.
  if (const Json::Value* drops = spot.Find("drops"); drops && drops->AsArray()) {
    for (std::string& key : ReadKeyedEntries(*drops->AsArray())) keys.emplace_back(std::move(key));
  }
  return Json::Value(Json::Object::FromMembers({
      {"id", Json::Value(std::string(MarketData::kGatheringIdPrefix) + std::to_string(*id))},
      {"name", Json::Value(std::move(normalised))},
      {"category", Json::Value(kCategories[*type - 5])},
      {"iconPath", Json::Value(*image->AsString())},
      {"itemKeys", Json::Value(std::move(keys))},
  }));
}

}  // namespace

Logic::Expected<std::vector<Json::Value>> ParseGrindTrackerSpots(const Json::Value& document) {
  std::vector<Json::Value> spots;
  const Json::Value* value = document.Find("spots");
  const Json::Object* records = value ? value->AsObject() : nullptr;
  // An answer without a "spots" object is valid and gives an empty list, whereas missing "drops"
  // fail in ReadGrindTrackerCandidate.
  if (!records) return spots;
  if (records->size() > kMaxSourceSpots) return Fail("Too many source spots.");
  for (const Json::Member& member : *records) {
    if (auto spot = ReadSpot(member.Value)) spots.push_back(std::move(*spot));
  }
  return spots;
}

namespace {

// The snapshot the answer describes, not yet validated as a whole.
Logic::Expected<PriceRecords::MarketCandidate> ReadGrindTrackerCandidate(std::string_view body, std::string_view region,
                                                                         std::string_view source,
                                                                         std::string_view updated_at) {
  TRY_VOID(Logic::MarketRegions::ValidateMarketRegion(region));
  const auto document = Json::ParseJsonBytes(body, kMaxResponseBytes);
  if (!document) return Fail("Invalid or oversized loot response.");
  const Json::Value* drops_value = document->Find("drops");
  const Json::Object* drops = drops_value ? drops_value->AsObject() : nullptr;
  if (!drops) return Fail("Missing loot records.");
  // The count includes nameless drops, since it is tested before any is read.
  if (drops->size() > kMaxDrops) return Fail("Too many loot records.");
  PriceRecords::MarketCandidate candidate{.Version = 1, .Region = std::string(region), .Source = std::string(source),
                                          .UpdatedAt = std::string(updated_at)};
  for (const Json::Member& member : *drops) {
    MarketItem item;
    // TRY leaves the function on a failed drop, while a plain false only skips it. The end hint
    // makes insertion cheap when keys arrive in map order and does not affect the result
    // otherwise.
    if (TRY(ReadDrop(member, item))) candidate.Items.emplace_hint(candidate.Items.end(), member.Key, std::move(item));
  }
  candidate.GatheringSpots = TRY(ParseGrindTrackerSpots(*document));
  // Taken after the loop so that it counts the kept rows: 100 drops of which 3 are nameless give
  // 97.
  candidate.ItemCount = candidate.Items.size();
  return candidate;
}

}  // namespace

Logic::Expected<PriceRecords::MarketCandidate> ParseGrindTrackerLoot(std::string_view body, std::string_view region,
                                                                     std::string_view source,
                                                                     std::string_view updated_at) {
  PriceRecords::MarketCandidate candidate = TRY(ReadGrindTrackerCandidate(body, region, source, updated_at));
  // The candidate has passed only per-record checks so far; this tests the snapshot as a whole
  // before it is handed out.
  TRY_VOID(MarketData::ValidateRegionalSnapshot(candidate, region));
  return candidate;
}

Logic::Expected<MarketData::CheckedRegionalSnapshot> ParseCheckedGrindTrackerLoot(std::string_view body,
                                                                                 std::string_view region,
                                                                                 std::string_view source,
                                                                                 std::string_view updated_at) {
  // Reads the same way as ParseGrindTrackerLoot, but hands the candidate over to the check and
  // returns the checked type that comes back.
  return MarketData::CheckRegionalSnapshot(TRY(ReadGrindTrackerCandidate(body, region, source, updated_at)), region);
}

std::vector<std::string> ReadKeyedEntries(const std::vector<Json::Value>& values) {
  std::vector<std::string> keys;
  for (const Json::Value& value : values) {
    const Json::Value* key = value.Find("key");
    const std::string* text = key ? key->AsString() : nullptr;
    // An entry without a well-formed key is left out without failing; the order of the others, and
    // any repeats, are kept.
    if (!text || !MarketData::ParseItemMapKey(*text)) continue;
    std::string converted = *text;
    // Spots name items with a colon where the drops map uses an underscore: "5301_2" becomes
    // "5301:2". The key is parsed before this, in its underscore form.
    std::replace(converted.begin(), converted.end(), '_', ':');
    keys.push_back(std::move(converted));
  }
  return keys;
}

}  // namespace Tracking::GrindTracker
