// ImportError: the text form.

#include "Tracking/Source/Storage/ImportError.hpp"

#include "Tracking/Source/Json/JsonError.hpp"

namespace Tracking::ImportError {

// Gives an import error its one text by a switch on the variant, and bases equality on that same
// text. GetVariant is a cast of the payload's index, so the enum must keep the order of the
// alternatives in Payload; otherwise std::get would throw here.
void WriteImportErrorText(const ImportError& error, std::string& out) {
  switch (error.GetVariant()) {
    case ImportError::Variant::Storage:
      out.append("Storage(");
      StorageError::WriteStorageErrorText(std::get<StorageError::StorageError>(error.payload_), out);
      out.push_back(')');
      return;
    case ImportError::Variant::InvalidLegacy:
      out.append("InvalidLegacy(");
      Json::AppendQuotedText(out, std::get<ImportError::LegacyText>(error.payload_).Text);
      out.push_back(')');
      return;
    case ImportError::Variant::UnsupportedVersion:
      out.append("UnsupportedVersion(");
      out.append(std::to_string(std::get<ImportError::VersionNumber>(error.payload_).Version));
      out.push_back(')');
      return;
    case ImportError::Variant::DestinationExists:
      out.append("DestinationExists");
      return;
  }
}

std::string ImportErrorText(const ImportError& error) {
  std::string out;
  WriteImportErrorText(error, out);
  return out;
}

bool operator==(const ImportError& a, const ImportError& b) {
  // The variant is compared first, so texts are built only for errors of the same kind;
  // UnsupportedVersion(2) and UnsupportedVersion(3) then differ by their number.
  return a.GetVariant() == b.GetVariant() && ImportErrorText(a) == ImportErrorText(b);
}

}  // namespace Tracking::ImportError
