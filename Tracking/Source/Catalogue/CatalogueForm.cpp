// CatalogueForm: writing and reading the compact catalogue form.
//
// Layout, integers little-endian: the magic text, the u32 format version,
// the u64 size and the SHA-256 of the bundle the form was made of, the
// SHA-256 of the body, then the body: the status, the items, the tooltips,
// the spots, the buffs, the buffs' raw entries and the icon paths, each a u32
// count and its records in the catalogue's own order. A text is a u32 length
// and its bytes; an optional text a 0 or 1 byte before it; a JSON value a
// kind byte and its content.

#include "Tracking/Source/Catalogue/CatalogueForm.hpp"

#include "Platform/Source/Sha256.hpp"
#include "Tracking/Source/Catalogue/BuiltInWorld.hpp"
#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"
#include "Tracking/Source/Json/ErrorCodes.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace Tracking::CatalogueForm {
namespace {

using Catalogue::ReferenceCatalogue;
using PageRecords::BuffSummary;
using PageRecords::SpotEntry;

constexpr std::string_view kMagic = "DravelCatalogue\n";
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kDigestBytes = 32;
// 16 + 4 + 8 + 64 = 92 bytes with the present magic text. The body starts at this offset, so a
// change to the header's fields must change this sum, the writer and CheckedBody together.
constexpr std::size_t kHeaderBytes = kMagic.size() + 4 + 8 + 2 * kDigestBytes;

Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) {
  return Logic::Fail(ErrorCodes::kReferenceData, message);
}

Logic::Unexpected<Logic::CommandError> Invalid() { return Fail("Invalid built-in catalogue."); }

// The view points into `digest`, so a temporary digest may be passed only where the view is used
// up within the same full expression, as the appends and comparisons below do.
std::string_view DigestBytes(const Platform::Sha256::Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

// Appends to a string the caller owns and must keep alive. It holds no state besides that
// reference, so the caller may also append raw bytes to the string between calls.
class FormWriter {
 public:
  explicit FormWriter(std::string& out) : out_(out) {}

  void U8(std::uint8_t value) { out_.push_back(static_cast<char>(value)); }
  void U32(std::uint32_t value) { Little(value, 4); }
  void U64(std::uint64_t value) { Little(value, 8); }
  void Text(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    out_ += text;
  }
  void OptionalText(const std::optional<std::string>& text) {
    U8(text ? 1 : 0);
    if (text) Text(*text);
  }
  void Count(std::size_t count) { U32(static_cast<std::uint32_t>(count)); }

  // The kind byte is the numeric value of Json::Kind, and FormReader::Value casts it back.
  // Renumbering that enum therefore changes the format and calls for a new kVersion.
  void Value(const Json::Value& value) {
    U8(static_cast<std::uint8_t>(value.GetKind()));
    switch (value.GetKind()) {
      case Json::Kind::Null: break;
      case Json::Kind::Bool: U8(*value.AsBool() ? 1 : 0); break;
      case Json::Kind::Unsigned: U64(*value.AsUnsigned()); break;
      // The cast keeps the two's complement bits: -1 is written as eight 0xff bytes and cast back
      // to -1 by the reader.
      case Json::Kind::Signed: U64(static_cast<std::uint64_t>(*value.AsSigned())); break;
      // The bit pattern is stored rather than a decimal text, so the number comes back exactly,
      // with no rounding.
      case Json::Kind::Double: U64(std::bit_cast<std::uint64_t>(*value.AsDouble())); break;
      case Json::Kind::String: Text(*value.AsString()); break;
      case Json::Kind::Array:
        Count(value.AsArray()->size());
        for (const Json::Value& element : *value.AsArray()) Value(element);
        break;
      case Json::Kind::Object:
        Count(value.AsObject()->size());
        // Members go out in the object's own order. The reader refuses keys that are not strictly
        // ascending, so this relies on the object keeping its keys sorted.
        for (const Json::Member& member : *value.AsObject()) {
          Text(member.Key);
          Value(member.Value);
        }
        break;
    }
  }

 private:
  void Little(std::uint64_t value, int bytes) {
    // Lowest byte first, whatever the machine's own byte order: 0x0102 in four bytes becomes 02 01
    // 00 00.
    for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }

  std::string& out_;
};

// Every read is checked against the bytes left; the first failure sticks,
// so a record is read whole and checked once.
class FormReader {
 public:
  // Keeps a view, not a copy. The bytes must outlive the reader and also the views that Bytes
  // hands out.
  explicit FormReader(std::string_view bytes) : bytes_(bytes) {}

  bool Ok() const { return ok_; }
  // True only if nothing was refused and no byte is left over, so a form with trailing bytes fails
  // this test even when its records read well.
  bool AtEnd() const { return ok_ && at_ == bytes_.size(); }

  std::string_view Bytes(std::size_t count) {
    // at_ never passes the size, so the subtraction cannot wrap, whereas at_ + count could for a
    // huge count. After a failure each read yields an empty view, which makes integers 0 and texts
    // empty, and at_ stays where it was.
    if (!ok_ || count > bytes_.size() - at_) {
      Refuse();
      return {};
    }
    const std::string_view taken = bytes_.substr(at_, count);
    at_ += count;
    return taken;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Little(1)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Little(4)); }
  std::uint64_t U64() { return Little(8); }
  bool Flag() {
    const std::uint8_t flag = U8();
    // Values from 2 to 255 are refused, not taken as true, so a flag has just one encoding for
    // each meaning.
    if (flag > 1) Refuse();
    return flag == 1;
  }
  std::string Text() {
    const std::uint32_t size = U32();
    return std::string(Bytes(size));
  }
  std::optional<std::string> OptionalText() {
    if (!Flag()) return std::nullopt;
    return Text();
  }
  // A count of records of at least `record_bytes` each, so that a false
  // count cannot ask for more room than the form could fill.
  std::size_t Count(std::size_t record_bytes) {
    const std::uint32_t count = U32();
    // With 100 bytes left and records of at least 12, a count of 8 passes and 9 is refused, since
    // 100 / 12 is 8. A refused count returns 0, so the caller reserves nothing and its loop does
    // not run.
    if (ok_ && count > (bytes_.size() - at_) / record_bytes) Refuse();
    return ok_ ? count : 0;
  }

  // `depth` is the number of containers around this value. Scalars ignore it; arrays and objects
  // pass depth + 1 to what they hold.
  Json::Value Value(std::size_t depth) {
    const std::uint8_t kind = U8();
    // There is no default case: a byte that matches no kind falls out of the switch and is refused
    // at the end of the function.
    switch (static_cast<Json::Kind>(kind)) {
      case Json::Kind::Null: return Json::Value();
      case Json::Kind::Bool: return Json::Value(Flag());
      case Json::Kind::Unsigned: return Json::Value(U64());
      case Json::Kind::Signed: {
        const auto value = static_cast<std::int64_t>(U64());
        if (value >= 0) Refuse();  // The kit keeps 0 and above as Unsigned.
        return Json::Value(value);
      }
      case Json::Kind::Double: {
        const double value = std::bit_cast<double>(U64());
        // JSON has no NaN or infinity, so such a bit pattern cannot stand for a JSON number.
        if (!std::isfinite(value)) Refuse();
        return Json::Value(value);
      }
      case Json::Kind::String: return Json::Value(Text());
      case Json::Kind::Array: return Container(depth, [&] {
        Json::Array array;
        // The smallest element is a null, which is its kind byte alone.
        const std::size_t count = Count(1);
        array.reserve(count);
        for (std::size_t i = 0; i < count && ok_; ++i) array.push_back(Value(depth + 1));
        return Json::Value(std::move(array));
      });
      case Json::Kind::Object: return Container(depth, [&] {
        std::vector<Json::Member> members;
        // The smallest member takes 5 bytes: the 4-byte length of an empty key and the kind byte
        // of a null.
        const std::size_t count = Count(5);
        members.reserve(count);
        for (std::size_t i = 0; i < count && ok_; ++i) {
          std::string key = Text();
          // Strictly ascending order rules out duplicate keys as well as unsorted ones. The check
          // must come before the key is moved into the list.
          if (!members.empty() && !(members.back().Key < key)) Refuse();
          members.push_back({std::move(key), Value(depth + 1)});
        }
        // After a refusal the keys may be unsorted or doubled, so FromMembers is given an empty
        // list instead. The value returned then is only a filler, because the reader's failure
        // rejects the whole form.
        if (!ok_) members.clear();
        return Json::Value(Json::Object::FromMembers(std::move(members)));
      });
    }
    Refuse();
    return Json::Value();
  }

  void Refuse() { ok_ = false; }

 private:
  template <class Read>
  Json::Value Container(std::size_t depth, Read&& read) {
    // The depth is tested before anything inside is read, which bounds the recursion however
    // deeply the bytes claim to nest. Containers may stand at depths 0 to kMaxDepth - 1.
    if (depth < Json::kMaxDepth) return read();
    Refuse();
    return Json::Value();
  }

  std::uint64_t Little(std::size_t count) {
    const std::string_view bytes = Bytes(count);
    std::uint64_t value = 0;
    // Runs from the last byte down, so 02 01 00 00 gives 0x0102. After a failed read the view is
    // empty and the result is 0.
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// The order of fields here must match ReadSpot, as nothing in the bytes names them. LootPreview is
// left out; WriteCatalogueForm refuses a catalogue in which a spot has one.
void WriteSpot(FormWriter& out, const SpotEntry& spot) {
  out.Text(spot.Id);
  out.Text(spot.Name);
  out.Text(spot.Activity);
  out.Text(spot.Category);
  out.OptionalText(spot.MonsterDamageType);
  out.OptionalText(spot.IconKey);
  out.Count(spot.ItemKeys.size());
  for (const std::string& key : spot.ItemKeys) out.Text(key);
}

SpotEntry ReadSpot(FormReader& in) {
  SpotEntry spot;
  spot.Id = in.Text();
  spot.Name = in.Text();
  spot.Activity = in.Text();
  spot.Category = in.Text();
  spot.MonsterDamageType = in.OptionalText();
  spot.IconKey = in.OptionalText();
  // Each key takes at least the 4 bytes of its length.
  const std::size_t keys = in.Count(4);
  spot.ItemKeys.reserve(keys);
  for (std::size_t i = 0; i < keys && in.Ok(); ++i) spot.ItemKeys.push_back(in.Text());
  return spot;
}

// ReadBuff must take the fields in this same order. Swapping two of the same type in only one of
// the two functions would still read without an error, but into the wrong fields.
void WriteBuff(FormWriter& out, const BuffSummary& buff) {
  out.Text(buff.Id);
  out.Text(buff.Name);
  out.Text(buff.Category);
  out.OptionalText(buff.Group);
  out.OptionalText(buff.IconKey);
  out.OptionalText(buff.DurationMilliseconds);
  out.OptionalText(buff.CostPerUse);
  out.U32(buff.ChargeDenominator);
  out.Text(buff.CostSource);
  out.OptionalText(buff.CostRegion);
  out.OptionalText(buff.RetrievedAt);
  out.OptionalText(buff.Rate);
  out.OptionalText(buff.Amount);
}

BuffSummary ReadBuff(FormReader& in) {
  BuffSummary buff;
  buff.Id = in.Text();
  buff.Name = in.Text();
  buff.Category = in.Text();
  buff.Group = in.OptionalText();
  buff.IconKey = in.OptionalText();
  buff.DurationMilliseconds = in.OptionalText();
  buff.CostPerUse = in.OptionalText();
  buff.ChargeDenominator = in.U32();
  buff.CostSource = in.Text();
  buff.CostRegion = in.OptionalText();
  buff.RetrievedAt = in.OptionalText();
  buff.Rate = in.OptionalText();
  buff.Amount = in.OptionalText();
  return buff;
}

// The sections follow each other without tags, so ReadRecords must read them in this order. The
// maps and the set iterate in ascending key order, which is just what the reader demands.
std::string WriteBody(const ReferenceCatalogue& catalogue) {
  std::string body;
  FormWriter out(body);
  out.Text(catalogue.Status);
  out.Count(catalogue.Items.size());
  for (const auto& [id, item] : catalogue.Items) {
    out.U32(id);
    out.Text(item.Name);
    out.Text(item.IconKey);
  }
  out.Count(catalogue.Tooltips.size());
  for (const auto& [id, tooltip] : catalogue.Tooltips) {
    out.U32(id);
    out.U8(tooltip.Kind);
    out.U64(tooltip.VendorPrice);
  }
  out.Count(catalogue.Spots.size());
  for (const SpotEntry& spot : catalogue.Spots) WriteSpot(out, spot);
  out.Count(catalogue.Buffs.size());
  for (const BuffSummary& buff : catalogue.Buffs) WriteBuff(out, buff);
  out.Count(catalogue.BuffEntries.size());
  for (const auto& [id, entry] : catalogue.BuffEntries) {
    out.Text(id);
    out.Value(entry);
  }
  out.Count(catalogue.IconPaths.size());
  for (const std::string& path : catalogue.IconPaths) out.Text(path);
  return body;
}

// Keyed records come in strictly ascending key order, so each goes in at
// the end of its map and no key is there twice.
template <class Map, class Key>
bool Ascending(const Map& map, const Key& key) {
  return map.empty() || std::prev(map.end())->first < key;
}

// Fills the catalogue as it goes and reports failure only through the reader. On a refusal the
// catalogue is left partly filled, so the caller must check the reader before using it.
void ReadRecords(FormReader& in, ReferenceCatalogue& catalogue) {
  catalogue.Status = in.Text();
  // The least an item can take is 12 bytes: a 4-byte id and the lengths of two empty texts.
  for (std::size_t i = 0, count = in.Count(12); i < count && in.Ok(); ++i) {
    const std::uint32_t id = in.U32();
    std::string name = in.Text();
    std::string key = in.Text();
    if (!Ascending(catalogue.Items, id)) in.Refuse();
    // This also runs for a record just refused, which does no harm because ReadBody then drops the
    // catalogue. The hint at the end makes each insertion in ascending order constant time on
    // average.
    catalogue.Items.emplace_hint(catalogue.Items.end(), id, Catalogue::CatalogueItem{std::move(name), std::move(key)});
  }
  // A tooltip is always 13 bytes: id 4, kind 1, vendor price 8.
  for (std::size_t i = 0, count = in.Count(13); i < count && in.Ok(); ++i) {
    const std::uint32_t id = in.U32();
    const std::uint8_t kind = in.U8();
    const std::uint64_t vendor = in.U64();
    if (!Ascending(catalogue.Tooltips, id)) in.Refuse();
    catalogue.Tooltips.emplace_hint(catalogue.Tooltips.end(), id, Catalogue::ItemTooltip{kind, vendor});
  }
  // 22 is the smallest spot: four empty texts (16), two absent optional texts (2) and the key
  // count (4). A new field in the record has to raise this number or at least not fall below it.
  const std::size_t spots = in.Count(22);
  catalogue.Spots.reserve(spots);
  for (std::size_t i = 0; i < spots && in.Ok(); ++i) catalogue.Spots.push_back(ReadSpot(in));
  // 28 is the smallest buff: four empty texts (16), eight absent optional texts (8) and the charge
  // denominator (4).
  const std::size_t buffs = in.Count(28);
  catalogue.Buffs.reserve(buffs);
  for (std::size_t i = 0; i < buffs && in.Ok(); ++i) catalogue.Buffs.push_back(ReadBuff(in));
  // An empty id takes 4 bytes and a null entry 1.
  for (std::size_t i = 0, count = in.Count(5); i < count && in.Ok(); ++i) {
    std::string id = in.Text();
    Json::Value entry = in.Value(0);
    if (!Ascending(catalogue.BuffEntries, id)) in.Refuse();
    catalogue.BuffEntries.emplace_hint(catalogue.BuffEntries.end(), std::move(id), std::move(entry));
  }
  for (std::size_t i = 0, count = in.Count(4); i < count && in.Ok(); ++i) {
    std::string path = in.Text();
    // The same rule as Ascending, written out because a set's elements have no `first`.
    if (!catalogue.IconPaths.empty() && !(*catalogue.IconPaths.rbegin() < path)) in.Refuse();
    catalogue.IconPaths.emplace_hint(catalogue.IconPaths.end(), std::move(path));
  }
}

// The form has no place for loot previews, market metadata, market rows or consumable quotes.
// Writing a catalogue that holds them would drop them silently, so the writer asks here first.
bool HoldsRegionalData(const ReferenceCatalogue& catalogue) {
  bool previews = false;
  for (const SpotEntry& spot : catalogue.Spots) previews = previews || !spot.LootPreview.empty();
  return previews || catalogue.MarketMetadata || !catalogue.MarketRows.empty() || !catalogue.BuffQuotes.empty();
}

}  // namespace

Logic::Expected<std::string> WriteCatalogueForm(const ReferenceCatalogue& catalogue, std::string_view bundle) {
  if (HoldsRegionalData(catalogue)) return Fail("Catalogue holds regional data.");
  const std::string body = WriteBody(catalogue);
  std::string form;
  form.reserve(kHeaderBytes + body.size());
  // The writer and the plain appends below share one string, so the order of these statements is
  // the layout of the header.
  FormWriter out(form);
  form += kMagic;
  out.U32(kVersion);
  out.U64(bundle.size());
  form += DigestBytes(Platform::Sha256::Sha256Digest(bundle));
  form += DigestBytes(Platform::Sha256::Sha256Digest(body));
  form += body;
  return form;
}

namespace {

// The body of a form made of exactly `bundle`, once its header and both
// digests are checked.
Logic::Expected<std::string_view> CheckedBody(std::string_view form, std::string_view bundle) {
  // Cut to the header's size, so that AtEnd below means exactly a full header. A shorter form
  // makes one of the reads fail and AtEnd false.
  FormReader header(form.substr(0, std::min(form.size(), kHeaderBytes)));
  const std::string_view magic = header.Bytes(kMagic.size());
  const std::uint32_t version = header.U32();
  const std::uint64_t bundle_size = header.U64();
  const std::string_view bundle_digest = header.Bytes(kDigestBytes);
  const std::string_view body_digest = header.Bytes(kDigestBytes);
  // This has to come before the substr below, which would throw for a form shorter than the
  // header.
  if (!header.AtEnd() || magic != kMagic || version != kVersion) return Invalid();
  // The sizes are compared first, so a bundle of another length is turned away without being
  // hashed.
  if (bundle_size != bundle.size() || bundle_digest != DigestBytes(Platform::Sha256::Sha256Digest(bundle)))
    return Fail("Built-in catalogue of another bundle.");
  const std::string_view body = form.substr(kHeaderBytes);
  if (body_digest != DigestBytes(Platform::Sha256::Sha256Digest(body))) return Invalid();
  return body;
}

Logic::Expected<ReferenceCatalogue> ReadBody(std::string_view body) {
  ReferenceCatalogue catalogue;
  FormReader in(body);
  ReadRecords(in, catalogue);
  // Catches both a refused record and bytes left after the last section; either way the partly
  // filled catalogue is discarded.
  if (!in.AtEnd()) return Invalid();
  return catalogue;
}

struct BuiltInPair {
  std::string_view Bundle;
  std::string_view Body;
};

// The built-in bundle and the body of the built-in form made of it. Both are
// the program's own read-only bytes, so one check holds for the process's
// whole life and a load need only compare the bundle it is given.
const std::optional<BuiltInPair>& CheckedBuiltInPair() {
  // Set up once, on the first call, and C++ makes other threads wait for it meanwhile. A failed
  // check is remembered too: the pair stays empty and every later load parses its bundle.
  static const std::optional<BuiltInPair> pair = []() -> std::optional<BuiltInPair> {
    const auto form = BuiltInCatalogueForm();
    const auto bundle =
        Platform::EmbeddedFiles::FindEmbeddedFile(BuiltInWorld::BuiltInWorldFiles(), RuntimeResources::kReferenceFileName);
    if (!form || !bundle) return std::nullopt;
    const auto body = CheckedBody(*form, *bundle);
    if (!body) return std::nullopt;
    return BuiltInPair{*bundle, *body};
  }();
  return pair;
}

}  // namespace

// Checks the header and hashes both inputs on each call. The body is a view into `form`, but the
// catalogue returned owns copies of its texts.
Logic::Expected<ReferenceCatalogue> ReadCatalogueForm(std::string_view form, std::string_view bundle) {
  const std::string_view body = TRY(CheckedBody(form, bundle));
  return ReadBody(body);
}

std::optional<std::string_view> BuiltInCatalogueForm() {
  return Platform::EmbeddedFiles::FindEmbeddedFile(BuiltInWorld::BuiltInCatalogueFiles(), kFormFileName);
}

Logic::Expected<ReferenceCatalogue> ReadBundleCatalogue(std::string_view bundle) {
  // The whole bundle is compared byte for byte, so a bundle from a folder also takes the quick
  // path if it equals the built-in one. Any difference leads to the parser.
  if (const auto& pair = CheckedBuiltInPair(); pair && bundle == pair->Bundle) {
    auto catalogue = ReadBody(pair->Body);
    // If the body cannot be read, the error is dropped and the bundle is parsed instead, so a bad
    // form costs time but does not fail the load.
    if (catalogue) return std::move(*catalogue);
  }
  return ReferenceBundle::ParseReferenceBundle(bundle);
}

Logic::Expected<void> CheckReferenceBundle(std::string_view bundle) {
  // The built-in bundle is accepted on the strength of the digests checked once, without reading
  // the form's body. Any other bundle is parsed in full just for its error, and the catalogue is
  // thrown away.
  if (const auto& pair = CheckedBuiltInPair(); pair && bundle == pair->Bundle) return {};
  TRY_VOID(ReferenceBundle::ParseReferenceBundle(bundle));
  return {};
}

}  // namespace Tracking::CatalogueForm
