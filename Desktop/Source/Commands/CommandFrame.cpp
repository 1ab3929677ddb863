// CommandFrame: argument reading, caller checks and reply forms.

#include "Desktop/Source/Commands/CommandFrame.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Tracking/Source/Pages/CommandErrorText.hpp"
#include "Tracking/Source/Json/ByteLists.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"

#include <utility>

namespace Desktop::CommandFrame {

namespace Json = Tracking::Json;
namespace JsonRecords = Tracking::JsonRecords;

// Reads a command's arguments by key, checks the calling window against a list and forms the
// replies. The constructor parses the text once and reports nothing; a failed parse shows up when
// a key is read. Each reader goes through Find, then converts the value and turns a conversion
// error into an argument failure. Argument failures leave as a JSON string through
// ArgumentFailureJson, while command errors go through Answer and RejectCommand as an object.
ArgumentFailure MissingKey(std::string_view command, std::string_view key) {
  return {"command " + std::string(command) + " missing required key " + std::string(key)};
}

ArgumentFailure InvalidArgument(std::string_view command, std::string_view key, std::string_view message) {
  return {"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
          std::string(message)};
}

ArgumentFailure BytesPayload(std::string_view command, std::string_view key) {
  return {"command " + std::string(command) + " expected a value for key " + std::string(key) +
          " but the IPC call used a bytes payload"};
}

CommandArguments::CommandArguments(std::string_view command, std::string_view arguments_json,
                                   std::string_view byte_list_key)
    : command_(command), byte_list_key_(byte_list_key) {
  if (byte_list_key.empty()) {
    auto parsed = Json::ParseLenientJson(arguments_json);
    // Valid JSON that is not an object, such as [1], also leaves arguments_ empty, so later reads
    // fail with BytesPayload.
    if (parsed && parsed->AsObject() != nullptr) arguments_ = std::move(*parsed);
    return;
  }
  auto parsed = Tracking::ByteLists::ParseArgumentsWithByteList(arguments_json, byte_list_key);
  if (!parsed || parsed->Arguments.AsObject() == nullptr) return;
  arguments_ = std::move(parsed->Arguments);
  // May hold a read error instead of bytes; it is kept until ByteList asks for the key.
  byte_list_ = std::move(parsed->Bytes);
}

// A missing key is an error only when required; otherwise the result is a successful null pointer.
// Callers that pass true may therefore dereference the value without a test.
Argument<const Json::Value*> CommandArguments::Find(std::string_view key, bool required) const {
  if (!arguments_) return Logic::Unexpected(BytesPayload(command_, key));
  const Json::Value* value = arguments_->Find(key);
  if (value == nullptr && required) return Logic::Unexpected(MissingKey(command_, key));
  return value;
}

Argument<bool> CommandArguments::Bool(std::string_view key) const {
  const Json::Value* value = TRY(Find(key, true));
  auto read = JsonRecords::ReadBool(*value);
  if (!read) return Logic::Unexpected(InvalidArgument(command_, key, read.error().Message));
  return *read;
}

Argument<std::string> CommandArguments::Text(std::string_view key) const {
  const Json::Value* value = TRY(Find(key, true));
  auto read = JsonRecords::ReadString(*value);
  if (!read) return Logic::Unexpected(InvalidArgument(command_, key, read.error().Message));
  return std::move(*read);
}

Argument<std::optional<std::string>> CommandArguments::OptionalText(std::string_view key) const {
  const Json::Value* value = TRY(Find(key, false));
  // An absent key ends here; a null that is present goes on to ReadOptional.
  if (value == nullptr) return std::optional<std::string>();
  auto read = JsonRecords::ReadOptional(*value, JsonRecords::ReadString);
  if (!read) return Logic::Unexpected(InvalidArgument(command_, key, read.error().Message));
  return std::move(*read);
}

Argument<Tracking::Requests::CommandRequest> CommandArguments::Request(std::string_view key) const {
  const Json::Value* value = TRY(Find(key, true));
  auto read = Tracking::Requests::ReadCommandRequest(*value);
  if (!read) return Logic::Unexpected(InvalidArgument(command_, key, read.error().Message));
  return std::move(*read);
}

// Not const, because the bytes are moved out instead of copied: a file's content can be large.
Argument<std::string> CommandArguments::ByteList(std::string_view key) {
  if (arguments_ && key == byte_list_key_ && byte_list_) {
    // The exchange empties byte_list_, so a second call for the same key takes the path below and
    // looks in arguments_.
    auto read = std::exchange(byte_list_, std::nullopt);
    if (!*read) return Logic::Unexpected(InvalidArgument(command_, key, read->error().Message));
    return std::move(**read);
  }
  // Used for a key other than byte_list_key_ and when no array was set aside; here the bytes come
  // from an ordinary JSON value.
  const Json::Value* value = TRY(Find(key, true));
  auto read = Tracking::ByteLists::ReadByteList(*value);
  if (!read) return Logic::Unexpected(InvalidArgument(command_, key, read.error().Message));
  return std::move(*read);
}

// An empty list allows nobody, and case counts: "Main" does not match "main".
bool IsAllowedLabel(std::span<const std::string_view> allowed, std::string_view label) {
  for (const std::string_view candidate : allowed) {
    if (candidate == label) return true;
  }
  return false;
}

Logic::Expected<void> CheckCaller(const CommandAccess& access, std::string_view label) {
  if (IsAllowedLabel(access.Allowed, label)) return {};
  return Logic::Unexpected(Logic::NewCommandError(ErrorCodes::kCommandRejected, access.Rejection));
}

std::string RejectCommand(const Logic::CommandError& error) {
  return Tracking::CommandErrorText::CommandErrorJson(error);
}

// The writer adds the quotes and escapes, so the text `a "b"` becomes "a \"b\"" and stays valid
// JSON.
std::string ArgumentFailureJson(const ArgumentFailure& failure) {
  std::string out;
  Json::Writer writer(out);
  writer.String(failure.Text);
  return out;
}

// The outcome must already be JSON text, since it is sent on unchanged: a command with no result
// passes "null", not an empty string.
void Answer(Platform::Shell::CommandReply& reply, Logic::Expected<std::string> outcome) {
  if (outcome) {
    reply.Resolve(std::move(*outcome));
  } else {
    reply.Reject(RejectCommand(outcome.error()));
  }
}

}  // namespace Desktop::CommandFrame
