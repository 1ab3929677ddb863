// StorageError.cpp: the text forms of storage and I/O errors.

#include "Tracking/Source/StorageError.hpp"

#include <array>

namespace Tracking::StorageError {

// Sorts system error codes into IoKind values and gives I/O and storage errors their text form. An
// IoError made from a code keeps that number, a custom one has none, and the writer picks its form
// by this difference. The storage text nests the I/O text inside the variant's name, and equality
// compares these texts, so their wording is more than display. The names here are looked up by
// enum value, so they must stand in the declaration order of IoKind, and a new kind needs its name
// at the matching place.
std::string_view IoKindName(IoKind kind) {
  static constexpr std::array<std::string_view, 18> kNames = {
      "NotFound",      "PermissionDenied", "AlreadyExists", "WouldBlock",         "InvalidInput",
      "InvalidData",   "TimedOut",         "Interrupted",   "Unsupported",        "UnexpectedEof",
      "OutOfMemory",   "FileTooLarge",     "IsADirectory",  "NotADirectory",      "DirectoryNotEmpty",
      "ReadOnlyFilesystem", "StorageFull", "Other",
  };
  return kNames[static_cast<size_t>(kind)];
}

namespace {

// InvalidData and UnexpectedEof have no row, so this mapping never yields them; they can be set
// through IoErrorCustom.
IoKind KindOf(std::error_code code) {
  struct Entry {
    std::errc Condition;
    IoKind Kind;
  };
  static constexpr Entry kEntries[] = {
      {std::errc::no_such_file_or_directory, IoKind::NotFound},
      {std::errc::permission_denied, IoKind::PermissionDenied},
      {std::errc::operation_not_permitted, IoKind::PermissionDenied},
      {std::errc::file_exists, IoKind::AlreadyExists},
      {std::errc::resource_unavailable_try_again, IoKind::WouldBlock},
      {std::errc::operation_would_block, IoKind::WouldBlock},
      {std::errc::invalid_argument, IoKind::InvalidInput},
      {std::errc::timed_out, IoKind::TimedOut},
      {std::errc::interrupted, IoKind::Interrupted},
      {std::errc::not_supported, IoKind::Unsupported},
      {std::errc::not_enough_memory, IoKind::OutOfMemory},
      {std::errc::file_too_large, IoKind::FileTooLarge},
      {std::errc::is_a_directory, IoKind::IsADirectory},
      {std::errc::not_a_directory, IoKind::NotADirectory},
      {std::errc::directory_not_empty, IoKind::DirectoryNotEmpty},
      {std::errc::read_only_file_system, IoKind::ReadOnlyFilesystem},
      {std::errc::no_space_on_device, IoKind::StorageFull},
  };
  for (const Entry& entry : kEntries) {
    // Comparing with std::errc asks the code's category for equivalence instead of comparing raw
    // numbers, so platform-specific codes can match too. The first matching row wins.
    if (code == entry.Condition) return entry.Kind;
  }
  // Codes without a row end here, and so does a code of value 0, because no row stands for
  // success.
  return IoKind::Other;
}

}  // namespace

IoError IoErrorFromCode(std::error_code code) {
  // The message comes from the code's category, so its wording can differ between platforms for
  // the same kind.
  return IoError{KindOf(code), code.value(), code.message()};
}

IoError IoErrorCustom(IoKind kind, std::string message) {
  return IoError{kind, std::nullopt, std::move(message)};
}

void WriteIoErrorText(const IoError& error, std::string& out) {
  // Tests whether a code is present, not whether it is nonzero. A NotFound error with code 2
  // begins "Os { code: 2, kind: NotFound, message: "; the same kind without a code begins "Custom
  // { kind: NotFound, error: ".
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

// Payloads other than these two give an empty view, which a caller cannot tell from an empty text.
std::string_view StorageError::FixedText() const {
  if (const auto* validation = std::get_if<ValidationText>(&payload_)) return validation->Text;
  if (const auto* limit = std::get_if<LimitText>(&payload_)) return limit->Text;
  return {};
}

bool operator==(const StorageError& a, const StorageError& b) {
  // Differing variants are settled without building any text. For equal variants the text carries
  // the payload, so two StaleRevision errors are equal only when both of their numbers agree.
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
  // Each std::get relies on the payload matching the variant and throws std::bad_variant_access
  // otherwise. Output is appended, so text already in `out` stays.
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
    // The braces are required: without them the later case label would jump past the
    // initialization of `pair`, which does not compile.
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
