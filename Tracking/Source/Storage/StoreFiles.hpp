#pragma once
// StoreFiles: the size-limited gzip-JSON files every stored document goes
// through (session archive, preferences, price caches, window positions),
// and the atomic replacement the other caches use for their own temporary
// files. Writing is bounded and atomic: capped serialisation, gzip, a new
// temporary file beside the destination, fsync, rename, fsync of the folder.
// Reading is bounded before and after inflating. The helpers hold no state
// and take no locks (the stores lock around them). Blocking; any thread.
//
//   TRY_VOID(WriteGzipJsonAtomically(folder / "sessions.qxdata",
//       [&](Json::Writer& writer) { WriteEnvelope(writer, envelope); }, kSessionStoreLimits));
//   const Json::Value document = TRY(ReadGzipJson(folder / "sessions.qxdata", kSessionStoreLimits));

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Gzip.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Storage/StorageError.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace Tracking::StoreFiles {

using StorageError::StorageError;
template <class T>
using StoreExpected = Logic::Expected<T, StorageError>;

// The bounds of one gzip-JSON document. The last three matter only to the
// session archive; every user fills them with 1,000, 4,096 and 256.
struct StoreLimits {
  uint64_t CompressedBytes = 0;  // Largest file on disk (the gzip stream).
  uint64_t ExpandedBytes = 0;    // Largest JSON text, before and after gzip.
  uint64_t HistoryRecords = 1'000;
  uint64_t ItemEntries = 4'096;
  uint64_t BuffEntries = 256;

  friend bool operator==(const StoreLimits&, const StoreLimits&) = default;
};

inline constexpr StoreLimits kSessionStoreLimits{4'259'840, 4'194'304, 1'000, 4'096, 256};
inline constexpr StoreLimits kPreferencesStoreLimits{327'680, 262'144, 1'000, 4'096, 256};
inline constexpr StoreLimits kRegionalMarketCacheLimits{16'842'752, 16'777'216, 1'000, 4'096, 256};
inline constexpr StoreLimits kConsumableCacheLimits{1'114'112, 1'048'576, 1'000, 4'096, 256};
inline constexpr StoreLimits kWindowPositionLimits{4'096, 4'096, 1'000, 4'096, 256};

// Where a store lives and how large its file may be.
struct StoreDescriptor {
  std::filesystem::path Directory;
  StoreLimits Limits;
};

// Name parts of the temporary files written beside a destination.
inline constexpr std::string_view kTempPrefix = ".dravel-";
inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr uint32_t kTempRandomCharacters = 6;

// Gzip at level 1, and level 9 only when level 1 is over the compressed
// limit; LimitExceeded "Compressed bytes" when neither fits.
[[nodiscard]] StoreExpected<std::string> CompressWithinLimit(std::string_view json, const StoreLimits& limits);

// A stretch of a document's text compressed at level 1 as a piece of one
// gzip member (Platform::Gzip::JoinGzipMember puts the pieces together).
[[nodiscard]] StoreExpected<Platform::Gzip::DeflatePiece> CompressPiece(std::string_view json,
                                                                        Platform::Gzip::PieceEnd end);

// The write itself, of bytes already compressed: a new temporary file beside
// the destination, fsync, atomic replacement, fsync of the folder.
[[nodiscard]] StoreExpected<void> WritePackedAtomically(const std::filesystem::path& destination,
                                                        std::string_view packed);

// CompressWithinLimit, then WritePackedAtomically.
[[nodiscard]] StoreExpected<void> WriteJsonTextAtomically(const std::filesystem::path& destination,
                                                          std::string_view json, const StoreLimits& limits);

// Writes one document: keys in the record's order, into the capped writer.
using DocumentWriter = std::function<void(Json::Writer&)>;

// Serialises the document into a buffer capped at ExpandedBytes (over it:
// LimitExceeded "Expanded bytes"), gzips it at level 1, or at level 9 when
// level 1 passes CompressedBytes (still over: LimitExceeded "Compressed
// bytes"), then writes it to a new temporary file beside `destination`
// (created with its missing folders; a bare file name: Validation
// "Destination needs a parent directory"), fsyncs it and moves it over the
// destination. On any failure the destination is untouched and the
// temporary file this call created is deleted; no other file is touched.
[[nodiscard]] StoreExpected<void> WriteGzipJsonAtomically(const std::filesystem::path& destination,
                                                          const DocumentWriter& document,
                                                          const StoreLimits& limits);
// The same, giving back the file's bytes as written.
[[nodiscard]] StoreExpected<std::string> WriteGzipJsonKeepingBytes(const std::filesystem::path& destination,
                                                                   const DocumentWriter& document,
                                                                   const StoreLimits& limits);
// The same for a free JSON value (objects written with sorted keys).
[[nodiscard]] StoreExpected<void> WriteGzipJsonAtomically(const std::filesystem::path& destination,
                                                          const Json::Value& document,
                                                          const StoreLimits& limits);

// The checked move of a finished temporary file over `destination`: both
// must have parents that resolve to the same folder, must differ, the
// temporary file must be a regular file (lstat) and the destination, when
// it exists, too. Then the move (rename, fsync of the folder).
[[nodiscard]] StoreExpected<void> ReplaceFileAtomically(const std::filesystem::path& temporary,
                                                        const std::filesystem::path& destination);

// The single move, after the NUL check of both paths.
[[nodiscard]] StoreExpected<void> MoveFileReplacing(const std::filesystem::path& temporary,
                                                    const std::filesystem::path& destination);

// Which files a read opens. A file of the data or cache folders must be a
// regular file of its own: the replacement refuses to replace anything else
// ("Destination must be regular"), so a read that followed a link, or waited
// on a FIFO, would load what could never be saved, or never return. Such a
// read is refused with that very error, opened without waiting, and the
// entry is left alone. A legacy export is a path the user named and is
// opened as given.
enum class OpenRule { RegularFileOnly, AsGiven };

// The file's bytes, refusing a file longer than `byte_limit` before reading
// (LimitExceeded "Input bytes") and one that grew past it while being read.
[[nodiscard]] StoreExpected<std::string> ReadFileLimited(const std::filesystem::path& path,
                                                         uint64_t byte_limit,
                                                         OpenRule rule = OpenRule::RegularFileOnly);

// ReadFileLimited with CompressedBytes, gunzip within ExpandedBytes
// (Validation "Invalid or truncated gzip", LimitExceeded "Expanded bytes"),
// then the strict JSON reader (Json). I/O failures keep their kind.
[[nodiscard]] StoreExpected<Json::Value> ReadGzipJson(const std::filesystem::path& path,
                                                      const StoreLimits& limits,
                                                      OpenRule rule = OpenRule::RegularFileOnly);

// The gunzip and strict parse of ReadGzipJson, on a file's bytes already read
// within CompressedBytes.
[[nodiscard]] StoreExpected<Json::Value> ParseGzipJson(std::string_view packed, const StoreLimits& limits);

}  // namespace Tracking::StoreFiles
