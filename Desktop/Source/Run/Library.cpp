// Library: command-line dispatch, maintenance option parsing and the notices.

#include "Desktop/Source/Run/Library.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Desktop/Source/Run/DesktopRun.hpp"
#include "Desktop/Source/Run/MaintenanceImport.hpp"
#include "Desktop/Source/Services/Notices.hpp"
#include "Logic/Source/Utf8.hpp"

#include <cstdio>
#include <optional>
#include <vector>

namespace Desktop::Library {
namespace {

// Turns the process arguments into one exit code by choosing between the notices, the maintenance
// import and the desktop run. StartProgram copies the arguments and fills the hooks, and
// RunCommandLine picks the branch and reaches the outside world through those hooks alone. For
// maintenance, the parser collects option-value pairs in slots and hands out options only when the
// slots it needs are filled.
constexpr std::string_view kPrintNotices = "--print-notices";
constexpr std::string_view kMaintenance = "--maintenance";

// The option slots, each filled at most once.
struct OptionSlots {
  std::optional<std::string> Import;
  ImportKind Kind = ImportKind::Sessions;
  std::optional<std::string> DataDirectory;
  std::optional<std::string> Report;
};

// Fills the slot `name` names; false for an unknown name or a filled slot.
bool FillSlot(OptionSlots& slots, std::string_view name, const std::string& value) {
  // A filled slot keeps its first value, and the false returned here becomes the usage error in
  // the parser, so a repeated option ends the parse instead of overriding the earlier one.
  const auto fill_once = [&](std::optional<std::string>& slot) {
    if (slot) return false;
    slot = value;
    return true;
  };
  if (name == "--report") return fill_once(slots.Report);
  if (name == "--data-directory") return fill_once(slots.DataDirectory);
  // The two import options share one slot: the first of either wins.
  if (name == "--import-sessions" || name == "--import-preferences") {
    // Kind changes only after the slot has taken the value, so it always belongs to the source
    // that is stored.
    if (!fill_once(slots.Import)) return false;
    slots.Kind = name == "--import-sessions" ? ImportKind::Sessions : ImportKind::Preferences;
    return true;
  }
  return false;
}

// The length is passed explicitly, so the view needs no terminating null.
void WriteStream(std::FILE* stream, std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace

Logic::CommandError MaintenanceUsageError() {
  return Logic::NewCommandError(
      ErrorCodes::kImportArguments,
      "Use --maintenance with one --import-sessions or --import-preferences source, "
      "--data-directory destination, and --report new-report.json.");
}

Logic::Expected<MaintenanceOptions> ParseMaintenanceOptions(std::span<const std::string> options) {
  OptionSlots slots;
  for (std::size_t at = 0; at < options.size(); at += 2) {
    const std::string& name = options[at];
    // An odd count leaves the last name without a value: with five entries, at reaches 4 and 4 + 1
    // is not below 5.
    if (at + 1 >= options.size()) return Logic::Unexpected(MaintenanceUsageError());
    const std::string& value = options[at + 1];
    // FillSlot comes last because it changes the slots. The value is tested only for being empty,
    // since a path may hold bytes that are not UTF-8.
    if (value.empty() || !Logic::Utf8::IsValidUtf8(name) || !FillSlot(slots, name, value))
      return Logic::Unexpected(MaintenanceUsageError());
  }
  // As no slot can be filled twice, passing this check means exactly three pairs, six entries,
  // were given.
  if (!slots.Import || !slots.DataDirectory || !slots.Report)
    return Logic::Unexpected(MaintenanceUsageError());
  return MaintenanceOptions{.ImportSource = std::move(*slots.Import),
                            .Kind = slots.Kind,
                            .DataDirectory = std::move(*slots.DataDirectory),
                            .ReportPath = std::move(*slots.Report)};
}

std::string PrintLegalNotices() { return std::string(Notices::NoticesText()); }

int RunCommandLine(std::span<const std::string> arguments, const EntryHooks& hooks) {
  // The option counts only when it stands alone; with a second argument it falls through to the
  // desktop run.
  if (arguments.size() == 1 && arguments[0] == kPrintNotices) {
    hooks.WriteOutput(PrintLegalNotices());
    return 0;
  }
  // The test for empty must come first, as it keeps the index 0 valid. The maintenance option is
  // recognised only in first place.
  if (arguments.empty() || arguments[0] != kMaintenance) return hooks.Run();

  const auto options = ParseMaintenanceOptions(arguments.subspan(1));
  if (!options) {
    hooks.WriteError(options.error().Message + "\n");
    return 2;
  }
  const auto report = hooks.RunMaintenanceImport(*options);
  if (!report) {
    hooks.WriteError(report.error().Message + "\n");
    return 1;
  }
  // A failed import gives 1 without a message on the error stream, because its reason is in the
  // report.
  return report->Success ? 0 : 1;
}

int Run() { return DesktopRun::RunDesktop(); }

int StartProgram(int argc, char** argv) {
  // These strings back the span passed on below, so they must live until RunCommandLine returns.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const EntryHooks hooks{
      .RunMaintenanceImport = [](const MaintenanceOptions& options) -> Logic::Expected<MaintenanceReport> {
        const auto report = TRY(MaintenanceImport::RunMaintenanceImport(options));
        return MaintenanceReport{.Success = report.Success};
      },
      .Run = Run,
      .WriteOutput = [](std::string_view bytes) { WriteStream(stdout, bytes); },
      .WriteError = [](std::string_view bytes) { WriteStream(stderr, bytes); },
  };
  return RunCommandLine(arguments, hooks);
}

}  // namespace Desktop::Library
