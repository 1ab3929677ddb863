#pragma once
// MaintenanceImport: the offline run of "Dravel --maintenance": imports one
// legacy sessions or preferences export into the data folder named on the
// command line and records the outcome in a new JSON file, the import
// report, which a calling script reads. Opens no window and starts no other
// thread. Thread: main.
//
//   {
//     "ApplicationVersion": "0.3.10",
//     "Success": true,
//     "HistoryCount": 2,
//     "HasActive": true,
//     "PreferencesImported": false,
//     "Warnings": [
//       "s-2: incomplete reconstructed valuation; original totals retained in LegacyEvidence"
//     ],
//     "Error": null
//   }

#include "Desktop/Source/Run/Library.hpp"
#include "Logic/Source/Expected.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Desktop::MaintenanceImport {

// The import report, members in the order they are written.
struct ImportReport {
  std::string ApplicationVersion;
  bool Success = false;
  uint64_t HistoryCount = 0;        // Sessions import: saved sessions taken over.
  bool HasActive = false;           // Sessions import: an unfinished session taken over.
  bool PreferencesImported = false; // Preferences import: the file was written.
  std::vector<std::string> Warnings;  // Sessions import: the conversion's warnings.
  std::optional<std::string> Error;   // The import error's text; none on success.

  friend bool operator==(const ImportReport&, const ImportReport&) = default;
};

// This program's version and a report that says nothing was imported.
ImportReport FreshImportReport();

// The report's text as the separate writes that put it in the file: the
// opening brace, then each member (two-blank indentation, arrays one element
// a line, strings JSON-escaped), then the closing brace. The final line
// break is not among them; it is written after the last one.
std::vector<std::string> ImportReportWrites(const ImportReport& report);

// Creates the report file (it must not exist: nothing is imported then),
// runs the import of `options.Kind` into `options.DataDirectory`, then
// writes the report unbuffered, flushes it to the disk and closes it. An
// import failure is no error here: it is in the report (Success false).
// Errors, all Code "ImportReport": the file could not be created, written,
// or finished; a report that failed while being written is left as it is.
[[nodiscard]] Logic::Expected<ImportReport> RunMaintenanceImport(
    const Library::MaintenanceOptions& options);

}  // namespace Desktop::MaintenanceImport
