// ResourceDocuments: manifest, compatibility, file entry and icon index.

#include "Tracking/Source/Catalogue/ResourceDocuments.hpp"

namespace Tracking::ResourceDocuments {
namespace {

using JsonRecords::Decoded;
using JsonRecords::Field;
using JsonRecords::Presence;
using JsonRecords::RecordShape;
using JsonRecords::UnknownKeys;

// Turns parsed JSON into manifest, icon index and file entry records, and writes manifests back as
// text. Each record has a field table, and its decoder gives DecodeRecord a callback that receives
// a field's position in that table and its value. DecodeFileMap serves the three maps of a
// manifest and the icons of an index. Errors travel up through TRY, so one bad entry fails the
// whole document. Only shape and number width are settled here; digests, Urls and size limits are
// left to the caller.
constexpr Field kFileEntryFields[] = {{"Url"}, {"Size"}, {"Sha256"}, {"UpdatedAt", Presence::Defaulted}};
constexpr RecordShape kFileEntry{"FileEntry", kFileEntryFields, UnknownKeys::Ignore};

constexpr Field kCompatibilityFields[] = {{"Reference"}, {"Signature"}, {"CaptureProtocol"}};
constexpr RecordShape kCompatibility{"Compatibility", kCompatibilityFields, UnknownKeys::Ignore};

constexpr Field kManifestFields[] = {{"SchemaVersion"}, {"PublishedAt"},
                                     {"ResourceCompatibility", Presence::Defaulted},
                                     {"Resources"}, {"MarketSnapshots"}, {"BuffMarketSnapshots"}};
constexpr RecordShape kManifest{"Manifest", kManifestFields, UnknownKeys::Ignore};

constexpr Field kIndexFields[] = {{"Version"}, {"Icons"}};
constexpr RecordShape kIndex{"Index", kIndexFields, UnknownKeys::Ignore};

}  // namespace

Decoded<FileEntry> DecodeFileEntry(const Json::Value& value) {
  FileEntry entry;
  // The case numbers are positions in kFileEntryFields: "Size" is second in the table and so
  // arrives as 1. Inserting or reordering table entries without renumbering the cases would put
  // values in the wrong members; the other decoders here depend on their tables in the same way.
  TRY_VOID(JsonRecords::DecodeRecord(value, kFileEntry, [&](size_t field, const Json::Value& v) -> Decoded<void> {
    switch (field) {
      case 0: entry.Url = TRY(JsonRecords::ReadString(v)); break;
      case 1: entry.Size = TRY(JsonRecords::ReadU64(v)); break;
      case 2: entry.Sha256 = TRY(JsonRecords::ReadString(v)); break;
      case 3: entry.UpdatedAt = TRY(JsonRecords::ReadOptional(v, JsonRecords::ReadString)); break;
    }
    return {};
  }));
  return entry;
}

Decoded<Compatibility> DecodeCompatibility(const Json::Value& value) {
  Compatibility compatibility;
  TRY_VOID(JsonRecords::DecodeRecord(value, kCompatibility, [&](size_t field, const Json::Value& v) -> Decoded<void> {
    switch (field) {
      case 0: compatibility.Reference = TRY(JsonRecords::ReadU32(v)); break;
      case 1: compatibility.Signature = TRY(JsonRecords::ReadU32(v)); break;
      // This number is read as 16 bits and the other two as 32, so 65,536 is out of range here but
      // fits Reference.
      case 2: compatibility.CaptureProtocol = TRY(JsonRecords::ReadU16(v)); break;
    }
    return {};
  }));
  return compatibility;
}

Decoded<Manifest> DecodeManifest(const Json::Value& value) {
  Manifest manifest;
  TRY_VOID(JsonRecords::DecodeRecord(value, kManifest, [&](size_t field, const Json::Value& v) -> Decoded<void> {
    switch (field) {
      case 0: manifest.SchemaVersion = TRY(JsonRecords::ReadU32(v)); break;
      case 1: manifest.PublishedAt = TRY(JsonRecords::ReadString(v)); break;
      // The member stays empty when the manifest gives no triple, and decoding still succeeds.
      // Whoever uses the manifest has to treat empty as a mismatch.
      case 2: manifest.ResourceCompatibility = TRY(JsonRecords::ReadOptional(v, DecodeCompatibility)); break;
      case 3: manifest.Resources = TRY(DecodeFileMap(v)); break;
      case 4: manifest.MarketSnapshots = TRY(DecodeFileMap(v)); break;
      case 5: manifest.BuffMarketSnapshots = TRY(DecodeFileMap(v)); break;
    }
    return {};
  }));
  return manifest;
}

Decoded<Index> DecodeIndex(const Json::Value& value) {
  Index index;
  TRY_VOID(JsonRecords::DecodeRecord(value, kIndex, [&](size_t field, const Json::Value& v) -> Decoded<void> {
    switch (field) {
      // The version is stored without being compared with anything, so a caller must check it
      // before relying on Icons.
      case 0: index.Version = TRY(JsonRecords::ReadU32(v)); break;
      case 1: index.Icons = TRY(DecodeFileMap(v)); break;
    }
    return {};
  }));
  return index;
}

Decoded<FileMap> DecodeFileMap(const Json::Value& value) {
  auto entries = TRY(JsonRecords::ReadMap(value, DecodeFileEntry));
  FileMap map;
  // The end hint makes each insertion cheap when keys arrive in ascending order; other orders
  // still give a correct map, only more slowly. If a key came twice, the first entry would stay.
  // Moving is fine because `entries` is local and not used again.
  for (auto& [key, entry] : entries) map.emplace_hint(map.end(), std::move(key), std::move(entry));
  return map;
}

void WriteFileMap(const FileMap& map, Json::Writer& writer) {
  writer.StartObject();
  for (const auto& [key, entry] : map) {
    writer.Key(key);
    WriteFileEntry(entry, writer);
  }
  writer.EndObject();
}

void WriteFileEntry(const FileEntry& entry, Json::Writer& writer) {
  writer.StartObject();
  writer.Key("Url"); writer.String(entry.Url);
  writer.Key("Size"); writer.Unsigned(entry.Size);
  writer.Key("Sha256"); writer.String(entry.Sha256);
  writer.Key("UpdatedAt");
  // An entry without a date still gets its key, with null as the value, so the written object has
  // the same four keys each time.
  if (entry.UpdatedAt) writer.String(*entry.UpdatedAt); else writer.Null();
  writer.EndObject();
}

void WriteCompatibility(const Compatibility& compatibility, Json::Writer& writer) {
  writer.StartObject();
  writer.Key("Reference"); writer.Unsigned(compatibility.Reference);
  writer.Key("Signature"); writer.Unsigned(compatibility.Signature);
  writer.Key("CaptureProtocol"); writer.Unsigned(compatibility.CaptureProtocol);
  writer.EndObject();
}

// The key names must match kManifestFields, because this text is what DecodeManifest gets when a
// saved selection is read back. A key renamed on one side only would make saved selections
// unreadable.
void WriteManifest(const Manifest& manifest, Json::Writer& writer) {
  writer.StartObject();
  writer.Key("SchemaVersion"); writer.Unsigned(manifest.SchemaVersion);
  writer.Key("PublishedAt"); writer.String(manifest.PublishedAt);
  writer.Key("ResourceCompatibility");
  if (manifest.ResourceCompatibility) WriteCompatibility(*manifest.ResourceCompatibility, writer); else writer.Null();
  writer.Key("Resources"); WriteFileMap(manifest.Resources, writer);
  writer.Key("MarketSnapshots"); WriteFileMap(manifest.MarketSnapshots, writer);
  writer.Key("BuffMarketSnapshots"); WriteFileMap(manifest.BuffMarketSnapshots, writer);
  writer.EndObject();
}

std::string ManifestText(const Manifest& manifest) {
  std::string out;
  // Only a starting size; the string grows as needed. A manifest with two resources goes past it,
  // since their digests alone take 2 x 64 = 128 characters.
  out.reserve(128);
  Json::Writer writer(out);
  WriteManifest(manifest, writer);
  return out;
}

}  // namespace Tracking::ResourceDocuments
