// MaintenanceImport: the real program run with "--maintenance" on small
// exports in a temp folder: the reports byte for byte, the exit codes and
// streams, the stores loading what was imported, and failures that leave
// the data folder as it was.

#include "Desktop/Source/Run/MaintenanceImport.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Storage/PreferencesStore.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Legacy/LegacyFixtures.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

using namespace Desktop::MaintenanceImport;
using Platform::TestFolder::TestFolder;
namespace Fixtures = Tracking::LegacyFixtures;
namespace StoreFiles = Tracking::StoreFiles;

// Starts the built program as a process of its own for each import and compares what it leaves
// behind: exit code, both streams, report file and data folder. The fixture puts two exports in a
// folder, Run and RunWithFileLimit turn a finished process into a ProgramRun, and the store
// readers then load what the program wrote. The program is looked up in the current directory, so
// the tests must be started from the directory that holds it. The last test calls the report
// functions directly, without a process.
struct ProgramRun {
  int ExitCode = -1;
  std::string Output, Error;
};

// The report of an import that failed with `error`.
std::string FailedReport(std::string_view error_json) {
  // The argument is pasted in as JSON, so a string must bring its own quotes, while null goes in
  // bare. The version is spelled out here and again in the ImportReport test; both must follow the
  // program's.
  return R"({
  "ApplicationVersion": "0.3.10",
  "Success": false,
  "HistoryCount": 0,
  "HasActive": false,
  "PreferencesImported": false,
  "Warnings": [],
  "Error": )" + std::string(error_json) + "\n}\n";
}

// Expected both when the report file already exists and when its directory is missing.
constexpr std::string_view kCreateFailed =
    "Could not create the new import report. Choose an unused file in an existing writable directory.\n";

class MaintenanceProgramTest : public ::testing::Test {
 protected:
  // Runs build/bin/Dravel with the arguments (each quoted) from the test's folder.
  ProgramRun Run(std::initializer_list<std::string> arguments) {
    // The cd makes the relative names in the arguments resolve inside the test's folder. The
    // single quotes hold only as long as no path or argument contains one itself.
    std::string command = "cd '" + folder_.Path().string() + "' && '" +
                          (std::filesystem::current_path() / "Dravel").string() + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    // The shell ends with the status of echo, not of the program, so the check below passes even
    // when the import fails. The program's own code is read back from run.code.
    command += " >run.out 2>run.err; echo $? >run.code";
    EXPECT_EQ(std::system(command.c_str()), 0);
    ProgramRun run{std::stoi(TestFolder::ReadFile(folder_ / "run.code")), TestFolder::ReadFile(folder_ / "run.out"),
                   TestFolder::ReadFile(folder_ / "run.err")};
    // Removed so that nothing of this run can be read as the result of the next.
    for (const char* name : {"run.out", "run.err", "run.code"}) std::filesystem::remove(folder_ / name);
    return run;
  }
  ProgramRun ImportSessions(std::string_view report) {
    return Run({"--maintenance", "--import-sessions", "sessions.json", "--data-directory", "data", "--report",
                std::string(report)});
  }
  // The options in another order than the sessions import's.
  ProgramRun ImportPreferences(std::string_view report) {
    // The data folder is the same one ImportSessions uses, so a test can fill both stores side by
    // side.
    return Run({"--maintenance", "--report", std::string(report), "--import-preferences", "settings.json",
                "--data-directory", "data"});
  }
  // Every file of the data folder with its bytes.
  std::map<std::string, std::string> DataFiles() const {
    std::map<std::string, std::string> files;
    std::error_code error;
    // With the error code a missing data folder gives an empty map instead of an exception.
    // Subfolders are not entered.
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "data", error)) {
      files[entry.path().filename().string()] = TestFolder::ReadFile(entry.path());
    }
    return files;
  }
  // Runs the program like Run, in a child whose files may not grow past
  // `file_bytes` (RLIMIT_FSIZE) and which ignores SIGXFSZ, so a write past
  // the limit fails with EFBIG instead of ending the program.
  ProgramRun RunWithFileLimit(uint64_t file_bytes, const std::vector<std::string>& arguments) {
    // All strings and the argument array are built before the fork, because allocating memory in
    // the child is not async-signal-safe.
    const std::string program = (std::filesystem::current_path() / "Dravel").string();
    const std::string folder = folder_.Path().string();
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not grow or change from here
    // until the exec. The closing null is how execv finds the end of the list.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {  // Only async-signal-safe calls until the exec.
      const rlimit limit{file_bytes, file_bytes};
      // Comes before the opens, whose names are relative. Code 126 marks a failed setup and 127 a
      // failed exec, so neither can pass for the 0 or 1 the tests expect.
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      const int out = ::open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // An ignored signal stays ignored across the exec and the file limit is inherited too, so
      // both hold for the program although they are set here.
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::signal(SIGXFSZ, SIG_IGN) == SIG_ERR ||
          ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        ::_exit(126);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    EXPECT_GT(child, 0);
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // A program ended by a signal has no exit code and is reported as -1.
    ProgramRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, TestFolder::ReadFile(folder_ / "run.out"),
                   TestFolder::ReadFile(folder_ / "run.err")};
    for (const char* name : {"run.out", "run.err"}) std::filesystem::remove(folder_ / name);
    return run;
  }
  // The data folder is a parameter because a second import into the same folder would be refused
  // with DestinationExists.
  std::vector<std::string> SessionsImport(const std::string& data, const std::string& report) const {
    return {"--maintenance", "--import-sessions", "many.json", "--data-directory", data, "--report", report};
  }
  StoreFiles::StoreDescriptor Sessions() const { return {folder_ / "data", StoreFiles::kSessionStoreLimits}; }
  StoreFiles::StoreDescriptor Preferences() const { return {folder_ / "data", StoreFiles::kPreferencesStoreLimits}; }

  // Only the exports are written. The data folder is left to the program, so its absence can prove
  // that an import never began.
  void SetUp() override {
    TestFolder::WriteFile(folder_ / "sessions.json", Fixtures::kSessionsExport);
    TestFolder::WriteFile(folder_ / "settings.json", Fixtures::kPreferencesExport);
  }
  TestFolder folder_;
};

TEST_F(MaintenanceProgramTest, SessionsImportWritesTheReportAndTheStoreLoadsTheHistory) {
  const ProgramRun run = ImportSessions("report.json");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Error, "");
  EXPECT_EQ(TestFolder::ReadFile(folder_ / "report.json"), Fixtures::kSessionsReport);

  const auto read = Tracking::SessionStore::ReadSessionArchive(Sessions());
  ASSERT_TRUE(read);
  // The read has two layers: the result itself must hold a value, and that value must be the
  // Loaded alternative; for another alternative get_if gives null.
  const auto* loaded = std::get_if<Tracking::StoreAccess::Loaded<Tracking::SessionArchive::SessionArchive>>(&*read);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Value.Revision, 1u);
  ASSERT_EQ(loaded->Value.History.size(), 2u);
  EXPECT_EQ(loaded->Value.History[0].Metadata.Id, "s-1");
  ASSERT_TRUE(loaded->Value.Active);
  EXPECT_EQ(loaded->Value.Active->Metadata.Id, "a-1");
  // The preferences were not part of this import.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "data" / "preferences.qxdata"));
}

TEST_F(MaintenanceProgramTest, PreferencesImportWritesTheReportAndTheStoreLoadsThem) {
  const ProgramRun run = ImportPreferences("report.json");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Error, "");
  EXPECT_EQ(TestFolder::ReadFile(folder_ / "report.json"), Fixtures::kPreferencesReport);

  const auto read = Tracking::PreferencesStore::ReadPreferences(Preferences());
  ASSERT_TRUE(read);
  const auto* loaded =
      std::get_if<Tracking::StoreAccess::Loaded<Tracking::PreferencesStore::LoadedPreferences>>(&*read);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Value.Revision, 1u);
  EXPECT_EQ(loaded->Value.Preferences.Region, "EU");
  EXPECT_EQ(loaded->Value.Preferences.CaptureAdapter, "eth0");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "data" / "sessions.qxdata"));
}

TEST_F(MaintenanceProgramTest, ASecondImportFindsTheStoreFileAndChangesNothing) {
  ASSERT_EQ(ImportSessions("first.json").ExitCode, 0);
  ASSERT_EQ(ImportPreferences("first-preferences.json").ExitCode, 0);
  // Taken after both imports have succeeded; names and bytes are compared, so an added, removed or
  // rewritten file would show.
  const auto before = DataFiles();

  // Each run needs a fresh report name, since an existing report would stop it before it reached
  // the store.
  ProgramRun run = ImportSessions("second.json");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Error, "");
  EXPECT_EQ(TestFolder::ReadFile(folder_ / "second.json"), FailedReport(R"("DestinationExists")"));
  run = ImportPreferences("second-preferences.json");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(TestFolder::ReadFile(folder_ / "second-preferences.json"), FailedReport(R"("DestinationExists")"));
  EXPECT_EQ(DataFiles(), before);
}

TEST_F(MaintenanceProgramTest, AFailedImportIsReportedAndLeavesTheStoreFilesAsTheyWere) {
  // Gives the data folder some content first, so the comparison at the end has something to
  // protect.
  ASSERT_EQ(ImportPreferences("first.json").ExitCode, 0);
  const auto before = DataFiles();
  // The version is written as 2.0, which is refused, while the exports with a plain 2 are
  // accepted.
  TestFolder::WriteFile(folder_ / "sessions.json", R"({"version": 2.0, "history": []})");
  const ProgramRun run = ImportSessions("report.json");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Error, "");
  // The raw string needs its own delimiter because the text contains a closing parenthesis
  // followed by a quote, which would end a plain one.
  EXPECT_EQ(TestFolder::ReadFile(folder_ / "report.json"), FailedReport(R"x("InvalidLegacy(\"Version\")")x"));
  EXPECT_EQ(DataFiles(), before);
}

TEST_F(MaintenanceProgramTest, AnExistingReportPathStopsBeforeTheImport) {
  TestFolder::WriteFile(folder_ / "report.json", "someone else's");
  ProgramRun run = ImportSessions("report.json");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Error, kCreateFailed);
  EXPECT_EQ(TestFolder::ReadFile(folder_ / "report.json"), "someone else's");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "data"));

  // Here the report's parent folder does not exist. The program does not create it and stops with
  // the same message, again before any data folder appears.
  run = ImportSessions("missing/report.json");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Error, kCreateFailed);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "data"));
}

// A sessions export of `count` saved sessions without any price: each one
// adds a warning of about 160 bytes to the report, while the store file,
// compressed, grows far less.
std::string ManySessionsExport(int count) {
  std::string history;
  for (int i = 0; i < count; ++i) {
    // The number keeps each id distinct and the padding brings it to 80 characters, for example
    // "gathering-1000-" and then 65 times x.
    std::string id = "gathering-" + std::to_string(1000 + i) + "-";
    id.resize(80, 'x');
    if (!history.empty()) history += ",";
    history += R"({"id": ")" + id + R"(", "profile": {"name": "Avel", "className": "Seraph"}, )"
               R"("activityType": "gathering", "zoneName": "Old Mill", "dateLabel": "3/6/2025, 8:00:00 PM", )"
               R"("elapsedSeconds": 60, "loot": [{"itemId": 44, "quantity": 1}]})";
  }
  return R"({"version": 2, "history": [)" + history + "]}";
}

// The report cannot be written in full, or its last line break cannot be
// added, because the file may not grow so far: the import itself is done
// and stays done, the report keeps what was written, and the run says which
// step failed.
TEST_F(MaintenanceProgramTest, AReportThatCannotBeWrittenOrFinishedKeepsTheImport) {
  TestFolder::WriteFile(folder_ / "many.json", ManySessionsExport(200));
  // An unlimited run first, to learn the sizes of the full report and of the store file. The
  // limits below are derived from them.
  ASSERT_EQ(RunWithFileLimit(RLIM_INFINITY, SessionsImport("whole", "whole.json")).ExitCode, 0);
  const std::string report = TestFolder::ReadFile(folder_ / "whole.json");
  const uint64_t store_bytes = std::filesystem::file_size(folder_ / "whole" / "sessions.qxdata");
  // The limit holds for every file the program writes, so the store must stay below the smaller of
  // the two limits, the report's size less 2.
  ASSERT_LT(store_bytes + 2, report.size()) << "the store file must fit where the report does not";
  const struct {
    const char* Name;
    uint64_t Limit;
    std::string_view Error;
  } cases[] = {
      {"write", report.size() - 2, "Could not write the import report.\n"},
      {"finish", report.size() - 1, "Could not finish the import report.\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    const std::string data = std::string(row.Name) + "-data";
    const std::string report_name = std::string(row.Name) + ".json";
    const ProgramRun run = RunWithFileLimit(row.Limit, SessionsImport(data, report_name));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Error, row.Error);
    // What fits under the limit is kept, so the file is an exact prefix of the full report. This
    // relies on the report's text being the same whatever data folder was named.
    EXPECT_EQ(TestFolder::ReadFile(folder_ / report_name), report.substr(0, row.Limit));
    // The data folder holds the imported archive and its lock, nothing half-written.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / data))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"sessions.lock", "sessions.qxdata"}));
    const auto read = Tracking::SessionStore::ReadSessionArchive({folder_ / data, StoreFiles::kSessionStoreLimits});
    ASSERT_TRUE(read);
    const auto* loaded = std::get_if<Tracking::StoreAccess::Loaded<Tracking::SessionArchive::SessionArchive>>(&*read);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Value.History.size(), 200u);
  }
}

TEST(ImportReport, FreshReportAndItsWrites) {
  ImportReport report = FreshImportReport();
  EXPECT_EQ(report, (ImportReport{.ApplicationVersion = "0.3.10"}));
  std::string text;
  // The pieces do not include the final line break, so it is added for the comparison; the program
  // writes it as the separate finishing step tested above.
  for (const std::string& piece : ImportReportWrites(report)) text += piece;
  EXPECT_EQ(text + "\n", FailedReport("null"));

  // A quote, a backslash and a line break, the characters that must be escaped in the JSON. A
  // filled list also takes one line per warning, unlike the empty one.
  report.Warnings = {"a \"b\"", "c\\d\n"};
  report.Error = "x";
  text.clear();
  for (const std::string& piece : ImportReportWrites(report)) text += piece;
  EXPECT_NE(text.find("  \"Warnings\": [\n    \"a \\\"b\\\"\",\n    \"c\\\\d\\n\"\n  ],\n"), std::string::npos)
      << text;
  // Pins how the text is split with two warnings: another split fails here even if the joined text
  // stays the same.
  EXPECT_EQ(ImportReportWrites(report).size(), 9u);
}

}  // namespace
