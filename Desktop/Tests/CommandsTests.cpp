// Commands: the command table's argument failures reach the page as JSON
// strings before any service is used.

#include "Desktop/Source/Commands.hpp"

#include <gtest/gtest.h>

namespace Desktop::Commands {
namespace {

// Returns the reply's success flag and JSON text. The callback writes to a local by reference, so
// the reply has to arrive before DispatchCommand returns. If none does, the pair stays true and
// "(none)", which no failure case below accepts.
std::pair<bool, std::string> Dispatch(std::string name, std::string arguments) {
  std::pair<bool, std::string> answer{true, "(none)"};
  Platform::Shell::CommandCall call{"main", std::move(name), std::move(arguments),
                                    Platform::Shell::CommandReply([&](bool ok, std::string json) {
                                      answer = {ok, std::move(json)};
                                    })};
  const CommandServices no_services;  // Never reached: the arguments fail first.
  // True means the name belongs to the table; the bad arguments are reported only through the
  // reply.
  EXPECT_TRUE(DispatchCommand(no_services, std::move(call)));
  return answer;
}

TEST(Commands, ArgumentFailuresAreJsonStrings) {
  struct Case {
    const char* Name;
    const char* Arguments;
    const char* Reply;
  };
  // The expected text includes its outer quotes because the reply is a JSON string. In the third
  // case a valid action lets checking go on to `id`, and the last passes an array where an object
  // with named keys is needed.
  const Case cases[] = {
      {"window_action", "{}", R"("command window_action missing required key action")"},
      {"window_action", R"({"action":7})",
       R"("invalid args `action` for command `window_action`: invalid type: integer `7`, expected a string")"},
      {"window_action", R"({"action":"drag","id":false})",
       R"("invalid args `id` for command `window_action`: invalid type: boolean `false`, expected a string")"},
      {"PrepareWindow", R"({"documentUrl":null})",
       R"("invalid args `documentUrl` for command `PrepareWindow`: invalid type: null, expected a string")"},
      {"RevealWindow", "[]",
       R"("command RevealWindow expected a value for key documentUrl but the IPC call used a bytes payload")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dispatch(c.Name, c.Arguments), std::make_pair(false, std::string(c.Reply))) << c.Name << c.Arguments;
  }
}

TEST(Commands, UnknownNamesAreLeftToTheShell) {
  Platform::Shell::CommandCall call{"main", "no_such_command", "{}", Platform::Shell::CommandReply()};
  // False tells the caller that the command was not taken, so answering it remains the shell's
  // job.
  EXPECT_FALSE(DispatchCommand(CommandServices{}, std::move(call)));
}

}  // namespace
}  // namespace Desktop::Commands
