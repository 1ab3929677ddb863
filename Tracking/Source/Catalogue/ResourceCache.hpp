#pragma once
// The resource cache: size-limited reads of cached runtime resources, the
// integrity test of hosted bytes, the checks a published manifest must pass
// and the folder layout of verified resource sets. Synchronous file work:
// callers on the asynchronous run time use the blocking pool. Any thread.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/ResourceDocuments.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Tracking::ResourceCache {

// At most `max_bytes` bytes of the file from its start; nothing when it
// cannot be opened or read, or is not a regular file of its own (a folder,
// link, FIFO, socket or device: refused without waiting, left alone).
std::optional<std::string> ReadFilePrefix(const std::filesystem::path& path, std::uint64_t max_bytes);

// The file's bytes, reading at most `limit` + 1 bytes. "HostedResources":
// "Cached resource unavailable." (missing, unreadable) or "Cached resource
// exceeds its size limit." (more than `limit`; exactly `limit` passes).
Logic::Expected<std::string> ReadCachedResource(const std::filesystem::path& path, std::uint64_t limit);

// True for exactly 64 lower-case hexadecimal digits.
bool IsSha256Hex(std::string_view text);

// Nothing when `bytes` has `size` bytes and the SHA-256 hex digest `sha256`;
// else "HostedResources" / "Hosted file integrity check failed; previous file
// retained.". The digest is only computed when the length matches.
Logic::Expected<void> VerifyBytes(std::string_view bytes, std::uint64_t size, std::string_view sha256);

// The build's only accepted format triple.
inline constexpr ResourceDocuments::Compatibility kSupportedCompatibility{1, 3, 4};
inline constexpr std::uint64_t kMaxManifestBytes = 262'144;
inline constexpr std::uint64_t kMaxReferenceBytes = 16'777'216;
inline constexpr std::uint64_t kMaxSignatureBytes = 65'536;
inline constexpr std::uint64_t kMaxSnapshotBytes = 16'777'216;
inline constexpr std::uint64_t kMaxIconBytes = IconKeys::kMaxIconBytes;

// Strict JSON within 262,144 bytes, decoded, then the content rules: schema 1,
// an RFC 3339 PublishedAt not before the epoch, exactly the two runtime
// resources, at most nine regions per snapshot map, every descriptor valid.
// "HostedResources": "Invalid hosted manifest JSON.", "Invalid hosted
// manifest.", "Unsupported hosted manifest.", "Incomplete resource
// publication.", "Invalid hosted file descriptor.", "Too many hosted
// regions."; "MarketData" / "Invalid market region." for a bad region key.
Logic::Expected<ResourceDocuments::Manifest> ValidateHostedManifest(std::string_view bytes);

// Sha256 of 64 lower-case hex digits, 1 <= Size <= largest, and Url exactly
// "/Dravel/" + group + "/" + Sha256 + "/" + file name; else "Invalid hosted file descriptor.".
Logic::Expected<void> ValidateFileEntry(const ResourceDocuments::FileEntry& entry, std::string_view group,
                                        std::string_view file_name, std::uint64_t largest_size);

// An icon-index entry: "Invalid hosted icon descriptor." unless the key has
// the icon-key form, Url is "/Dravel/Icons/" + key, Sha256 is hex and
// 1 <= Size <= 2 MiB.
Logic::Expected<void> ValidateIconDescriptor(std::string_view key, const ResourceDocuments::FileEntry& entry);

// VerifyBytes against the entry's Size and Sha256.
Logic::Expected<void> VerifyHostedFile(const ResourceDocuments::FileEntry& entry, std::string_view bytes);

// "<cache>/RuntimeResources/1-3-4".
std::filesystem::path RuntimeResourceCacheDirectory(const std::filesystem::path& cache_folder);

// The set folder: "<reference Sha256>-<signature Sha256>" in the folder above.
// The manifest must have passed ValidateHostedManifest.
std::filesystem::path ResolveResourceSetDirectory(const std::filesystem::path& cache_folder,
                                                  const ResourceDocuments::Manifest& manifest);

// The SHA-256 digests of reference bundles the bundle reader has read whole
// and accepted. Its verdict depends on the bytes alone, so bytes that hash to
// one of these need not be parsed again. Kept by the caller (the functions
// here keep nothing); only successes go in.
using ProvenBundles = std::set<std::string>;

// Proves a set folder: both files by size and digest, the bundle parses, the
// signature has its header ("Unsupported signature resource." otherwise).
// With `proven`, a bundle whose verified digest is in it is not parsed again,
// and one that parses is added.
Logic::Expected<void> CheckSignatureResource(const std::filesystem::path& set_folder,
                                             const ResourceDocuments::Manifest& manifest,
                                             ProvenBundles* proven = nullptr);

// Reads and proves "Current.json" and its set; the set folder.
// "Cached resource formats do not match this app." for another triple.
Logic::Expected<std::filesystem::path> ReadResourceSelection(const std::filesystem::path& cache_folder,
                                                             ProvenBundles* proven = nullptr);

// Replaces `destination` whole: its folder is created, the bytes go to a new
// ".resource-" file beside it, are flushed to disk and moved over it, so a
// reader sees the old file or the new one. "HostedResources": "Invalid cache
// destination.", "Could not create resource cache.", "Resource cache
// directory unavailable.", "Invalid resource filename.", "Could not stage
// resource cache.", "Could not save resource cache.", "Could not publish
// resource cache; previous file retained." (the old file untouched, the
// temporary file gone).
Logic::Expected<void> PublishResourceCache(const std::filesystem::path& destination, std::string_view bytes);

// Proves the manifest's set folder again, then makes "Current.json" name it
// (the manifest in its compact form). "Resource formats do not match this
// app." for another triple; on any failure "Current.json" stays as it was.
Logic::Expected<void> WriteResourceSelection(const std::filesystem::path& cache_folder,
                                             const ResourceDocuments::Manifest& manifest,
                                             ProvenBundles* proven = nullptr);

// True when ReadResourceSelection names this folder (compared by components).
bool IsSelectedResourceSet(const std::filesystem::path& cache_folder, const std::filesystem::path& set_folder,
                           ProvenBundles* proven = nullptr);

}  // namespace Tracking::ResourceCache
