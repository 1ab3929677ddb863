// StoreFiles: the write and read procedures of stored gzip-JSON documents.

#include "Tracking/Source/Storage/StoreFiles.hpp"

#include "Platform/Source/Files.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Platform/Source/TempFile.hpp"

#include <limits>

namespace Tracking::StoreFiles {
namespace {

namespace Files = Platform::Files;
namespace Gzip = Platform::Gzip;
using Logic::Unexpected;

// Carries JSON documents to and from disk under size limits. A save serialises into a capped
// buffer, compresses, fills and syncs a temporary file, and only then renames it over the
// destination, so a reader finds the old file or the new one, not a partial one. A read bounds the
// packed bytes, then the inflated text, before it parses. Each stage returns its failure at once,
// so the next one works only on accepted data. The largest uint64 stands for an unbounded limit,
// which the reads refuse.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// Returns Unexpected rather than a StoreExpected, so the same helper serves functions with
// different result types.
Unexpected<StorageError> IoFailure(Platform::IoError::IoError error) {
  return Unexpected(StorageError::Io(std::move(error)));
}

// zlib's rare refusals (out of memory) count as an I/O failure of the save.
template <class T>
StoreExpected<T> CompressionOutcome(Logic::Expected<T, Gzip::GzipCompressError> packed) {
  if (!packed) {
    return IoFailure(Platform::IoError::MakeIoError(Platform::IoError::IoErrorKind::Other,
                                                    packed.error().Message));
  }
  return std::move(*packed);
}

StoreExpected<std::string> Compress(std::string_view json, Gzip::GzipLevel level) {
  return CompressionOutcome(Gzip::GzipCompress(json, level));
}

// The writer's refusal to replace anything but a regular file, which a read
// of the same entry gives too.
StorageError DestinationNotRegular() { return StorageError::Validation("Destination must be regular"); }

bool IsRegular(const Files::IoExpected<Files::FileType>& type) {
  // Dereferences without a test: the caller must first make sure that the status was read.
  return *type == Files::FileType::Regular;
}

}  // namespace

StoreExpected<std::string> CompressWithinLimit(std::string_view json, const StoreLimits& limits) {
  // The cheap level is tried first and usually saves the slow pass. The limit is inclusive: for
  // the session store 4,259,840 bytes are accepted, and 4,259,841 cause a second attempt.
  std::string packed = TRY(Compress(json, Gzip::GzipLevel::Fastest));
  if (packed.size() <= limits.CompressedBytes) return packed;
  // Starts again from the JSON text, since the first result is of no use to a stronger level.
  packed = TRY(Compress(json, Gzip::GzipLevel::Smallest));
  if (packed.size() <= limits.CompressedBytes) return packed;
  return Unexpected(StorageError::LimitExceeded("Compressed bytes"));
}

StoreExpected<Gzip::DeflatePiece> CompressPiece(std::string_view json, Gzip::PieceEnd end) {
  // No size limit is applied here, because a single piece does not tell the size of the whole
  // file.
  return CompressionOutcome(Gzip::DeflatePieceOf(json, Gzip::GzipLevel::Fastest, end));
}

StoreExpected<void> WritePackedAtomically(const std::filesystem::path& destination, std::string_view packed) {
  const std::filesystem::path folder = destination.parent_path();
  // A bare name such as "a.gz" has an empty parent path; it is refused before any folder or file
  // is created.
  if (folder.empty()) return Unexpected(StorageError::Validation("Destination needs a parent directory"));
  if (auto made = Files::CreateDirectories(folder); !made) return IoFailure(std::move(made).error());
  // The temporary file goes into the destination's own folder because ReplaceFileAtomically
  // demands it, and because a rename cannot cross file systems.
  auto temp = Platform::TempFile::CreateTempFileBeside(folder, kTempPrefix, kTempSuffix,
                                                       kTempRandomCharacters);
  if (!temp) return IoFailure(std::move(temp).error());
  if (auto written = temp->Write(packed); !written) return IoFailure(std::move(written).error());
  // The sync comes before the rename; otherwise a crash could leave the destination's name on a
  // file whose contents never reached the disk.
  if (auto synced = temp->SyncAndClose(); !synced) return IoFailure(std::move(synced).error());
  TRY_VOID(ReplaceFileAtomically(temp->Path(), destination));
  // The name is the destination's now; dropping `temp` must not delete it.
  temp->Disarm();
  return {};
}

StoreExpected<void> WriteJsonTextAtomically(const std::filesystem::path& destination, std::string_view json,
                                            const StoreLimits& limits) {
  // Compression finishes before the write begins, so a text over the limit touches no folder or
  // file.
  return WritePackedAtomically(destination, TRY(CompressWithinLimit(json, limits)));
}

StoreExpected<void> WriteGzipJsonAtomically(const std::filesystem::path& destination,
                                            const DocumentWriter& document,
                                            const StoreLimits& limits) {
  TRY_VOID(WriteGzipJsonKeepingBytes(destination, document, limits));
  return {};
}

StoreExpected<std::string> WriteGzipJsonKeepingBytes(const std::filesystem::path& destination,
                                                     const DocumentWriter& document, const StoreLimits& limits) {
  std::string json;
  Json::Writer writer(json, static_cast<size_t>(limits.ExpandedBytes));
  document(writer);
  // The callback returns nothing, so running over the cap shows only in this flag. It has to be
  // tested before compressing, or an incomplete document could be saved as if it were whole.
  if (writer.Overflowed()) return Unexpected(StorageError::LimitExceeded("Expanded bytes"));
  std::string packed = TRY(CompressWithinLimit(json, limits));
  TRY_VOID(WritePackedAtomically(destination, packed));
  // Reached only after the replacement succeeded, so the caller holds the bytes that are now in
  // the file.
  return packed;
}

StoreExpected<void> WriteGzipJsonAtomically(const std::filesystem::path& destination,
                                            const Json::Value& document,
                                            const StoreLimits& limits) {
  // Capturing by reference is enough, as the callback runs within this call.
  return WriteGzipJsonAtomically(
      destination, [&document](Json::Writer& writer) { writer.Write(document); }, limits);
}

StoreExpected<void> ReplaceFileAtomically(const std::filesystem::path& temporary,
                                          const std::filesystem::path& destination) {
  if (!destination.has_parent_path()) return Unexpected(StorageError::Validation("Destination parent"));
  if (!temporary.has_parent_path()) return Unexpected(StorageError::Validation("Temporary parent"));
  // Checked before any system call, which would cut the path at the NUL.
  if (!Files::CheckNoNul(temporary) || !Files::CheckNoNul(destination)) {
    return Unexpected(StorageError::Validation("Path contains NUL"));
  }
  // Parents are resolved so that different spellings of one folder, through links or "..", compare
  // equal. The files themselves are not resolved, since the destination may not exist yet.
  auto temporary_folder = Files::CanonicalPath(temporary.parent_path());
  if (!temporary_folder) return IoFailure(std::move(temporary_folder).error());
  auto destination_folder = Files::CanonicalPath(destination.parent_path());
  if (!destination_folder) return IoFailure(std::move(destination_folder).error());
  if (*temporary_folder != *destination_folder || temporary == destination) {
    return Unexpected(
        StorageError::Validation("Replacement must use a distinct file in the same directory"));
  }
  // The entry itself is examined, not what it points to, so a symbolic link is refused even when
  // its target is a regular file.
  const auto temporary_type = Files::ReadLinkStatus(temporary);
  if (!temporary_type) return IoFailure(temporary_type.error());
  if (!IsRegular(temporary_type)) {
    return Unexpected(StorageError::Validation("Temporary file must be regular"));
  }
  // A destination that cannot be examined (above all: not there yet) is fine.
  if (const auto destination_type = Files::ReadLinkStatus(destination);
      destination_type && !IsRegular(destination_type)) {
    return Unexpected(DestinationNotRegular());
  }
  return MoveFileReplacing(temporary, destination);
}

StoreExpected<void> MoveFileReplacing(const std::filesystem::path& temporary,
                                      const std::filesystem::path& destination) {
  // Tested again here because this function can also be called directly. Such a caller goes
  // without the folder and file type tests of ReplaceFileAtomically.
  if (!Files::CheckNoNul(temporary) || !Files::CheckNoNul(destination)) {
    return Unexpected(StorageError::Validation("Path contains NUL"));
  }
  if (auto moved = Files::RenameReplacing(temporary, destination); !moved) {
    return IoFailure(std::move(moved).error());
  }
  return {};
}

StoreExpected<std::string> ReadFileLimited(const std::filesystem::path& path, uint64_t byte_limit,
                                           OpenRule rule) {
  auto fd = rule == OpenRule::RegularFileOnly ? Files::OpenRegularFileForReading(path) : Files::OpenForReading(path);
  if (!fd) {
    // Turned from an I/O error into Validation, which OutcomeOfFailedRead counts as Unreadable;
    // left as an I/O error of this kind, it would fail the read itself.
    if (fd.error().Kind == Platform::IoError::IoErrorKind::NotRegularFile) return Unexpected(DestinationNotRegular());
    return IoFailure(std::move(fd).error());
  }
  // The size is taken from the open descriptor, so it belongs to the same file that is then read,
  // even if the path is replaced meanwhile.
  const auto size = Files::FileSize(*fd);
  if (!size) return IoFailure(size.error());
  if (*size > byte_limit) return Unexpected(StorageError::LimitExceeded("Input bytes"));
  // With the largest uint64 the `byte_limit + 1` below would wrap to 0.
  if (byte_limit == kNoLimit) return Unexpected(StorageError::Validation("Input limit range"));
  // One byte beyond the limit is allowed so that growth shows: with a limit of 4,096, a result of
  // 4,097 bytes proves the file is too long, while 4,096 still passes.
  auto bytes = Files::ReadUpTo(*fd, byte_limit + 1, *size);
  if (!bytes) return IoFailure(std::move(bytes).error());
  if (bytes->size() > byte_limit) return Unexpected(StorageError::LimitExceeded("Input bytes"));
  return std::move(*bytes);
}

StoreExpected<Json::Value> ReadGzipJson(const std::filesystem::path& path, const StoreLimits& limits,
                                        OpenRule rule) {
  // I/O errors pass through unchanged, which lets OutcomeOfFailedRead tell a file that is not
  // there from other failures.
  const std::string packed = TRY(ReadFileLimited(path, limits.CompressedBytes, rule));
  return ParseGzipJson(packed, limits);
}

StoreExpected<Json::Value> ParseGzipJson(std::string_view packed, const StoreLimits& limits) {
  // A limit this large would bound nothing, so it is refused before any inflating.
  if (limits.ExpandedBytes == kNoLimit) return Unexpected(StorageError::Validation("Expanded limit range"));
  auto json = Gzip::GunzipLimited(packed, limits.ExpandedBytes);
  if (!json) {
    // A small packed file can inflate to many times its size, so the expanded limit is needed
    // besides the one on the file. Every other gunzip error shares the single text below.
    if (json.error() == Gzip::GunzipError::TooLarge) {
      return Unexpected(StorageError::LimitExceeded("Expanded bytes"));
    }
    return Unexpected(StorageError::Validation("Invalid or truncated gzip"));
  }
  auto value = Json::ParseStrictJson(*json);
  if (!value) return Unexpected(StorageError::Json(std::move(value).error()));
  return std::move(*value);
}

}  // namespace Tracking::StoreFiles
