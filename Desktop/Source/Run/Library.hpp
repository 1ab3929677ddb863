#pragma once
// Library: the process entry. Decides from the command line alone whether the
// process prints the notices, runs the maintenance import or starts the
// desktop run. Thread: main.
//
//   Dravel --print-notices                          the notices text, exit 0
//   Dravel --maintenance --import-sessions old.json --data-directory data --report report.json
//   Dravel [anything else]                          the desktop run

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace Desktop::Library {

enum class ImportKind { Sessions, Preferences };

// The parsed maintenance command line. Values are kept byte for byte as the
// platform gave them (they need not be UTF-8) and used as paths unchanged.
struct MaintenanceOptions {
  std::string ImportSource;
  ImportKind Kind = ImportKind::Sessions;
  std::string DataDirectory;
  std::string ReportPath;

  friend bool operator==(const MaintenanceOptions&, const MaintenanceOptions&) = default;
};

// What the entry reads of a written import report.
struct MaintenanceReport {
  bool Success = false;
};

// Every maintenance usage error: {"ImportArguments", "Use --maintenance with …"}.
Logic::CommandError MaintenanceUsageError();

// Parses the arguments after "--maintenance" as option-value pairs, strictly
// left to right: a value is never read as an option ("--report
// --data-directory" names the report "--data-directory"). Exactly one of
// --import-sessions / --import-preferences, one --data-directory and one
// --report, no empty value, option names valid UTF-8 and spelt exactly.
// Touches nothing on disk.
[[nodiscard]] Logic::Expected<MaintenanceOptions> ParseMaintenanceOptions(
    std::span<const std::string> options);

// A fresh copy of the notices text built into the program.
std::string PrintLegalNotices();

// What the entry hands work to; StartProgram wires the real ones, tests fakes.
struct EntryHooks {
  // Imports and writes the report; an error means the report was not written.
  std::function<Logic::Expected<MaintenanceReport>(const MaintenanceOptions&)> RunMaintenanceImport;
  // The desktop run; its result is the exit code.
  std::function<int()> Run;
  std::function<void(std::string_view)> WriteOutput;
  std::function<void(std::string_view)> WriteError;
};

// Runs the command line (without the program path) and returns the exit code:
// 0 notices or a successful import, 1 a failed import or unwritten report,
// 2 a maintenance usage error, else what the desktop run returns.
int RunCommandLine(std::span<const std::string> arguments, const EntryHooks& hooks);

// The desktop run of this build; returns the exit code.
int Run();

// The process entry: the real hooks over the process's standard streams.
int StartProgram(int argc, char** argv);

}  // namespace Desktop::Library
