// CommandErrorText: debug text and the JSON object for pages.

#include "Tracking/Source/Pages/CommandErrorText.hpp"

#include <gtest/gtest.h>

namespace {

using Logic::CommandError;
using namespace Tracking::CommandErrorText;
namespace Json = Tracking::Json;

TEST(CommandErrorText, DebugTextNamesBothMembers) {
  EXPECT_EQ(DebugText({"CommandRejected", "HUD access rejected."}),
            R"(CommandError { Code: "CommandRejected", Message: "HUD access rejected." })");
  // Quote, backslash and newline come out as two-character escapes, so the debug text stays on one
  // line.
  EXPECT_EQ(DebugText({"X", "say \"hi\"\\\n"}), R"(CommandError { Code: "X", Message: "say \"hi\"\\\n" })");
}

TEST(CommandErrorText, JsonHasCodeThenMessage) {
  EXPECT_EQ(CommandErrorJson({"Busy", "The backend is busy. Try again shortly."}),
            R"({"Code":"Busy","Message":"The backend is busy. Try again shortly."})");
  // An empty Message is still written as an empty string, so both keys are present in either case.
  EXPECT_EQ(CommandErrorJson({"Busy", ""}), R"({"Code":"Busy","Message":""})");
}

TEST(CommandErrorText, JsonEscapesAndReadsBack) {
  const CommandError error{"ImportReport", "Line one \"quoted\"\nline two\t\\ \xc3\xa9"};
  const std::string text = CommandErrorJson(error);
  // The newline and tab become \n and \t, while the two bytes of the UTF-8 letter pass through
  // unescaped.
  EXPECT_EQ(text, "{\"Code\":\"ImportReport\",\"Message\":\"Line one \\\"quoted\\\"\\nline two\\t\\\\ \xc3\xa9\"}");
  const auto value = Json::ParseStrictJson(text);
  // The ASSERT checks come first because the comparison of Message dereferences what they test.
  ASSERT_TRUE(value);
  ASSERT_NE(value->Find("Message"), nullptr);
  ASSERT_NE(value->Find("Message")->AsString(), nullptr);
  EXPECT_EQ(*value->Find("Message")->AsString(), error.Message);
  EXPECT_EQ(*value->Find("Code")->AsString(), error.Code);
}

}  // namespace
