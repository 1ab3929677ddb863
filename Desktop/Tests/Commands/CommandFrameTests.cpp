// CommandFrame: argument failures, caller checks and the reply forms.

#include "Desktop/Source/Commands/CommandFrame.hpp"

#include "Tracking/Source/Pages/CommandErrorText.hpp"

#include <gtest/gtest.h>

namespace Desktop::CommandFrame {
namespace {

// Folds an argument read into one string, so a table row can name its outcome as plain text. "ok"
// stands for whatever value was read, so a test that cares about the value has to dereference the
// argument as well.
template <class T>
std::string Failure(const Argument<T>& argument) {
  return argument ? "ok" : argument.error().Text;
}

TEST(CommandFrame, SimpleArguments) {
  // The key "extra" is not read by the command and causes no failure. "true" in quotes is a JSON
  // string, and the boolean read refuses it instead of converting it.
  const CommandArguments exit_lag("SetCaptureExitLag", R"({"enabled":"true","extra":[1]})");
  EXPECT_EQ(Failure(exit_lag.Bool("enabled")),
            R"(invalid args `enabled` for command `SetCaptureExitLag`: invalid type: string "true", expected a boolean)");
  // An absent key has its own wording, without the "invalid args" prefix that a value of the wrong
  // type gets.
  EXPECT_EQ(Failure(exit_lag.Bool("probe")), "command SetCaptureExitLag missing required key probe");
  struct Case {
    const char* Arguments;
    std::string Outcome;
  };
  // One row for each kind of JSON value that can stand where text is expected. The number 7 is
  // reported as an integer and 1.5 as floating point. The last two rows share one message, because
  // neither a bare JSON string nor text that does not parse gives an object in which the key could
  // be looked up.
  const Case texts[] = {
      {R"({"id":"s-1"})", "ok"},
      {R"({"id":null})", "invalid args `id` for command `read_saved_report`: invalid type: null, expected a string"},
      {R"({"id":7})", "invalid args `id` for command `read_saved_report`: invalid type: integer `7`, expected a string"},
      {R"({"id":1.5})",
       "invalid args `id` for command `read_saved_report`: invalid type: floating point `1.5`, expected a string"},
      {R"({"id":false})",
       "invalid args `id` for command `read_saved_report`: invalid type: boolean `false`, expected a string"},
      {R"({"id":[]})", "invalid args `id` for command `read_saved_report`: invalid type: sequence, expected a string"},
      {R"({"id":{}})", "invalid args `id` for command `read_saved_report`: invalid type: map, expected a string"},
      {"{}", "command read_saved_report missing required key id"},
      {"\"s-1\"", "command read_saved_report expected a value for key id but the IPC call used a bytes payload"},
      {"not json", "command read_saved_report expected a value for key id but the IPC call used a bytes payload"},
  };
  for (const Case& c : texts) {
    EXPECT_EQ(Failure(CommandArguments("read_saved_report", c.Arguments).Text("id")), c.Outcome) << c.Arguments;
  }
  EXPECT_EQ(*CommandArguments("RefreshCaptureAdapters", R"({"probe":true})").Bool("probe"), true);
}

TEST(CommandFrame, OptionalTextAbsentAndNullAreNone) {
  // The dereference removes the outer result, which holds either a value or an argument failure.
  // What is compared with nullopt is the inner optional, so these rows mean a successful read that
  // found no text.
  EXPECT_EQ(*CommandArguments("SelectCaptureAdapter", "{}").OptionalText("adapter"), std::nullopt);
  EXPECT_EQ(*CommandArguments("SelectCaptureAdapter", R"({"adapter":null})").OptionalText("adapter"), std::nullopt);
  EXPECT_EQ(*CommandArguments("SelectCaptureAdapter", R"({"adapter":"eth0"})").OptionalText("adapter"), "eth0");
  // Being optional excuses an absent or null value but not one of the wrong type. The message is
  // the one a required text argument gives.
  EXPECT_EQ(Failure(CommandArguments("SelectCaptureAdapter", R"({"adapter":3})").OptionalText("adapter")),
            "invalid args `adapter` for command `SelectCaptureAdapter`: invalid type: integer `3`, expected a string");
}

TEST(CommandFrame, RequestArgument) {
  // Inside the request an unknown field is a failure, unlike an unread key at the top level of the
  // arguments, which is ignored.
  EXPECT_EQ(Failure(CommandArguments("tracking_command", R"({"request":{"Action":"Read","Extra":1}})").Request("request")),
            "invalid args `request` for command `tracking_command`: unknown field `Extra`, there are no fields");
  EXPECT_EQ(Failure(CommandArguments("tracking_command", R"({"request":null})").Request("request")),
            "invalid args `request` for command `tracking_command`: invalid type: null, expected internally tagged "
            "enum CommandRequest");
  // When a key is repeated the last one counts: Start is read first, then replaced by Pause.
  const auto read = CommandArguments("tracking_command", R"({"request":{"Action":"Start","Action":"Pause"}})")
                        .Request("request");
  ASSERT_TRUE(read);
  EXPECT_EQ(Tracking::Requests::KindOf(*read), Tracking::Requests::RequestKind::Pause);
}

// The byte list takes a JSON array of integers from 0 to 255. Text is refused by its type,
// whatever characters it holds.
TEST(CommandFrame, ByteListArgument) {
  struct Case {
    const char* Arguments;
    std::string Outcome;
  };
  const std::string prefix = "invalid args `bytes` for command `ImportUiFont`: ";
  // 255 is the largest element accepted and 256 the first refused, and that failure speaks of an
  // invalid value where the others speak of an invalid type. The last row is a bare array: without
  // an object around it there is no key to find.
  const Case cases[] = {
      {R"({"name":"A.ttf","bytes":[0,1,255]})", "ok"},
      {R"({"name":"A.ttf","bytes":[0,256]})", prefix + "invalid value: integer `256`, expected u8"},
      {R"({"name":"A.ttf","bytes":"AAEC"})", prefix + R"(invalid type: string "AAEC", expected a sequence)"},
      {R"({"name":"A.ttf","bytes":null})", prefix + "invalid type: null, expected a sequence"},
      {R"({"name":"A.ttf"})", "command ImportUiFont missing required key bytes"},
      {"[1]", "command ImportUiFont expected a value for key bytes but the IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    CommandArguments arguments("ImportUiFont", c.Arguments, "bytes");
    EXPECT_EQ(Failure(arguments.ByteList("bytes")), c.Outcome) << c.Arguments;
  }
  // The four numbers are the ASCII codes of O, T, T and O, so the bytes come back as a string with
  // one character per element. The name beside them is still read from the same arguments.
  CommandArguments arguments("ImportUiFont", R"({"name":"A.ttf","bytes":[79,84,84,79]})", "bytes");
  EXPECT_EQ(*arguments.Text("name"), "A.ttf");
  EXPECT_EQ(*arguments.ByteList("bytes"), "OTTO");
}

TEST(CommandFrame, CallerChecks) {
  struct Case {
    const CommandAccess* Access;
    const char* Label;
    const char* Message;  // Empty: allowed.
  };
  // Labels are compared exactly: "Main" with a capital and "hud" with a trailing space are both
  // refused. Each access record carries its own refusal text, and the main window is not let in
  // everywhere, as the HUD row shows.
  const Case cases[] = {
      {&kMarketStatusAccess, "hud", "Market status access rejected."},
      {&kMarketStatusAccess, "main", ""},
      {&kMarketRefreshAccess, "Main", "Market refresh access rejected."},
      {&kMarketCancelAccess, "spots", "Market cancellation access rejected."},
      {&kCaptureSettingsAccess, "spots", "Capture settings are restricted to the main window."},
      {&kReportAccess, "report", ""},
      {&kReportAccess, "spots", "Report access rejected."},
      {&kCatalogueAccess, "spots", ""},
      {&kCatalogueAccess, "report", "Catalogue access rejected."},
      {&kHudAccess, "hud", ""},
      {&kHudAccess, "main", "HUD access rejected."},
      {&kHudAccess, "hud ", "HUD access rejected."},
  };
  for (const Case& c : cases) {
    const auto checked = CheckCaller(*c.Access, c.Label);
    // A row without a message is a caller that must be let through. It ends here because an
    // allowed check holds no error to compare.
    if (std::string_view(c.Message).empty()) {
      EXPECT_TRUE(checked) << c.Label;
      continue;
    }
    // This has to stop the test when the check passes, since the next statement reads the error.
    ASSERT_FALSE(checked) << c.Label;
    EXPECT_EQ(checked.error(), Logic::NewCommandError("CommandRejected", c.Message));
  }
  // The same refusal in the form the page gets: a JSON object with Code first and Message second.
  EXPECT_EQ(RejectCommand(CheckCaller(kHudAccess, "main").error()),
            R"({"Code":"CommandRejected","Message":"HUD access rejected."})");
}

TEST(CommandFrame, ReplyForms) {
  const Logic::CommandError error = Logic::NewCommandError("Busy", "The backend is \"busy\".");
  // The rejection and the "tracking-error" payload are the same object.
  EXPECT_EQ(RejectCommand(error), Tracking::CommandErrorText::CommandErrorJson(error));
  EXPECT_EQ(RejectCommand(error), R"({"Code":"Busy","Message":"The backend is \"busy\"."})");
  // An argument failure is sent as a bare JSON string, not as an object with a code. The line
  // break in the text becomes a backslash and an n, while the backquotes stay as they are.
  EXPECT_EQ(ArgumentFailureJson({"command x missing required key `y`\n"}), R"("command x missing required key `y`\n")");
  // Both reply callbacks hold a reference to this vector. It is declared before them so that it is
  // destroyed after them.
  std::vector<std::pair<bool, std::string>> sent;
  Platform::Shell::CommandReply ok([&](bool resolved, std::string json) { sent.emplace_back(resolved, json); });
  // A successful answer is already JSON text and is passed on unchanged: "null" arrives as those
  // four characters, without added quotes.
  Answer(ok, std::string("null"));
  Platform::Shell::CommandReply failed([&](bool resolved, std::string json) { sent.emplace_back(resolved, json); });
  Answer(failed, Logic::Unexpected(error));
  // Each reply must have been sent exactly once, and the two elements read below must exist.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::make_pair(true, std::string("null")));
  EXPECT_EQ(sent[1], std::make_pair(false, RejectCommand(error)));
}

}  // namespace
}  // namespace Desktop::CommandFrame
