// IconCache: reading and saving icon files in "loot-icons".

#include "Tracking/Source/Catalogue/IconCache.hpp"

#include "Platform/Source/Files.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Platform/Source/TempFile.hpp"
#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <algorithm>

namespace Tracking::IconCache {
namespace {

using ErrorCodes::kInvalidAsset;
using ErrorCodes::kMarketData;
using ErrorCodes::kMissingAsset;

constexpr std::string_view kTempPrefix = ".icon-";
constexpr std::uint32_t kTempRandomCharacters = 6;

// Same folder, compared component by component.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The key's file through the canonical paths of the folder and the file: a
// link stays inside when it leads to a file directly in the folder.
Logic::Expected<Platform::Files::ScopedFd> OpenThroughCanonicalPaths(const std::filesystem::path& folder_path,
                                                                     std::string_view key) {
  const auto folder = Platform::Files::CanonicalPath(folder_path);
  if (!folder) return Logic::Fail(kMissingAsset, "Icon directory unavailable.");
  const auto file = Platform::Files::CanonicalPath(*folder / std::string(key));
  if (!file) return Logic::Fail(kMissingAsset, "Icon unavailable.");
  if (!SameFolder(file->parent_path(), *folder)) return Logic::Fail(kInvalidAsset, "Icon must remain inside its cache.");
  auto fd = Platform::Files::OpenRegularFileForReading(*file);
  if (!fd) return Logic::Fail(kMissingAsset, "Icon unavailable.");
  return std::move(*fd);
}

// The key's file. A regular file that is the folder's own entry is inside by
// itself, so it opens without resolving a path (the common case, answered
// once per icon a page shows); anything else, a link above all, goes the way
// of the canonical paths.
Logic::Expected<Platform::Files::ScopedFd> OpenIconFile(const std::filesystem::path& cache_folder,
                                                        std::string_view key) {
  const std::filesystem::path folder_path = cache_folder / kIconFolderName;
  const auto folder = Platform::Files::OpenPathHandle(folder_path);
  if (!folder) return Logic::Fail(kMissingAsset, "Icon directory unavailable.");
  auto fd = Platform::Files::OpenRegularFileAt(*folder, key);
  if (fd) return std::move(*fd);
  if (fd.error().Kind == Platform::IoError::IoErrorKind::NotFound) return Logic::Fail(kMissingAsset, "Icon unavailable.");
  return OpenThroughCanonicalPaths(folder_path, key);
}

}  // namespace

Logic::Expected<std::string> ReadCachedIcon(const std::filesystem::path& cache_folder, std::string_view key) {
  if (!IconKeys::CheckRelativePath(key)) return Logic::Fail(kInvalidAsset, "Invalid icon key.");
  const auto fd = TRY(OpenIconFile(cache_folder, key));
  // The file's size only sizes the buffer; the limit holds whatever it says.
  const std::uint64_t hint = std::min<std::uint64_t>(Platform::Files::FileSize(fd).value_or(0), IconKeys::kMaxIconBytes + 1);
  auto bytes = Platform::Files::ReadUpTo(fd, IconKeys::kMaxIconBytes + 1, hint);
  if (!bytes) return Logic::Fail(kInvalidAsset, "Could not read icon.");
  if (bytes->size() > IconKeys::kMaxIconBytes) return Logic::Fail(kInvalidAsset, "Icon exceeds the size limit.");
  return std::move(*bytes);
}

Logic::Expected<void> SaveIcon(const std::filesystem::path& cache_folder, const IconKeys::IconSource& source,
                               std::string_view bytes) {
  const std::string_view extension = IconKeys::IconKeyExtension(source.Key);
  if (!IconKeys::CheckRelativePath(source.Key) ||
      Platform::Sha256::Sha256Hex(source.Url) + "." + std::string(extension) != source.Key)
    return Logic::Fail(kMarketData, "Invalid icon key.");
  TRY_VOID(IconKeys::ValidateIconBytes(bytes, extension));
  const std::filesystem::path folder = cache_folder / kIconFolderName;
  if (!Platform::Files::CreateDirectories(folder)) return Logic::Fail(kMarketData, "Icon directory unavailable.");
  // The temporary file deletes itself on every failure below.
  auto temp = Platform::TempFile::CreateTempFileBeside(folder, kTempPrefix, "", kTempRandomCharacters);
  if (!temp) return Logic::Fail(kMarketData, "Could not create icon file.");
  if (!temp->Write(bytes) || !temp->SyncAndClose()) return Logic::Fail(kMarketData, "Could not save icon.");
  if (!StoreFiles::ReplaceFileAtomically(temp->Path(), folder / source.Key))
    return Logic::Fail(kMarketData, "Could not publish icon; old file retained.");
  temp->Disarm();
  return {};
}

Logic::Expected<std::string> ReadCheckedIcon(const std::filesystem::path& cache_folder, std::string_view key) {
  auto bytes = TRY(ReadCachedIcon(cache_folder, key));
  TRY_VOID(IconKeys::ValidateIconBytes(bytes, IconKeys::IconKeyExtension(key)));
  return bytes;
}

bool IsIconCached(const std::filesystem::path& cache_folder, std::string_view key) {
  return ReadCheckedIcon(cache_folder, key).has_value();
}

}  // namespace Tracking::IconCache
