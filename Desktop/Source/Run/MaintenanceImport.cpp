// MaintenanceImport: report file, import by kind, report writing.

#include "Desktop/Source/Run/MaintenanceImport.hpp"

#include "Desktop/Source/Run/ApplicationContext.hpp"
#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Platform/Source/Files.hpp"
#include "Tracking/Source/Storage/ImportError.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Legacy/LegacyPreferences.hpp"
#include "Tracking/Source/Legacy/LegacySessions.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <filesystem>

namespace Desktop::MaintenanceImport {
namespace {

namespace StoreFiles = Tracking::StoreFiles;

// Runs one legacy import and leaves a JSON account of it on disk. The report file is created
// first, the import then fills an ImportReport in memory, and that is turned into text pieces
// written in order, followed by a line break, a sync and the close. Import failures travel inside
// the report, while trouble with the report file itself is returned as an error.
std::string JsonString(std::string_view text) {
  std::string out;
  Tracking::Json::Writer writer(out);
  writer.String(text);
  return out;
}

// The value goes in as it is, so it must already be JSON text: strings pass through JsonString
// first, while numbers, true, false and null do not.
std::string Member(std::string_view key, std::string_view value) {
  return "  " + JsonString(key) + ": " + std::string(value);
}

std::string_view BoolText(bool value) { return value ? "true" : "false"; }

// Elements are indented by four blanks and the closing bracket by two, in line with the member. Of
// two warnings the first ends in a comma and the second does not, as 1 + 1 is not below 2.
std::string ArrayText(const std::vector<std::string>& elements) {
  if (elements.empty()) return "[]";
  std::string out = "[\n";
  for (size_t at = 0; at < elements.size(); ++at) {
    out += "    " + JsonString(elements[at]) + (at + 1 < elements.size() ? ",\n" : "\n");
  }
  return out + "  ]";
}

// Runs the import the options ask for and records its outcome.
void Import(const Library::MaintenanceOptions& options, ImportReport& report) {
  const std::filesystem::path source(options.ImportSource);
  const std::filesystem::path folder(options.DataDirectory);
  if (options.Kind == Library::ImportKind::Sessions) {
    const auto summary = Tracking::LegacySessions::ImportLegacySessions(
        source, StoreFiles::StoreDescriptor{folder, StoreFiles::kSessionStoreLimits});
    // Returning here leaves Success false and the counts at their fresh values, so a report with
    // an error claims no imported sessions.
    if (!summary) {
      report.Error = Tracking::ImportError::ImportErrorText(summary.error());
      return;
    }
    report.HistoryCount = summary->HistoryCount;
    report.HasActive = summary->HasActive;
    report.Warnings = summary->Warnings;
    report.Success = true;
    return;
  }
  const auto imported = Tracking::LegacyPreferences::ImportLegacyPreferences(
      source, StoreFiles::StoreDescriptor{folder, StoreFiles::kPreferencesStoreLimits});
  if (!imported) {
    report.Error = Tracking::ImportError::ImportErrorText(imported.error());
    return;
  }
  report.PreferencesImported = true;
  report.Success = true;
}

Logic::Unexpected<Logic::CommandError> ReportError(std::string_view message) {
  return Logic::Fail(ErrorCodes::kImportReport, message);
}

}  // namespace

ImportReport FreshImportReport() { return ImportReport{.ApplicationVersion = std::string(ApplicationContext::kVersion)}; }

// The separator leads each member after the first instead of trailing it, so the last member needs
// no special case. Joined in order, the pieces form one complete JSON object.
std::vector<std::string> ImportReportWrites(const ImportReport& report) {
  std::vector<std::string> pieces;
  pieces.push_back("{\n");
  pieces.push_back(Member("ApplicationVersion", JsonString(report.ApplicationVersion)));
  pieces.push_back(",\n" + Member("Success", BoolText(report.Success)));
  pieces.push_back(",\n" + Member("HistoryCount", std::to_string(report.HistoryCount)));
  pieces.push_back(",\n" + Member("HasActive", BoolText(report.HasActive)));
  pieces.push_back(",\n" + Member("PreferencesImported", BoolText(report.PreferencesImported)));
  pieces.push_back(",\n" + Member("Warnings", ArrayText(report.Warnings)));
  // The missing error is the bare word null, while an error text is always quoted, so a reader can
  // tell the two apart.
  pieces.push_back(",\n" + Member("Error", report.Error ? JsonString(*report.Error) : "null"));
  pieces.push_back("\n}");
  return pieces;
}

Logic::Expected<ImportReport> RunMaintenanceImport(const Library::MaintenanceOptions& options) {
  // Creating the file before the import means that an unusable report path stops the run while the
  // data folder is still untouched.
  auto file = Platform::Files::CreateNewForWriting(std::filesystem::path(options.ReportPath));
  if (!file) {
    return ReportError(
        "Could not create the new import report. Choose an unused file in an existing writable "
        "directory.");
  }
  ImportReport report = FreshImportReport();
  // The result is not tested here because a failed import must still be written out.
  Import(options, report);
  for (const std::string& piece : ImportReportWrites(report)) {
    if (!Platform::Files::WriteAll(*file, piece)) return ReportError("Could not write the import report.");
  }
  // The order matters: the sync has to follow the last byte, and the close result counts too, so
  // success is returned only after all three steps have worked.
  if (!Platform::Files::WriteAll(*file, "\n") || !Platform::Files::SyncFile(*file) || file->Close() != 0) {
    return ReportError("Could not finish the import report.");
  }
  return report;
}

}  // namespace Desktop::MaintenanceImport
