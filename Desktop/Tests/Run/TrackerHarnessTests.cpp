// TrackerHarnessTests: the headless harness run as a real program over a script.

#include "Platform/Tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs the TrackerHarness program from the working directory with a script of JSON lines on its
// standard input, then checks what it prints. The script file and the program's data folder sit
// side by side in one temporary folder, and the shell does the redirection. The output is read to
// its end before the pipe is closed. The test looks lines up by their opening text plus a part
// they contain, so only the position of the last one matters.
std::vector<std::string> RunHarness(const Platform::TestFolder::TestFolder& folder, const std::string& script) {
  const auto script_path = folder / "script.jsonl";
  Platform::TestFolder::TestFolder::WriteFile(script_path, script);
  const std::string command = "./TrackerHarness '" + (folder / "data").string() + "' < '" + script_path.string() + "'";
  std::vector<std::string> lines;
  FILE* output = ::popen(command.c_str(), "r");
  if (output == nullptr) return lines;
  std::string line;
  for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  ::pclose(output);
  return lines;
}

bool HasLineWith(const std::vector<std::string>& lines, const std::string& start, const std::string& part) {
  for (const std::string& line : lines)
    if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos) return true;
  return false;
}

TEST(TrackerHarnessTests, ScriptedSessionWritesRepliesSnapshotsAndLogLines) {
  Platform::TestFolder::TestFolder folder;
  const auto lines = RunHarness(folder, R"({"Action":"Start"}
{"OpenRun":{}}
{"AdvanceMs":"1000"}
{"Action":"Pause"}
{"Gate":"BeginClose"}
{"Action":"Start"}
{"Action":"Close"}
)");
  EXPECT_TRUE(HasLineWith(lines, R"({"Reply":)", R"("Phase":"Running")"));
  EXPECT_TRUE(HasLineWith(lines, R"({"Run":{"RunId":")", "SessionId"));
  EXPECT_TRUE(HasLineWith(lines, R"({"Published":)", R"("ElapsedMilliseconds":"1000")"));
  EXPECT_TRUE(HasLineWith(lines, R"({"ActivityLog":)", "Tracking started."));
  EXPECT_TRUE(HasLineWith(lines, R"({"ActivityLog":)", "Tracking paused."));
  EXPECT_TRUE(HasLineWith(lines, R"({"Error":)", "ApplicationClosing"));
  // The opening of a reply is nine characters long, hence substr(0, 9). The empty check keeps
  // back() off an empty vector when the program gave no output, and the comparison then fails
  // normally.
  EXPECT_EQ(lines.empty() ? "" : lines.back().substr(0, 9), R"({"Reply":)");
}

}  // namespace
