// PriceRecords: decoders and writers of the price snapshot records.

#include "Tracking/Source/Catalogue/PriceRecords.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <iterator>
#include <vector>

#include "Platform/Source/Threads.hpp"

namespace Tracking::PriceRecords {
namespace {

using JsonRecords::Decoded;
using JsonRecords::Field;
using JsonRecords::Presence;
using JsonRecords::RecordShape;
using JsonRecords::UnknownKeys;

// Field order matters here: DecodeMarketItem switches on a field's index in this table, and a
// record given as an array is read by position. Adding or moving a name shifts both, so the switch
// must change with it. A field marked Defaulted may be absent and then keeps the value the struct
// starts with.
constexpr Field kMarketItemFields[] = {
    {"itemId"}, {"subKey"}, {"name"}, {"price"},
    {"sourcePrice", Presence::Defaulted}, {"iconPath", Presence::Defaulted},
    {"trash", Presence::Defaulted}, {"rare", Presence::Defaulted},
    {"taxRule"}, {"grade", Presence::Defaulted}};
constexpr RecordShape kMarketItem{"MarketItem", kMarketItemFields, UnknownKeys::Ignore};

// gatheringSpots is the one optional field and stands last, so an array of six elements still
// decodes, with an empty spot list, as does one of seven.
constexpr Field kMarketCandidateFields[] = {
    {"version"}, {"region"}, {"source"}, {"updatedAt"}, {"itemCount"}, {"items"},
    {"gatheringSpots", Presence::Defaulted}};
constexpr RecordShape kMarketCandidate{"MarketCandidate", kMarketCandidateFields, UnknownKeys::Ignore};

// No quote field is defaulted, so a quote that lacks one of the six fails to decode and takes the
// whole candidate with it.
constexpr Field kBuffQuoteFields[] = {{"itemId"}, {"name"}, {"price"}, {"region"}, {"source"}, {"retrievedAt"}};
constexpr RecordShape kBuffQuote{"BuffQuote", kBuffQuoteFields, UnknownKeys::Ignore};

constexpr Field kBuffCandidateFields[] = {{"version"}, {"region"}, {"items"}};
constexpr RecordShape kBuffCandidate{"BuffCandidate", kBuffCandidateFields, UnknownKeys::Ignore};

// A BuffCandidate items key: a JSON integer in the u32 range, nothing after it.
Decoded<std::uint32_t> ReadItemIdKey(const std::string& key) {
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
  // from_chars accepts leading zeros, which a JSON integer does not have: "0" and "42" pass, "042"
  // is refused here. Signs need no test of their own, since from_chars takes neither "+" nor "-"
  // for an unsigned type.
  const bool json_integer = !key.empty() && (key[0] != '0' || key.size() == 1);
  // The end check refuses trailing text such as "12x", and the error check refuses values over 32
  // bits such as "4294967296".
  if (error != std::errc() || end != key.data() + key.size() || !json_integer) {
    return Logic::Unexpected(JsonRecords::InvalidValue(Json::Value(key), "u32"));
  }
  return id;
}

Decoded<std::map<std::uint32_t, BuffQuote>> ReadQuoteMap(const Json::Value& value) {
  const Json::Object* object = value.AsObject();
  // Unlike the records themselves, this map has no array form, as the ids exist only as member
  // keys.
  if (object == nullptr) return Logic::Unexpected(JsonRecords::InvalidType(value, "a map"));
  std::map<std::uint32_t, BuffQuote> items;
  for (const Json::Member& member : *object) {
    const std::uint32_t id = TRY(ReadItemIdKey(member.Key));
    // The key is not compared with the quote's own itemId; both are kept as read. One bad key or
    // quote ends the read, and the quotes collected so far are dropped.
    items.insert_or_assign(id, TRY(DecodeBuffQuote(member.Value)));
  }
  return items;
}

// Lets ReadList keep each spot as raw JSON. No shape is checked at this stage, so a spot that is
// not an object decodes too and is left to the content rules.
Decoded<Json::Value> CopyValue(const Json::Value& value) { return value; }

// Decoded prices always fit a JSON integer (i64 or u64); a value set by hand
// beyond that is written at the nearest end.
Json::Value SourcePriceValue(__int128 price) {
  // The comparison is made in 128 bits before the cast. Casting first would wrap: 2^64 would turn
  // into 0, where this gives 2^64 - 1.
  if (price < 0) return Json::Value(static_cast<std::int64_t>(price < INT64_MIN ? INT64_MIN : price));
  return Json::Value(static_cast<std::uint64_t>(price > UINT64_MAX ? UINT64_MAX : price));
}

// Streams an item without building a Json::Value for it. Keys follow the order of
// kMarketItemFields, not the ascending order used by SerializeMarketItem, so the two texts differ
// in order but must hold the same ten keys.
void WriteMarketItem(const MarketItem& item, Json::Writer& writer) {
  writer.StartObject();
  writer.Key("itemId"); writer.Unsigned(item.ItemId);
  writer.Key("subKey"); writer.Unsigned(item.SubKey);
  writer.Key("name"); writer.String(item.Name);
  writer.Key("price"); writer.Unsigned(item.Price);
  writer.Key("sourcePrice"); writer.Write(SourcePriceValue(item.SourcePrice));
  writer.Key("iconPath"); writer.String(item.IconPath);
  writer.Key("trash"); writer.Bool(item.Trash);
  writer.Key("rare"); writer.Bool(item.Rare);
  writer.Key("taxRule"); writer.Signed(item.TaxRule);
  writer.Key("grade");
  // A missing grade is written as null rather than left out; DecodeMarketItem reads that back as
  // none.
  if (item.Grade) writer.Unsigned(*item.Grade); else writer.Null();
  writer.EndObject();
}

}  // namespace

Decoded<MarketItem> DecodeMarketItem(const Json::Value& value) {
  MarketItem item;
  // The case numbers are indexes into kMarketItemFields. A failing read returns from the lambda
  // through TRY, and TRY_VOID then returns from the function, so a half-filled item never reaches
  // the caller.
  TRY_VOID(JsonRecords::DecodeRecord(value, kMarketItem, [&](size_t field, const Json::Value& v) -> Decoded<void> {
    switch (field) {
      case 0: item.ItemId = TRY(JsonRecords::ReadU32(v)); break;
      case 1: item.SubKey = TRY(JsonRecords::ReadU32(v)); break;
      case 2: item.Name = TRY(JsonRecords::ReadString(v)); break;
      case 3: item.Price = TRY(JsonRecords::ReadU64(v)); break;
      case 4: item.SourcePrice = TRY(JsonRecords::ReadI128(v)); break;
      case 5: item.IconPath = TRY(JsonRecords::ReadString(v)); break;
      case 6: item.Trash = TRY(JsonRecords::ReadBool(v)); break;
      case 7: item.Rare = TRY(JsonRecords::ReadBool(v)); break;
      case 8: item.TaxRule = TRY(JsonRecords::ReadI64(v)); break;
      // ReadOptional turns null into no grade; any other value has to fit 8 bits, so 256 is an
      // error and is not cut to 0.
      case 9: item.Grade = TRY(JsonRecords::ReadOptional(v, JsonRecords::ReadU8)); break;
    }
    return {};
  }));
  return item;
}

Decoded<MarketCandidate> DecodeMarketCandidate(const Json::Value& value) {
  MarketCandidate candidate;
  TRY_VOID(JsonRecords::DecodeRecord(value, kMarketCandidate, [&](size_t field, const Json::Value& v) -> Decoded<void> {
    switch (field) {
      case 0: candidate.Version = TRY(JsonRecords::ReadU32(v)); break;
      case 1: candidate.Region = TRY(JsonRecords::ReadString(v)); break;
      case 2: candidate.Source = TRY(JsonRecords::ReadString(v)); break;
      case 3: candidate.UpdatedAt = TRY(JsonRecords::ReadString(v)); break;
      // The count is taken as written and not compared with the number of items actually decoded.
      case 4: candidate.ItemCount = TRY(JsonRecords::ReadU64(v)); break;
      case 5: {
        auto entries = TRY(JsonRecords::ReadMap(v, DecodeMarketItem));
        // Clearing first makes this field replace the map's content instead of adding to it. The
        // end hint makes each insertion constant time when the entries arrive in ascending key
        // order; in another order the map would still be right, just slower to build.
        candidate.Items.clear();
        for (auto& [key, item] : entries) candidate.Items.emplace_hint(candidate.Items.end(), std::move(key), std::move(item));
        break;
      }
      case 6: candidate.GatheringSpots = TRY(JsonRecords::ReadList(v, CopyValue)); break;
    }
    return {};
  }));
  return candidate;
}

Decoded<BuffQuote> DecodeBuffQuote(const Json::Value& value) {
  BuffQuote quote;
  TRY_VOID(JsonRecords::DecodeRecord(value, kBuffQuote, [&](size_t field, const Json::Value& v) -> Decoded<void> {
    switch (field) {
      case 0: quote.ItemId = TRY(JsonRecords::ReadU32(v)); break;
      case 1: quote.Name = TRY(JsonRecords::ReadString(v)); break;
      case 2: quote.Price = TRY(JsonRecords::ReadU64(v)); break;
      case 3: quote.Region = TRY(JsonRecords::ReadString(v)); break;
      case 4: quote.Source = TRY(JsonRecords::ReadString(v)); break;
      case 5: quote.RetrievedAt = TRY(JsonRecords::ReadString(v)); break;
    }
    return {};
  }));
  return quote;
}

Decoded<BuffCandidate> DecodeBuffCandidate(const Json::Value& value) {
  BuffCandidate candidate;
  TRY_VOID(JsonRecords::DecodeRecord(value, kBuffCandidate, [&](size_t field, const Json::Value& v) -> Decoded<void> {
    switch (field) {
      case 0: candidate.Version = TRY(JsonRecords::ReadU32(v)); break;
      case 1: candidate.Region = TRY(JsonRecords::ReadString(v)); break;
      // The map is keyed by number, so it goes through ReadQuoteMap, which checks each key's text,
      // and not through ReadMap as the market items do.
      case 2: candidate.Items = TRY(ReadQuoteMap(v)); break;
    }
    return {};
  }));
  return candidate;
}

Json::Value SerializeMarketItem(const MarketItem& item) {
  // Members in ascending key order, so the object's sort finds nothing to move.
  std::vector<Json::Member> members;
  members.reserve(10);
  members.push_back({"grade", item.Grade ? Json::Value(static_cast<unsigned>(*item.Grade)) : Json::Value()});
  members.push_back({"iconPath", Json::Value(item.IconPath)});
  members.push_back({"itemId", Json::Value(item.ItemId)});
  members.push_back({"name", Json::Value(item.Name)});
  members.push_back({"price", Json::Value(item.Price)});
  members.push_back({"rare", Json::Value(item.Rare)});
  members.push_back({"sourcePrice", SourcePriceValue(item.SourcePrice)});
  members.push_back({"subKey", Json::Value(item.SubKey)});
  members.push_back({"taxRule", Json::Value(item.TaxRule)});
  members.push_back({"trash", Json::Value(item.Trash)});
  return Json::Value(Json::Object::FromMembers(std::move(members)));
}

// The item members come out of a std::map already in ascending key order. The seven outer members
// are listed in the struct's order instead and are left to the object's own sort. The result is a
// full copy that shares nothing with the candidate.
Json::Value SerializeMarketCandidate(const MarketCandidate& candidate) {
  std::vector<Json::Member> items;
  items.reserve(candidate.Items.size());
  for (const auto& [key, item] : candidate.Items) items.push_back({key, SerializeMarketItem(item)});
  std::vector<Json::Member> members;
  members.push_back({"version", Json::Value(candidate.Version)});
  members.push_back({"region", Json::Value(candidate.Region)});
  members.push_back({"source", Json::Value(candidate.Source)});
  members.push_back({"updatedAt", Json::Value(candidate.UpdatedAt)});
  members.push_back({"itemCount", Json::Value(candidate.ItemCount)});
  members.push_back({"items", Json::Value(Json::Object::FromMembers(std::move(items)))});
  members.push_back({"gatheringSpots", Json::Value(Json::Array(candidate.GatheringSpots))});
  return Json::Value(Json::Object::FromMembers(std::move(members)));
}

namespace {

using ItemIterator = std::map<std::string, MarketItem>::const_iterator;

// The members of items [first, last) as one writer writes them inside the
// items object: `"key":{...}` joined by commas, no comma before the first.
std::string ItemMembersText(ItemIterator first, ItemIterator last) {
  // Each run has its own writer and string, so runs need no lock between them. The keys are
  // written without a StartObject, because the braces around them belong to the writer that later
  // receives the text.
  std::string text;
  Json::Writer members(text);
  for (; first != last; ++first) {
    members.Key(first->first);
    WriteMarketItem(first->second, members);
  }
  return text;
}

// The items' members written in `parts` runs at once, each on a thread of
// its own, then placed in order: the same bytes as writing them one by one.
bool WriteItemsInParts(const std::map<std::string, MarketItem>& items, std::size_t parts, Json::Writer& writer) {
  // Holds parts + 1 positions, run n going from bounds[n] to bounds[n + 1]. The last run also
  // takes the remainder: 1030 items in 4 parts give three runs of 257 and one of 259.
  std::vector<ItemIterator> bounds{items.begin()};
  for (std::size_t part = 1; part < parts; ++part)
    bounds.push_back(std::next(bounds.back(), static_cast<std::ptrdiff_t>(items.size() / parts)));
  bounds.push_back(items.end());
  // Sized before any thread starts, so each run assigns only its own element and the vector never
  // moves. The run number is captured by value because the loop changes it; the rest is captured
  // by reference and has to outlive the runs, so RunConcurrently must not return before they are
  // done.
  std::vector<std::string> texts(parts);
  std::vector<std::function<void()>> writes;
  for (std::size_t part = 0; part < parts; ++part)
    writes.emplace_back([&, part] { texts[part] = ItemMembersText(bounds[part], bounds[part + 1]); });
  Platform::Threads::RunConcurrently(writes);
  // Pasting in index order restores the key order whichever run finished first. The writer's cap
  // plays no part while the runs are built and takes effect only here, so a capped save still pays
  // for building every run.
  for (const std::string& text : texts) {
    if (writer.Overflowed()) return false;
    if (!text.empty()) writer.Raw(text);
  }
  return true;
}

}  // namespace

bool WriteMarketCandidate(const MarketCandidate& candidate, Json::Writer& writer) {
  // Whole runs only: 255 items give 0, raised to 1 below; 1000 give 3; 5000 give 19, cut to 4.
  // Small snapshots are thus written without starting threads.
  const std::size_t parts = std::min(kItemTextParts, candidate.Items.size() / kMinItemsPerTextPart);
  return WriteMarketCandidate(candidate, writer, std::max<std::size_t>(parts, 1));
}

// On false the text may stop in the middle, with objects still open, so a caller has to discard
// it.
bool WriteMarketCandidate(const MarketCandidate& candidate, Json::Writer& writer, std::size_t parts) {
  writer.StartObject();
  writer.Key("version"); writer.Unsigned(candidate.Version);
  writer.Key("region"); writer.String(candidate.Region);
  writer.Key("source"); writer.String(candidate.Source);
  writer.Key("updatedAt"); writer.String(candidate.UpdatedAt);
  writer.Key("itemCount"); writer.Unsigned(candidate.ItemCount);
  writer.Key("items");
  writer.StartObject();
  // Asking for more runs than there are items falls back to the plain loop, as do 0 and 1. This
  // also keeps items.size() / parts at 1 or more in WriteItemsInParts, so no run is empty.
  if (parts > 1 && candidate.Items.size() >= parts) {
    if (!WriteItemsInParts(candidate.Items, parts, writer)) return false;
  } else {
    for (const auto& [key, item] : candidate.Items) {
      // Tested before each item so that a capped write stops early; the cap being reached in the
      // last item or in the spots is caught by the final return.
      if (writer.Overflowed()) return false;
      writer.Key(key);
      WriteMarketItem(item, writer);
    }
  }
  writer.EndObject();
  writer.Key("gatheringSpots");
  writer.StartArray();
  for (const Json::Value& spot : candidate.GatheringSpots) writer.Write(spot);
  writer.EndArray();
  writer.EndObject();
  return !writer.Overflowed();
}

bool WriteBuffCandidate(const BuffCandidate& candidate, Json::Writer& writer) {
  writer.StartObject();
  writer.Key("version"); writer.Unsigned(candidate.Version);
  writer.Key("region"); writer.String(candidate.Region);
  writer.Key("items");
  writer.StartObject();
  // Ids come out in numeric order, so 9 stands before 10, although "10" sorts first as text. The
  // cap is looked at only once, after the last quote.
  for (const auto& [id, quote] : candidate.Items) {
    // to_string gives plain decimals without sign or leading zeros, exactly the form ReadItemIdKey
    // accepts.
    writer.Key(std::to_string(id));
    writer.StartObject();
    writer.Key("itemId"); writer.Unsigned(quote.ItemId);
    writer.Key("name"); writer.String(quote.Name);
    writer.Key("price"); writer.Unsigned(quote.Price);
    writer.Key("region"); writer.String(quote.Region);
    writer.Key("source"); writer.String(quote.Source);
    writer.Key("retrievedAt"); writer.String(quote.RetrievedAt);
    writer.EndObject();
  }
  writer.EndObject();
  writer.EndObject();
  return !writer.Overflowed();
}

}  // namespace Tracking::PriceRecords
