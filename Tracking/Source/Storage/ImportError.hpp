#pragma once
// ImportError: the error of the command-line import of legacy exports, and
// its one text form (debug form = display text), written into the import
// report. Plain value type; any thread.
//
//   ImportErrorText(ImportError::Storage(StorageError::WrongFormat())) == "Storage(WrongFormat)"
//   ImportErrorText(ImportError::InvalidLegacy("Session history")) == R"(InvalidLegacy("Session history"))"

#include "Tracking/Source/Storage/StorageError.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace Tracking::ImportError {

class ImportError {
 public:
  enum class Variant : uint8_t { Storage, InvalidLegacy, UnsupportedVersion, DestinationExists };

  static ImportError Storage(StorageError::StorageError error) { return ImportError(Payload(std::move(error))); }
  // A fixed text chosen at the place of the check, never data from the file.
  template <size_t N>
  static ImportError InvalidLegacy(const char (&text)[N]) {
    return ImportError(Payload(LegacyText{std::string_view(text, N - 1)}));
  }
  static ImportError UnsupportedVersion(uint64_t version) { return ImportError(Payload(VersionNumber{version})); }
  static ImportError DestinationExists() { return ImportError(Payload(DestinationTag{})); }

  Variant GetVariant() const { return static_cast<Variant>(payload_.index()); }
  // The storage error of Storage, else nullptr.
  const StorageError::StorageError* AsStorage() const {
    return std::get_if<StorageError::StorageError>(&payload_);
  }
  friend void WriteImportErrorText(const ImportError& error, std::string& out);
  friend bool operator==(const ImportError& a, const ImportError& b);

 private:
  struct LegacyText { std::string_view Text; };
  struct VersionNumber { uint64_t Version; };
  struct DestinationTag {};
  using Payload = std::variant<StorageError::StorageError, LegacyText, VersionNumber, DestinationTag>;
  explicit ImportError(Payload payload) : payload_(std::move(payload)) {}
  Payload payload_;
};

void WriteImportErrorText(const ImportError& error, std::string& out);
std::string ImportErrorText(const ImportError& error);

}  // namespace Tracking::ImportError
