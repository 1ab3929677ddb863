#pragma once
// StorageError: the error of the file helpers, the stores and the stored-record
// checks, and its one text form (also its display text). Plain value type;
// any thread.
//
//   return Unexpected(StorageError::LimitExceeded("Expanded bytes"));
//   return Unexpected(StorageError::Io(IoErrorFromCode(error_code)));
//   StorageErrorText(StorageError::StaleRevision(8, 7))
//       == "StaleRevision { Stored: 8, Proposed: 7 }"
//   StorageErrorText(StorageError::Json({"Duplicate JSON key", 1, 10}))
//       == R"(Json(Error("Duplicate JSON key", line: 1, column: 10)))"
//
// Validation and LimitExceeded carry a fixed text chosen at the place of the
// check, never data from a file: their factories take string literals only.

#include "Platform/Source/IoError.hpp"
#include "Tracking/Source/Json/JsonError.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace Tracking::StorageError {

// The I/O error of the platform layer: its kind comes from the one errno
// table there (Platform::IoError::KindFromErrno).
using IoKind = Platform::IoError::IoErrorKind;
using IoError = Platform::IoError::IoError;
std::string_view IoKindName(IoKind kind);

// From an errno-style code: its kind, the code and the system's message.
IoError IoErrorFromCode(std::error_code code);
// Ours: `IoErrorCustom(IoKind::FileTooLarge, "Expanded storage limit")`.
IoError IoErrorCustom(IoKind kind, std::string message);

// Debug form: `Os { code: 2, kind: NotFound, message: "No such file or directory" }`
// or `Custom { kind: FileTooLarge, error: "Expanded storage limit" }`.
void WriteIoErrorText(const IoError& error, std::string& out);

class StorageError {
 public:
  // Variant payloads, in variant order (the index is the variant's number).
  struct ValidationText { std::string_view Text; };
  struct UnsupportedVersionNumber { uint32_t Version; };
  struct WrongFormatTag {};
  struct LimitText { std::string_view Text; };
  struct StaleRevisionPair { uint64_t Stored; uint64_t Proposed; };
  struct InvalidDecimalTag {};
  using Payload = std::variant<IoError, Json::Error, ValidationText, UnsupportedVersionNumber,
                               WrongFormatTag, LimitText, StaleRevisionPair, InvalidDecimalTag>;

  enum class Variant : uint8_t {
    Io,
    Json,
    Validation,
    UnsupportedVersion,
    WrongFormat,
    LimitExceeded,
    StaleRevision,
    InvalidDecimal,
  };

  static StorageError Io(IoError error) { return StorageError(Payload(std::move(error))); }
  static StorageError Json(Json::Error error) { return StorageError(Payload(std::move(error))); }
  template <size_t N>
  static StorageError Validation(const char (&text)[N]) {
    return StorageError(Payload(ValidationText{std::string_view(text, N - 1)}));
  }
  static StorageError UnsupportedVersion(uint32_t version) {
    return StorageError(Payload(UnsupportedVersionNumber{version}));
  }
  static StorageError WrongFormat() { return StorageError(Payload(WrongFormatTag{})); }
  template <size_t N>
  static StorageError LimitExceeded(const char (&text)[N]) {
    return StorageError(Payload(LimitText{std::string_view(text, N - 1)}));
  }
  static StorageError StaleRevision(uint64_t stored, uint64_t proposed) {
    return StorageError(Payload(StaleRevisionPair{stored, proposed}));
  }
  static StorageError InvalidDecimal() { return StorageError(Payload(InvalidDecimalTag{})); }

  Variant GetVariant() const { return static_cast<Variant>(payload_.index()); }
  const Payload& GetPayload() const { return payload_; }
  // The fixed text of Validation and LimitExceeded; empty for the others.
  std::string_view FixedText() const;
  // The I/O error of Io, else nullptr.
  const IoError* AsIo() const { return std::get_if<IoError>(&payload_); }
  // The JSON error of Json, else nullptr.
  const Json::Error* AsJson() const { return std::get_if<Json::Error>(&payload_); }

  friend bool operator==(const StorageError& a, const StorageError& b);

 private:
  explicit StorageError(Payload payload) : payload_(std::move(payload)) {}
  Payload payload_;
};

// The storage form of what ParseJsonBytes refused: LimitExceeded "JSON
// bytes" for the byte limit, Json for a reader error.
StorageError FromJsonBytes(Json::BytesError error);

// The text form (debug form = display text), appended to `out`.
void WriteStorageErrorText(const StorageError& error, std::string& out);
std::string StorageErrorText(const StorageError& error);

}  // namespace Tracking::StorageError
