#pragma once
// CommandErrorText: the debug and JSON forms of a CommandError. Pure; any
// thread.
//
//   DebugText({"Busy", "Try again."})     == R"(CommandError { Code: "Busy", Message: "Try again." })"
//   CommandErrorJson({"Busy", "Try again."}) == R"({"Code":"Busy","Message":"Try again."})"

#include "Logic/Source/CommandError.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <string>

namespace Tracking::CommandErrorText {

// "CommandError { Code: …, Message: … }" with both texts quoted as every debug
// text of the program quotes them.
std::string DebugText(const Logic::CommandError& error);

// The object pages receive: exactly "Code" then "Message", both strings (an
// empty message included).
void WriteCommandErrorJson(Json::Writer& writer, const Logic::CommandError& error);
std::string CommandErrorJson(const Logic::CommandError& error);

}  // namespace Tracking::CommandErrorText
