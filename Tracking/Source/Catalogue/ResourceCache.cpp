// ResourceCache: bounded reads, digest checks, manifest and set checks.

#include "Tracking/Source/Catalogue/ResourceCache.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/MarketRegions.hpp"
#include "Platform/Source/Files.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Platform/Source/TempFile.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"
#include "Tracking/Source/Capture/LootSignatureFile.hpp"
#include "Tracking/Source/Catalogue/CatalogueForm.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"

namespace Tracking::ResourceCache {

// Reads cached files under a byte limit, checks them against the sizes and digests in a manifest,
// and records which verified set is in use. A read starts at Current.json, passes through
// ValidateHostedManifest to a folder named after the two digests, and ends with that folder's
// files being hashed again. A write proves the set first and replaces Current.json last, so the
// set's files must be in place before WriteResourceSelection is called. Nothing is kept here
// between calls except what the caller holds in ProvenBundles.
std::optional<std::string> ReadFilePrefix(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto fd = Platform::Files::OpenRegularFileForReading(path);
  if (!fd) return std::nullopt;
  const auto size = Platform::Files::FileSize(*fd);
  if (!size) return std::nullopt;
  auto bytes = Platform::Files::ReadUpTo(*fd, max_bytes, *size);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Logic::Expected<std::string> ReadCachedResource(const std::filesystem::path& path, std::uint64_t limit) {
  // The extra byte tells a full file from an oversized one: with a limit of 65,536, a 70,000-byte
  // file comes back as 65,537 bytes and fails the size test below. UINT64_MAX is passed as it is
  // because adding 1 would wrap to 0.
  auto bytes = ReadFilePrefix(path, limit == UINT64_MAX ? limit : limit + 1);
  if (!bytes) return Logic::Fail(ErrorCodes::kHostedResources, "Cached resource unavailable.");
  if (bytes->size() > limit) return Logic::Fail(ErrorCodes::kHostedResources, "Cached resource exceeds its size limit.");
  return std::move(*bytes);
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Logic::Expected<void> VerifyBytes(std::string_view bytes, std::uint64_t size, std::string_view sha256) {
  if (bytes.size() != size || Platform::Sha256::Sha256Hex(bytes) != sha256)
    return Logic::Fail(ErrorCodes::kHostedResources, "Hosted file integrity check failed; previous file retained.");
  return {};
}

namespace {

using ResourceDocuments::FileEntry;
using ResourceDocuments::FileMap;
using ResourceDocuments::Manifest;

Logic::Unexpected<Logic::CommandError> Fail(std::string_view message) {
  return Logic::Fail(ErrorCodes::kHostedResources, message);
}

Logic::Expected<void> ValidateResource(const FileMap& resources, std::string_view name, std::uint64_t largest) {
  const auto entry = resources.find(std::string(name));
  if (entry == resources.end()) return Fail("Incomplete resource publication.");
  return ValidateFileEntry(entry->second, "Resources", name, largest);
}

Logic::Expected<void> ValidateSnapshots(const FileMap& snapshots) {
  if (snapshots.size() > Logic::MarketRegions::kMarketRegions.size()) return Fail("Too many hosted regions.");
  for (const auto& [region, entry] : snapshots) {
    TRY_VOID(Logic::MarketRegions::ValidateMarketRegion(region));
    // Both snapshot maps are checked under the same "Snapshots" group and "<region>.qxdata" name,
    // so a region's market and buff Urls can differ only in the digest.
    TRY_VOID(ValidateFileEntry(entry, "Snapshots", region + ".qxdata", kMaxSnapshotBytes));
  }
  return {};
}

}  // namespace

Logic::Expected<Manifest> ValidateHostedManifest(std::string_view bytes) {
  const auto document = Json::ParseJsonBytes(bytes, kMaxManifestBytes);
  if (!document) return Fail("Invalid hosted manifest JSON.");
  auto manifest = ResourceDocuments::DecodeManifest(*document);
  if (!manifest) return Fail("Invalid hosted manifest.");
  // Exactly two entries here, plus the two lookups below, means no third resource can slip in
  // beside the known names. ResourceCompatibility is not judged here; ReadResourceSelection and
  // WriteResourceSelection compare it and give their own message.
  if (manifest->SchemaVersion != 1 || !Rfc3339::IsRfc3339AtOrAfterEpoch(manifest->PublishedAt) ||
      manifest->Resources.size() != 2)
    return Fail("Unsupported hosted manifest.");
  TRY_VOID(ValidateResource(manifest->Resources, "reference.qxdata", kMaxReferenceBytes));
  TRY_VOID(ValidateResource(manifest->Resources, "signature.sigx", kMaxSignatureBytes));
  TRY_VOID(ValidateSnapshots(manifest->MarketSnapshots));
  TRY_VOID(ValidateSnapshots(manifest->BuffMarketSnapshots));
  return std::move(*manifest);
}

Logic::Expected<void> ValidateFileEntry(const FileEntry& entry, std::string_view group, std::string_view file_name,
                                        std::uint64_t largest_size) {
  // The expected Url is rebuilt from the entry's own digest, so new content under the same name
  // needs a new Url as well as a new Sha256.
  const std::string url = "/Dravel/" + std::string(group) + "/" + entry.Sha256 + "/" + std::string(file_name);
  if (!IsSha256Hex(entry.Sha256) || entry.Size < 1 || entry.Size > largest_size || entry.Url != url)
    return Fail("Invalid hosted file descriptor.");
  return {};
}

Logic::Expected<void> ValidateIconDescriptor(std::string_view key, const FileEntry& entry) {
  // Unlike the other hosted files, an icon's Url holds its key and not its digest. Changed icon
  // bytes therefore keep their Url, and only Sha256 and Size show the change.
  if (!IconKeys::CheckRelativePath(key) || entry.Url != "/Dravel/Icons/" + std::string(key) ||
      !IsSha256Hex(entry.Sha256) || entry.Size < 1 || entry.Size > kMaxIconBytes)
    return Fail("Invalid hosted icon descriptor.");
  return {};
}

Logic::Expected<void> VerifyHostedFile(const FileEntry& entry, std::string_view bytes) {
  return VerifyBytes(bytes, entry.Size, entry.Sha256);
}

std::filesystem::path RuntimeResourceCacheDirectory(const std::filesystem::path& cache_folder) {
  // The triple is part of the path, so a build with other numbers looks in another folder and
  // leaves this one's Current.json alone.
  const auto& triple = kSupportedCompatibility;
  return cache_folder / "RuntimeResources" /
         (std::to_string(triple.Reference) + "-" + std::to_string(triple.Signature) + "-" +
          std::to_string(triple.CaptureProtocol));
}

std::filesystem::path ResolveResourceSetDirectory(const std::filesystem::path& cache_folder, const Manifest& manifest) {
  const auto reference = manifest.Resources.find("reference.qxdata");
  const auto signature = manifest.Resources.find("signature.sigx");
  // A missing entry gives an empty half instead of an error, so a manifest with neither would
  // yield the folder name "-". After validation both halves are 64 hex digits, which makes a
  // 129-character name without path separators.
  const std::string reference_digest = reference == manifest.Resources.end() ? "" : reference->second.Sha256;
  const std::string signature_digest = signature == manifest.Resources.end() ? "" : signature->second.Sha256;
  return RuntimeResourceCacheDirectory(cache_folder) / (reference_digest + "-" + signature_digest);
}

Logic::Expected<void> CheckSignatureResource(const std::filesystem::path& set_folder, const Manifest& manifest,
                                             ProvenBundles* proven) {
  // The bundle's bytes as just read and verified: the reader parses these,
  // not a second read of the file.
  std::optional<std::string> bundle;
  for (const auto& [name, entry] : manifest.Resources) {
    // The entry's own Size is the read limit. For a Size of 1,000, a 1,001-byte file is refused by
    // the read and a 999-byte file by VerifyHostedFile. Names are joined to the folder as they
    // stand, which relies on the manifest having been validated.
    std::string bytes = TRY(ReadCachedResource(set_folder / name, entry.Size));
    TRY_VOID(VerifyHostedFile(entry, bytes));
    if (name == "reference.qxdata") bundle = std::move(bytes);
  }
  // A validated manifest has the entry and takes the other branch. Here there is no listed digest
  // to go by, so nothing is looked up in or added to `proven`.
  if (!bundle) {
    TRY_VOID(ReferenceBundle::ReadReferenceBundleFile(set_folder / "reference.qxdata"));
  } else {
    // at() finds the key because `bundle` is set only while visiting that entry. The digest was
    // just matched against these bytes, so it can stand for them in `proven`.
    const std::string& digest = manifest.Resources.at("reference.qxdata").Sha256;
    if (proven == nullptr || !proven->contains(digest)) {
      TRY_VOID(CatalogueForm::CheckReferenceBundle(*bundle));
      if (proven != nullptr) proven->insert(digest);
    }
  }
  const std::string signature = TRY(ReadCachedResource(set_folder / "signature.sigx", kMaxSignatureBytes));
  if (!Tracking::LootSignatureFile::HasSignatureHeader(signature)) return Fail("Unsupported signature resource.");
  return {};
}

Logic::Expected<std::filesystem::path> ReadResourceSelection(const std::filesystem::path& cache_folder,
                                                             ProvenBundles* proven) {
  const std::string bytes =
      TRY(ReadCachedResource(RuntimeResourceCacheDirectory(cache_folder) / "Current.json", kMaxManifestBytes));
  const Manifest manifest = TRY(ValidateHostedManifest(bytes));
  // A manifest without a ResourceCompatibility holds an empty optional, which never equals the
  // triple, so it is refused like one with other numbers.
  if (manifest.ResourceCompatibility != kSupportedCompatibility)
    return Fail("Cached resource formats do not match this app.");
  std::filesystem::path set_folder = ResolveResourceSetDirectory(cache_folder, manifest);
  TRY_VOID(CheckSignatureResource(set_folder, manifest, proven));
  return set_folder;
}

Logic::Expected<void> PublishResourceCache(const std::filesystem::path& destination, std::string_view bytes) {
  const std::filesystem::path parent = destination.parent_path();
  // A bare file name such as "Current.json" has no parent path and is refused, so the working
  // directory is never used by accident.
  if (parent.empty()) return Fail("Invalid cache destination.");
  if (!Platform::Files::CreateDirectories(parent)) return Fail("Could not create resource cache.");
  // The temporary file and the final name are both built on this one resolved folder, which keeps
  // the replacement inside a single directory.
  const auto folder = Platform::Files::CanonicalPath(parent);
  if (!folder) return Fail("Resource cache directory unavailable.");
  const std::filesystem::path name = destination.filename();
  // A destination ending in a separator has an empty filename. This test runs after the folder is
  // created, so a refusal here can leave a new empty folder behind.
  if (name.empty() || name == "." || name == "..") return Fail("Invalid resource filename.");
  auto temp = Platform::TempFile::CreateTempFileBeside(*folder, ".resource-", "", 6);
  if (!temp) return Fail("Could not stage resource cache.");
  // The flush has to come before the replacement; otherwise a power loss could leave the final
  // name pointing at bytes that never reached the disk.
  if (!temp->Write(bytes) || !temp->SyncAndClose()) return Fail("Could not save resource cache.");
  if (!StoreFiles::ReplaceFileAtomically(temp->Path(), *folder / name))
    return Fail("Could not publish resource cache; previous file retained.");
  // Disarmed only once the move has succeeded. The failure returns above leave it armed, which is
  // how the temporary file gets removed.
  temp->Disarm();
  return {};
}

Logic::Expected<void> WriteResourceSelection(const std::filesystem::path& cache_folder, const Manifest& manifest,
                                             ProvenBundles* proven) {
  if (manifest.ResourceCompatibility != kSupportedCompatibility) return Fail("Resource formats do not match this app.");
  // The proof must stay ahead of the write: once Current.json is replaced, the earlier selection
  // is gone.
  TRY_VOID(CheckSignatureResource(ResolveResourceSetDirectory(cache_folder, manifest), manifest, proven));
  // ReadResourceSelection passes this text through ValidateHostedManifest again, so a manifest
  // that breaks those rules, or whose text exceeds 262,144 bytes, could be written but not read
  // back.
  const std::string selection = ResourceDocuments::ManifestText(manifest);
  return PublishResourceCache(RuntimeResourceCacheDirectory(cache_folder) / "Current.json", selection);
}

bool IsSelectedResourceSet(const std::filesystem::path& cache_folder, const std::filesystem::path& set_folder,
                           ProvenBundles* proven) {
  // This is a full proof, not a path lookup: both files of the selected set are read and hashed on
  // each call. `proven` saves only the parsing of the bundle.
  const auto selected = ReadResourceSelection(cache_folder, proven);
  // Any read failure counts as not selected. The four-iterator form also compares lengths, so a
  // parent folder does not match; paths are not normalised, so "a/./b" differs from "a/b".
  return selected && std::equal(selected->begin(), selected->end(), set_folder.begin(), set_folder.end());
}

}  // namespace Tracking::ResourceCache
