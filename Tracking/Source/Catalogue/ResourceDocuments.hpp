#pragma once
// ResourceDocuments: the resource host's documents, the manifest
// ("/Dravel/Manifest.json") and the icon index ("/Dravel/Icons/Index.json"),
// with their file descriptors; decoders (same rules as the price records:
// keyed or positional, unknown keys ignored, exact integer ranges) and the
// canonical compact writer. Content rules are ResourceCache's. Value types
// and pure functions; any thread.

#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Tracking::ResourceDocuments {

// One downloadable file. Keys: Url, Size, Sha256, UpdatedAt (null or absent: none).
struct FileEntry {
  std::string Url;
  std::uint64_t Size = 0;
  std::string Sha256;
  std::optional<std::string> UpdatedAt;

  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// The formats a publication was made for. Keys: Reference, Signature, CaptureProtocol.
struct Compatibility {
  std::uint32_t Reference = 0;
  std::uint32_t Signature = 0;
  std::uint16_t CaptureProtocol = 0;

  friend bool operator==(const Compatibility&, const Compatibility&) = default;
};

using FileMap = std::map<std::string, FileEntry>;  // Ascending byte order of the keys.

// One publication. Keys: SchemaVersion, PublishedAt, ResourceCompatibility
// (null or absent: none), Resources, MarketSnapshots, BuffMarketSnapshots.
struct Manifest {
  std::uint32_t SchemaVersion = 0;
  std::string PublishedAt;
  std::optional<Compatibility> ResourceCompatibility;
  FileMap Resources;
  FileMap MarketSnapshots;
  FileMap BuffMarketSnapshots;

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// The icon index. Keys: Version, Icons.
struct Index {
  std::uint32_t Version = 0;
  FileMap Icons;

  friend bool operator==(const Index&, const Index&) = default;
};

JsonRecords::Decoded<FileEntry> DecodeFileEntry(const Json::Value& value);
JsonRecords::Decoded<FileMap> DecodeFileMap(const Json::Value& value);  // An object of FileEntry values.
JsonRecords::Decoded<Compatibility> DecodeCompatibility(const Json::Value& value);
JsonRecords::Decoded<Manifest> DecodeManifest(const Json::Value& value);
JsonRecords::Decoded<Index> DecodeIndex(const Json::Value& value);

// Compact, keys in the order above, absent optionals as null, maps by key.
void WriteFileEntry(const FileEntry& entry, Json::Writer& writer);
void WriteFileMap(const FileMap& map, Json::Writer& writer);
void WriteCompatibility(const Compatibility& compatibility, Json::Writer& writer);
void WriteManifest(const Manifest& manifest, Json::Writer& writer);
std::string ManifestText(const Manifest& manifest);

}  // namespace Tracking::ResourceDocuments
