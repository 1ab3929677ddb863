// StorageError.cpp: the text forms of storage and I/O errors.

#include "Tracking/Source/Storage/StorageError.hpp"


namespace Tracking::StorageError {

// Turns failures from the platform and JSON layers into storage errors and renders them as text.
// The alternative held in the payload decides which form is written, and the composed forms
// delegate their inner part to the I/O or JSON text writer. Equality compares the same text, so a
// change of wording or of the printed fields also changes which errors count as equal. The writers
// append to the caller's string without clearing it.
std::string_view IoKindName(IoKind kind) { return Platform::IoError::KindName(kind); }

IoError IoErrorFromCode(std::error_code code) {
  // Only the number is passed on and the category is dropped, so the code must be one whose value
  // is an errno.
  return Platform::IoError::IoErrorFromErrno(code.value());
}

IoError IoErrorCustom(IoKind kind, std::string message) {
  // The absent OS code is what later makes WriteIoErrorText choose the Custom form.
  return IoError{kind, std::nullopt, std::move(message)};
}

void WriteIoErrorText(const IoError& error, std::string& out) {
  // Presence decides, not the value: a stored code of 0 still takes the Os form.
  if (error.OsCode) {
    out.append("Os { code: ");
    out.append(std::to_string(*error.OsCode));
    out.append(", kind: ");
    out.append(IoKindName(error.Kind));
    out.append(", message: ");
    Json::AppendQuotedText(out, error.Message);
    out.append(" }");
    return;
  }
  out.append("Custom { kind: ");
  out.append(IoKindName(error.Kind));
  out.append(", error: ");
  Json::AppendQuotedText(out, error.Message);
  out.append(" }");
}

std::string_view StorageError::FixedText() const {
  // The two texts have separate struct types so that get_if can tell them apart by type. The view
  // returned points at the literal given to the factory, so it stays valid after the error is
  // gone.
  if (const auto* validation = std::get_if<ValidationText>(&payload_)) return validation->Text;
  if (const auto* limit = std::get_if<LimitText>(&payload_)) return limit->Text;
  return {};
}

StorageError FromJsonBytes(Json::BytesError error) {
  if (auto* reader = std::get_if<Json::Error>(&error)) return StorageError::Json(std::move(*reader));
  return StorageError::LimitExceeded("JSON bytes");
}

bool operator==(const StorageError& a, const StorageError& b) {
  // Errors of different variants differ whatever their text. Within one variant the text carries
  // the payload: StaleRevision(8, 7) and StaleRevision(8, 6) are unequal.
  if (a.GetVariant() != b.GetVariant()) return false;
  return StorageErrorText(a) == StorageErrorText(b);
}

namespace {

void WriteWrapped(std::string_view name, std::string_view quoted, std::string& out) {
  out.append(name);
  out.push_back('(');
  Json::AppendQuotedText(out, quoted);
  out.push_back(')');
}

}  // namespace

void WriteStorageErrorText(const StorageError& error, std::string& out) {
  const StorageError::Payload& payload = error.GetPayload();
  // GetVariant is the payload's index cast to the enum, so each std::get below matches its case
  // only while the enumerators and the Payload alternatives keep the same order.
  switch (error.GetVariant()) {
    case StorageError::Variant::Io:
      out.append("Io(");
      WriteIoErrorText(std::get<IoError>(payload), out);
      out.push_back(')');
      return;
    case StorageError::Variant::Json:
      out.append("Json(");
      Json::WriteErrorText(std::get<Json::Error>(payload), out);
      out.push_back(')');
      return;
    case StorageError::Variant::Validation:
      return WriteWrapped("Validation", error.FixedText(), out);
    case StorageError::Variant::UnsupportedVersion:
      out.append("UnsupportedVersion(");
      out.append(std::to_string(std::get<StorageError::UnsupportedVersionNumber>(payload).Version));
      out.push_back(')');
      return;
    case StorageError::Variant::WrongFormat:
      out.append("WrongFormat");
      return;
    case StorageError::Variant::LimitExceeded:
      return WriteWrapped("LimitExceeded", error.FixedText(), out);
    // The braces confine `pair` to this case; without them the jump to InvalidDecimal would cross
    // its initialisation and not compile.
    case StorageError::Variant::StaleRevision: {
      const auto& pair = std::get<StorageError::StaleRevisionPair>(payload);
      out.append("StaleRevision { Stored: ");
      out.append(std::to_string(pair.Stored));
      out.append(", Proposed: ");
      out.append(std::to_string(pair.Proposed));
      out.append(" }");
      return;
    }
    case StorageError::Variant::InvalidDecimal:
      out.append("InvalidDecimal");
      return;
  }
}

std::string StorageErrorText(const StorageError& error) {
  std::string out;
  WriteStorageErrorText(error, out);
  return out;
}

}  // namespace Tracking::StorageError
