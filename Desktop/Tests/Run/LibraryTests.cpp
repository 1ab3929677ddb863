// Library: the command-line dispatch with the import and the desktop run
// replaced by recorders, the maintenance option table, the notices command,
// and the real program's streams and exit codes; the notices and the
// maintenance import start no thread and keep the default signal behaviour
// (seen through /proc while the program waits).

#include "Desktop/Source/Run/Library.hpp"

#include "Desktop/Source/Services/Notices.hpp"
#include "Desktop/Tests/Run/ProgramProcess.hpp"
#include "Platform/Source/FileLock.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Tests/Legacy/LegacyFixtures.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Desktop::Library;

// A path in the temp folder no other test process uses.
std::filesystem::path UniqueTempPath(std::string_view stem) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::filesystem::temp_directory_path() /
         (std::string(stem) + "-" + test->name() + "-" + std::to_string(std::random_device()()));
}
using Logic::CommandError;

const std::string kUsage =
    "Use --maintenance with one --import-sessions or --import-preferences source, --data-directory "
    "destination, and --report new-report.json.";

// Records what the entry hands on; the import answers as told.
struct Recorder {
  std::vector<MaintenanceOptions> Imports;
  int DesktopRuns = 0;
  std::string Output, Error;
  Logic::Expected<MaintenanceReport> ImportAnswer = MaintenanceReport{.Success = true};

  EntryHooks Hooks() {
    return EntryHooks{
        .RunMaintenanceImport =
            [this](const MaintenanceOptions& options) {
              Imports.push_back(options);
              return ImportAnswer;
            },
        .Run = [this] { ++DesktopRuns; return 0; },
        .WriteOutput = [this](std::string_view bytes) { Output += bytes; },
        .WriteError = [this](std::string_view bytes) { Error += bytes; },
    };
  }
};

TEST(Library, MaintenanceUsageError) {
  const CommandError error = MaintenanceUsageError();
  EXPECT_EQ(error.Code, "ImportArguments");
  EXPECT_EQ(error.Message, kUsage);
  EXPECT_EQ(error.Message.size(), 136u);
}

TEST(Library, ParsesMaintenanceOptions) {
  const struct {
    std::vector<std::string> options;
    MaintenanceOptions parsed;
  } cases[] = {
      {{"--import-sessions", "old.json", "--data-directory", "data", "--report", "r.json"},
       {"old.json", ImportKind::Sessions, "data", "r.json"}},
      {{"--report", "r.json", "--data-directory", "data", "--import-sessions", "old.json"},
       {"old.json", ImportKind::Sessions, "data", "r.json"}},
      {{"--data-directory", "d", "--import-preferences", "p.json", "--report", "r"},
       {"p.json", ImportKind::Preferences, "d", "r"}},
      // A value is never an option, even when it looks like one.
      {{"--report", "--data-directory", "--data-directory", "--report", "--import-sessions", "--import-preferences"},
       {"--import-preferences", ImportKind::Sessions, "--report", "--data-directory"}},
      // Values are platform bytes: they need not be UTF-8; relative stays relative.
      {{"--import-sessions", "caf\xe9.json", "--data-directory", "../d\xff", "--report", "./r"},
       {"caf\xe9.json", ImportKind::Sessions, "../d\xff", "./r"}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseMaintenanceOptions(c.options);
    ASSERT_TRUE(parsed) << c.options[0];
    EXPECT_EQ(*parsed, c.parsed);
  }
}

TEST(Library, EveryUsageErrorIsTheSame) {
  const std::vector<std::string> kValid = {"--import-sessions", "s", "--data-directory", "d", "--report", "r"};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> options = kValid;
    options.insert(options.end(), extra.begin(), extra.end());
    return options;
  };
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--import-sessions", "s", "--data-directory", "d"},
      {"--import-sessions", "s", "--report", "r"},
      {"--data-directory", "d", "--report", "r"},
      with({"--import-preferences", "p"}),
      with({"--import-sessions", "s"}),
      with({"--report", "r"}),
      with({"--data-directory", "d"}),
      with({"--report"}),
      {"--import-sessions", "", "--data-directory", "d", "--report", "r"},
      {"--import-sessions", "s", "--data-directory", "d", "--Report", "r"},
      {"--import-sessions", "s", "--data-directory", "d", "--REPORT", "r"},
      with({"--verbose", "1"}),
      with({"--repor", "x"}),
      with({"--reports", "x"}),
      with({"--rep\xff" "rt", "x"}),
      with({"\xc0\xaf", "x"}),
      {"--import-sessions", "s", "--data-directory", "d", "--report\xed\xa0\x80", "r"},
      {"-", "s"},
  };
  for (const auto& options : cases) {
    const auto parsed = ParseMaintenanceOptions(options);
    ASSERT_FALSE(parsed) << options.size();
    EXPECT_EQ(parsed.error(), MaintenanceUsageError());
  }
}

TEST(Library, DispatchesTheCommandLine) {
  const struct {
    std::vector<std::string> arguments;
    int exit_code;
    int desktop_runs;
    std::size_t imports;
  } cases[] = {
      {{}, 0, 1, 0},
      {{"--print-notices"}, 0, 0, 0},
      {{"--print-notices", "--print-notices"}, 0, 1, 0},
      {{"--x", "--print-notices"}, 0, 1, 0},
      {{"--print-notices", "--maintenance"}, 0, 1, 0},
      {{"--PRINT-NOTICES"}, 0, 1, 0},
      {{"anything", "--maintenance"}, 0, 1, 0},
      {{"--maintenance"}, 2, 0, 0},
      {{"--maintenance", "--report"}, 2, 0, 0},
      {{"--maintenance", "--import-sessions", "s", "--data-directory", "d", "--report", "r"}, 0, 0, 1},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    EXPECT_EQ(RunCommandLine(c.arguments, recorder.Hooks()), c.exit_code) << c.arguments.size();
    EXPECT_EQ(recorder.DesktopRuns, c.desktop_runs);
    EXPECT_EQ(recorder.Imports.size(), c.imports);
    const bool notices = c.arguments == std::vector<std::string>{"--print-notices"};
    EXPECT_EQ(recorder.Output, notices ? std::string(Desktop::Notices::NoticesText()) : "");
    EXPECT_EQ(recorder.Error, c.exit_code == 2 ? kUsage + "\n" : "");
  }
}

TEST(Library, ImportOutcomesSetTheExitCode) {
  const std::vector<std::string> arguments = {"--maintenance", "--import-preferences", "p", "--report", "r",
                                              "--data-directory", "d"};
  Recorder succeeded;
  EXPECT_EQ(RunCommandLine(arguments, succeeded.Hooks()), 0);
  ASSERT_EQ(succeeded.Imports.size(), 1u);
  EXPECT_EQ(succeeded.Imports[0], (MaintenanceOptions{"p", ImportKind::Preferences, "d", "r"}));

  Recorder failed;
  failed.ImportAnswer = MaintenanceReport{.Success = false};
  EXPECT_EQ(RunCommandLine(arguments, failed.Hooks()), 1);
  EXPECT_EQ(failed.Error, "");

  Recorder unwritten;
  unwritten.ImportAnswer = Logic::Fail("ImportReport", "The import report could not be created.");
  EXPECT_EQ(RunCommandLine(arguments, unwritten.Hooks()), 1);
  EXPECT_EQ(unwritten.Error, "The import report could not be created.\n");
  EXPECT_EQ(unwritten.Output, "");
}

TEST(Library, AUsageErrorCreatesNoFile) {
  const std::filesystem::path folder = UniqueTempPath("dravel-entry");
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  ASSERT_FALSE(error);
  const std::string data = (folder / "data").string(), report = (folder / "report.json").string();
  Recorder recorder;
  EXPECT_EQ(RunCommandLine({{"--maintenance", "--import-sessions", "missing.json", "--data-directory", data,
                             "--report", report, "--report", report}},
                           recorder.Hooks()),
            2);
  EXPECT_TRUE(recorder.Imports.empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder, error));
  std::filesystem::remove_all(folder, error);
}

// The real program, run by the shell with its streams in files.
struct ProgramRun {
  int ExitCode = -1;
  std::string Output, Error;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ProgramRun RunDravel(const std::string& arguments, const std::string& prefix = "") {
  const std::string stem = UniqueTempPath("dravel-run").string();
  const std::string command = prefix + "./Dravel " + arguments + " >'" + stem + ".out' 2>'" + stem + ".err'; echo $? >'" +
                              stem + ".code'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  ProgramRun run{std::stoi(ReadAll(stem + ".code")), ReadAll(stem + ".out"), ReadAll(stem + ".err")};
  std::error_code error;
  for (const char* suffix : {".out", ".err", ".code"}) std::filesystem::remove(stem + suffix, error);
  return run;
}

TEST(Program, PrintsTheEmbeddedNoticesByteForByte) {
  const ProgramRun run = RunDravel("--print-notices");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Output == Desktop::Notices::NoticesText()) << run.Output.size();
  EXPECT_EQ(run.Error, "");
}

TEST(Program, MaintenanceAloneIsAUsageError) {
  const ProgramRun run = RunDravel("--maintenance");
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Error, kUsage + "\n");
}

// Without a display the desktop run cannot build its windows: the shell's
// failure ends it with 101 (the windows themselves are proven under Xvfb).
TEST(Program, AnyOtherCommandLineIsTheDesktopRun) {
  // The desktop run prepares the price caches of the user's data folder
  // before its windows: here the data folder is inside a home of the test's own.
  const Platform::TestFolder::TestFolder home;
  const std::string environment =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u APPDATA -u VENKTRACKER_DATA_DIRECTORY -u VENKTRACKER_ASSET_DIRECTORY "
      "HOME='" + home.Path().string() + "' XDG_DATA_HOME='" + (home / "share").string() + "' XDG_CACHE_HOME='" +
      (home / "cache").string() + "' XDG_CONFIG_HOME='" + (home / "config").string() + "' ";
  const ProgramRun run = RunDravel("--print-notices extra", environment);
  EXPECT_EQ(run.ExitCode, 101);
  EXPECT_EQ(run.Output, "");
  EXPECT_TRUE(run.Error.starts_with("Could not run VenkTracker: ")) << run.Error;
}

using Desktop::Testing::ProgramProcess;

// WebKit's allocator starts a scavenger thread while the library loads,
// before main; "Malloc=1" puts that allocator on the system heap, so the
// threads left are the program's own.
const std::vector<std::string> kWithoutWebKitsThread{"Malloc=1"};

// Whether the signal mask (hex, as /proc shows it) holds none of the close signals.
bool HoldsNoCloseSignal(const std::string& mask) {
  const unsigned long long bits = std::stoull(mask, nullptr, 16);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    if ((bits >> (signal - 1)) & 1) return false;
  return true;
}

// While the program waits: one thread, and the close signals neither caught,
// ignored nor blocked; then SIGTERM ends it as it ends any process.
void ExpectOneThreadAndDefaultSignals(ProgramProcess& program) {
  EXPECT_EQ(program.Status("Threads"), "1");
  for (const char* mask : {"SigCgt", "SigIgn", "SigBlk"})
    EXPECT_TRUE(HoldsNoCloseSignal(program.Status(mask))) << mask << " " << program.Status(mask);
  program.Signal(SIGTERM);
  const std::optional<int> status = program.WaitForEnd();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
}

TEST(Program, PrintingTheNoticesStartsNoThreadAndKeepsTheDefaultSignals) {
  // Nobody reads the pipe, so the program stops in the write of its text.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const int null = open("/dev/null", O_WRONLY);
  ProgramProcess program({"--print-notices"}, kWithoutWebKitsThread, pipe_ends[1], null);
  close(pipe_ends[1]);
  close(null);
  ASSERT_TRUE(program.WaitInSystemCall(SYS_write, {STDOUT_FILENO}));
  ExpectOneThreadAndDefaultSignals(program);
  close(pipe_ends[0]);
}

TEST(Program, TheMaintenanceImportStartsNoThreadAndKeepsTheDefaultSignals) {
  Platform::TestFolder::TestFolder folder;
  Platform::TestFolder::TestFolder::WriteFile(folder / "sessions.json", Tracking::LegacyFixtures::kSessionsExport);
  std::filesystem::create_directories(folder / "data");
  // Holding the store's lock stops the import where it writes, after its reading and converting.
  auto lock = Platform::FileLock::FileLock::LockExclusive(folder / "data" / "sessions.lock");
  ASSERT_TRUE(lock);
  const int null = open("/dev/null", O_WRONLY);
  ProgramProcess program({"--maintenance", "--import-sessions", (folder / "sessions.json").string(),
                          "--data-directory", (folder / "data").string(), "--report",
                          (folder / "report.json").string()},
                         kWithoutWebKitsThread, null, null);
  close(null);
  // The wait for the lock: fcntl(descriptor, F_OFD_SETLKW, ...).
  ASSERT_TRUE(program.WaitInSystemCall(SYS_fcntl, {std::nullopt, F_OFD_SETLKW}));
  ExpectOneThreadAndDefaultSignals(program);
}

}  // namespace
