// RuntimeResources: the runtime-resource folder and the built-in copies.

#include "Tracking/Source/Catalogue/RuntimeResources.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Platform/Source/ExecutablePath.hpp"
#include "Tracking/Source/Catalogue/BuiltInWorld.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"

#include <cstdlib>
#include <mutex>

namespace Tracking::RuntimeResources {
namespace {

// Finds the bytes of the two runtime files by trying several places in turn, and checks listed
// files against their recorded size and digest. The reading and checking functions come in pairs:
// the short form takes a fresh CurrentLocations() and hands it to the form that does the work on a
// given ResourceLocations. The one piece of shared state is the active set in this mutex-guarded
// cell. SetActiveResourceSet, or CheckCachedResourceSelection which calls it, has to run before
// the first read that should use the set, because earlier reads resolve to the other folders.
struct ActiveSetCell {
  std::mutex Mutex;
  std::optional<std::filesystem::path> Folder;  // Guarded by Mutex.
};

// The function-local static is built on first use, with initialisation that the language makes
// thread-safe, so callers don't depend on the order in which globals are constructed.
ActiveSetCell& ActiveCell() {
  static ActiveSetCell cell;
  return cell;
}

// Exact, case-sensitive match. ReadRuntimeResource joins the name onto folders, so this gate also
// keeps names with separators or parent steps out of those paths.
bool IsRuntimeResourceName(std::string_view name) {
  return name == kReferenceFileName || name == kSignatureFileName;
}

}  // namespace

ResourceLocations CurrentLocations() {
  ResourceLocations locations;
  locations.ActiveSet = ActiveResourceSet();
  // getenv needs a null-terminated string, which a string_view does not promise, hence the
  // temporary std::string; it lives until the call returns. An unset variable gives null and
  // leaves Override empty.
  if (const char* value = std::getenv(std::string(kOverrideVariable).c_str())) locations.Override = value;
  locations.ExecutableFolder = Platform::ExecutablePath::ExecutableDirectory();
  locations.BuiltIn = BuiltInWorld::BuiltInWorldFiles();
  return locations;
}

void SetActiveResourceSet(const std::filesystem::path& folder) {
  ActiveSetCell& cell = ActiveCell();
  std::lock_guard lock(cell.Mutex);
  // The first caller wins: after a call with A, a call with B leaves A in place, so the folder
  // can't change under a running program.
  if (!cell.Folder) cell.Folder = folder;
}

std::optional<std::filesystem::path> ActiveResourceSet() {
  ActiveSetCell& cell = ActiveCell();
  std::lock_guard lock(cell.Mutex);
  // Returns a copy made under the lock, so no caller keeps a reference to the guarded path.
  return cell.Folder;
}

Logic::Expected<std::filesystem::path> ExecutableResourceDirectory() {
  return ExecutableResourceDirectory(CurrentLocations());
}

Logic::Expected<std::filesystem::path> ExecutableResourceDirectory(const ResourceLocations& locations) {
  if (!locations.ExecutableFolder) return Logic::Fail(ErrorCodes::kResourcePath, "Application resource directory unavailable.");
  return *locations.ExecutableFolder / "Resources";
}

Logic::Expected<std::filesystem::path> ResolveRuntimeResourceDirectory() {
  return ResolveRuntimeResourceDirectory(CurrentLocations());
}

Logic::Expected<std::filesystem::path> ResolveRuntimeResourceDirectory(const ResourceLocations& locations) {
  // Neither the active set nor the override is tested for existence here. This call can fail only
  // when both are absent and the executable's folder is unknown.
  if (locations.ActiveSet) return *locations.ActiveSet;
  if (locations.Override) return std::filesystem::path(*locations.Override);
  return ExecutableResourceDirectory(locations);
}

Logic::Expected<std::string_view> OpenBundledRuntimeResource(std::string_view name) {
  return OpenBundledRuntimeResource(CurrentLocations(), name);
}

Logic::Expected<std::string_view> OpenBundledRuntimeResource(const ResourceLocations& locations,
                                                             std::string_view name) {
  if (!IsRuntimeResourceName(name)) return Logic::Fail(ErrorCodes::kResourcePath, "Unknown runtime resource.");
  const auto bytes = Platform::EmbeddedFiles::FindEmbeddedFile(locations.BuiltIn, name);
  if (!bytes) return Logic::Fail(ErrorCodes::kResourcePath, "Unknown runtime resource.");
  // The result is a view of the built-in bytes, not a copy; ReadRuntimeResource and
  // FindVerifiedResourceCopy make the string they return.
  return *bytes;
}

Logic::Expected<std::string> ReadRuntimeResource(std::string_view name, std::uint64_t limit) {
  return ReadRuntimeResource(CurrentLocations(), name, limit);
}

Logic::Expected<std::string> ReadRuntimeResource(const ResourceLocations& locations, std::string_view name,
                                                 std::uint64_t limit) {
  if (!IsRuntimeResourceName(name)) return Logic::Fail(ErrorCodes::kResourcePath, "Unknown runtime resource.");
  // A failure to resolve the folder ends the read here, before the built-in copy is tried.
  const std::filesystem::path folder = TRY(ResolveRuntimeResourceDirectory(locations));
  // A failed read is not reported: its cause is dropped and the next place is tried.
  if (auto bytes = ResourceCache::ReadCachedResource(folder / name, limit)) return std::move(*bytes);
  // Without an active set or override this is the same folder as above, and the same file is
  // simply tried again.
  if (const auto beside = ExecutableResourceDirectory(locations)) {
    if (auto bytes = ResourceCache::ReadCachedResource(*beside / name, limit)) return std::move(*bytes);
  }
  const std::string_view built_in = TRY(OpenBundledRuntimeResource(locations, name));
  // The limit is inclusive: with a limit of 100, a copy of 100 bytes is returned and one of 101 is
  // refused.
  if (built_in.size() > limit) return Logic::Fail(ErrorCodes::kResourcePath, "Runtime resource exceeds its size limit.");
  return std::string(built_in);
}

void CheckCachedResourceSelection(const std::filesystem::path& cache_folder) {
  if (auto set_folder = ResourceCache::ReadResourceSelection(cache_folder)) SetActiveResourceSet(*set_folder);
}

std::optional<std::string> FindVerifiedResourceCopy(const std::filesystem::path& first,
                                                    const std::filesystem::path& second, std::string_view name,
                                                    const ResourceDocuments::FileEntry& entry) {
  return FindVerifiedResourceCopy(CurrentLocations(), first, second, name, entry);
}

std::optional<std::string> FindVerifiedResourceCopy(const ResourceLocations& locations,
                                                    const std::filesystem::path& first,
                                                    const std::filesystem::path& second, std::string_view name,
                                                    const ResourceDocuments::FileEntry& entry) {
  for (const std::filesystem::path* path : {&first, &second}) {
    auto bytes = ResourceCache::ReadCachedResource(*path, entry.Size);
    // A copy that reads well but does not match the entry is passed over, so a stale first file
    // does not hide a good second one.
    if (bytes && ResourceCache::VerifyHostedFile(entry, *bytes)) return std::move(*bytes);
  }
  // `name` selects the built-in copy alone; `first` and `second` are already full file paths. An
  // unknown name is no error here and ends in nothing.
  const auto built_in = OpenBundledRuntimeResource(locations, name);
  if (built_in && ResourceCache::VerifyHostedFile(entry, *built_in)) return std::string(*built_in);
  return std::nullopt;
}

bool RuntimeResourcesDiffer(const ResourceDocuments::FileMap& resources) {
  return RuntimeResourcesDiffer(CurrentLocations(), resources);
}

bool RuntimeResourcesDiffer(const ResourceLocations& locations, const ResourceDocuments::FileMap& resources) {
  for (const auto& [name, entry] : resources) {
    const auto bytes = ReadRuntimeResource(locations, name, entry.Size);
    // A file that can't be read counts as different, and so does a listed name other than the two
    // runtime files, since ReadRuntimeResource refuses it. The first difference ends the loop.
    if (!bytes || !ResourceCache::VerifyHostedFile(entry, *bytes)) return true;
  }
  return false;
}

}  // namespace Tracking::RuntimeResources
