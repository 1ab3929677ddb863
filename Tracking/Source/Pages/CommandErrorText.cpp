// CommandErrorText: debug text and JSON object.

#include "Tracking/Source/Pages/CommandErrorText.hpp"

namespace Tracking::CommandErrorText {

// Renders a CommandError in two separate forms: a one-line debug text built by appending, and a
// JSON object written through a Json::Writer, which can be the caller's own so that the object
// lands inside a larger document.
std::string DebugText(const Logic::CommandError& error) {
  std::string out = "CommandError { Code: ";
  Json::AppendQuotedText(out, error.Code);
  out.append(", Message: ");
  Json::AppendQuotedText(out, error.Message);
  out.append(" }");
  return out;
}

void WriteCommandErrorJson(Json::Writer& writer, const Logic::CommandError& error) {
  writer.StartObject();
  writer.Key("Code");
  writer.String(error.Code);
  writer.Key("Message");
  writer.String(error.Message);
  writer.EndObject();
}

std::string CommandErrorJson(const Logic::CommandError& error) {
  // Declared before the writer that fills it, so the text outlives the writer.
  std::string out;
  Json::Writer writer(out);
  WriteCommandErrorJson(writer, error);
  return out;
}

}  // namespace Tracking::CommandErrorText
