#pragma once
// Where the runtime resources ("signature.sigx", "reference.qxdata") are read
// from: the resource set proven at start-up, else the folder named by
// DravelRuntimeResources, else "Resources" beside the executable; a file
// missing there comes from "Resources" beside the executable, then from the
// copy built into the program. Any thread; the active set is a process-wide
// cell written once at start-up, before other threads read it.

#include "Logic/Source/Expected.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Source/EmbeddedFiles.hpp"
#include "Tracking/Source/Catalogue/ResourceDocuments.hpp"

namespace Tracking::RuntimeResources {

inline constexpr std::string_view kReferenceFileName = "reference.qxdata";
inline constexpr std::string_view kSignatureFileName = "signature.sigx";
inline constexpr std::string_view kOverrideVariable = "DravelRuntimeResources";

// What decides the folder; CurrentLocations() reads it from the process.
// Tests build their own.
struct ResourceLocations {
  std::optional<std::filesystem::path> ActiveSet;           // The proven set, when one is in use.
  std::optional<std::string> Override;                      // DravelRuntimeResources, when set.
  std::optional<std::filesystem::path> ExecutableFolder;    // Nothing when unknown.
  std::span<const Platform::EmbeddedFiles::EmbeddedFile> BuiltIn;  // The built-in copies.
};

ResourceLocations CurrentLocations();

// The process's active resource set; set once (later calls change nothing).
void SetActiveResourceSet(const std::filesystem::path& folder);
std::optional<std::filesystem::path> ActiveResourceSet();

// The executable's folder joined with "Resources"; "ResourcePath" /
// "Application resource directory unavailable." when it is unknown.
Logic::Expected<std::filesystem::path> ExecutableResourceDirectory();
Logic::Expected<std::filesystem::path> ExecutableResourceDirectory(const ResourceLocations& locations);

// The runtime-resource folder (rules above), or the error of ExecutableResourceDirectory.
Logic::Expected<std::filesystem::path> ResolveRuntimeResourceDirectory();
Logic::Expected<std::filesystem::path> ResolveRuntimeResourceDirectory(const ResourceLocations& locations);

// The built-in bytes of exactly "signature.sigx" or "reference.qxdata";
// "ResourcePath" / "Unknown runtime resource." for any other name.
Logic::Expected<std::string_view> OpenBundledRuntimeResource(std::string_view name);
Logic::Expected<std::string_view> OpenBundledRuntimeResource(const ResourceLocations& locations,
                                                             std::string_view name);

// The resource as the running program sees it, at most `limit` bytes.
// "ResourcePath": "Unknown runtime resource.", "Application resource
// directory unavailable.", "Runtime resource exceeds its size limit.".
Logic::Expected<std::string> ReadRuntimeResource(std::string_view name, std::uint64_t limit);
Logic::Expected<std::string> ReadRuntimeResource(const ResourceLocations& locations, std::string_view name,
                                                 std::uint64_t limit);

// At start-up: when "Current.json" in the cache proves its set, that set
// becomes the active one. Any failure is dropped silently.
void CheckCachedResourceSelection(const std::filesystem::path& cache_folder);

// The bytes of the first of `first`, `second` and the built-in copy of
// `name` that matches the entry's size and digest; nothing otherwise.
std::optional<std::string> FindVerifiedResourceCopy(const std::filesystem::path& first,
                                                    const std::filesystem::path& second, std::string_view name,
                                                    const ResourceDocuments::FileEntry& entry);
std::optional<std::string> FindVerifiedResourceCopy(const ResourceLocations& locations,
                                                    const std::filesystem::path& first,
                                                    const std::filesystem::path& second, std::string_view name,
                                                    const ResourceDocuments::FileEntry& entry);

// True when any listed file is not what ReadRuntimeResource gives the
// running program (an empty map: false).
bool RuntimeResourcesDiffer(const ResourceDocuments::FileMap& resources);
bool RuntimeResourcesDiffer(const ResourceLocations& locations, const ResourceDocuments::FileMap& resources);

}  // namespace Tracking::RuntimeResources
