// Commands: the command table's names, state lookups and argument failures,
// which reach the page as JSON strings before any handler runs. Over bare
// services; SetupCommandsTests makes the calls over the set-up services.

#include "Desktop/Source/Commands/Commands.hpp"

#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Tests/Commands/CommandCalls.hpp"

#include <gtest/gtest.h>

namespace Desktop::Commands {
namespace {

using CommandCalls::Call;
using CommandCalls::Rejected;

TEST(Commands, ArgumentFailuresAreJsonStrings) {
  struct Case {
    const char* Name;
    const char* Arguments;
    const char* Reply;
  };
  // Each row fails on one argument only. In the third row "drag" is valid text for the action, so
  // the failure is about the id. The last row is valid JSON but an array, so it gets the payload
  // message instead of the missing key message.
  const Case cases[] = {
      {"window_action", "{}", R"("command window_action missing required key action")"},
      {"window_action", R"({"action":7})",
       R"("invalid args `action` for command `window_action`: invalid type: integer `7`, expected a string")"},
      {"window_action", R"({"action":"drag","id":5})",
       R"("invalid args `id` for command `window_action`: invalid type: integer `5`, expected a string")"},
      {"PrepareWindow", R"({"documentUrl":null})",
       R"("invalid args `documentUrl` for command `PrepareWindow`: invalid type: null, expected a string")"},
      {"RevealWindow", "[]",
       R"("command RevealWindow expected a value for key documentUrl but the IPC call used a bytes payload")"},
  };
  Services::SharedServices no_services;  // Never reached: the arguments fail first.
  for (const Case& c : cases) {
    // Read runs as soon as Call returns, so the rejection must have been written during the
    // dispatch itself. A later answer would read as nullopt here and fail the comparison.
    EXPECT_EQ(Call(no_services, "main", c.Name, c.Arguments)->Read(), Rejected(c.Reply)) << c.Name << c.Arguments;
  }
}

TEST(Commands, NamesAreMatchedExactly) {
  Services::SharedServices services;
  // Apart from the invented name, each entry differs from a real command only in the case of a
  // letter or in a trailing space.
  for (const char* name : {"Read_hud", "tracking_Command", "readActivityLog", "Window_action", "ReadUIAssets",
                           "no_such_command", "tracking_command "}) {
    // The false argument makes Call expect that the dispatch reports the name as not handled.
    // IsKnownCommand is asked separately, so that the two cannot disagree about a name.
    Call(services, "main", name, "{}", false);
    EXPECT_FALSE(IsKnownCommand(name)) << name;
  }
  for (const char* name : {"read_hud", "tracking_command", "ReadActivityLog", "window_action", "ReadUiAssets",
                           "RunDiagnostics", "FetchLatestSignature"})
    EXPECT_TRUE(IsKnownCommand(name)) << name;
}

TEST(Commands, AMissingServiceRejectsTheCallNamingItsKey) {
  struct Case {
    const char* Name;
    const char* Key;
  };
  Services::SharedServices services;
  // One set of arguments serves all these calls, because the service is looked up before the
  // arguments are read. RevealCompanion shows the order: it needs a generation, which is absent
  // here, yet its reply names the owner.
  for (const Case c : {Case{"read_hud", "worker"}, Case{"read_catalogue", "worker"}, Case{"read_saved_report", "worker"},
                       Case{"refresh_market", "worker"}, Case{"read_market_status", "worker"},
                       Case{"cancel_market_refresh", "worker"},
                       Case{"ReadActivityLog", "log"}, Case{"SetCaptureExitLag", "owner"},
                       Case{"ReadMusicVisualizer", "owner"}, Case{"SetMusicVisualizer", "owner"},
                       Case{"ReadUiAssets", "owner"},
                       Case{"RunDiagnostics", "worker"}, Case{"FetchLatestSignature", "owner"},
                       Case{"ReadCompanionScene", "owner"}, Case{"RevealCompanion", "owner"}}) {
    // The expected text is itself a JSON string, which is why it begins and ends with an escaped
    // quote.
    const std::string text = "\"state not managed for field `" + std::string(c.Key) + "` on command `" + c.Name +
                             "`. You must call `.manage()` before using this command\"";
    EXPECT_EQ(Call(services, "main", c.Name, R"({"enabled":"true"})")->Read(), Rejected(text)) << c.Name;
  }
}

TEST(Commands, TheCompanionsGenerationMustBeAString) {
  Services::SharedServices services;
  // With the owner in place the calls get past the state lookup and reach their arguments. Without
  // this line both replies would say that the state is not managed.
  services.Manage(std::make_shared<CompanionWindow::CompanionOwner>());
  EXPECT_EQ(Call(services, "companion", "ReadCompanionScene", R"({"generation":4})")->Read(),
            Rejected(R"("invalid args `generation` for command `ReadCompanionScene`: )"
                     R"(invalid type: integer `4`, expected a string")"));
  // An empty object leaves out the generation, which is reported as a missing key, not as a wrong
  // type.
  EXPECT_EQ(Call(services, "companion", "RevealCompanion", "{}")->Read(),
            Rejected(R"("command RevealCompanion missing required key generation")"));
}

}  // namespace
}  // namespace Desktop::Commands
