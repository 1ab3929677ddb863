// CheckLayers: fails when an `#include "…"` of the tree reaches a folder above
// its own (the order is in LayerCheck.hpp). ctest runs it over the source tree.
//
//   CheckLayers <root folder>
//
// Exits 0 when every include keeps the order; 1 with one line per finding on
// standard error ("file:line: what and why"); 2 when the tree cannot be read.

#include "Platform/Source/Heap.hpp"
#include "Tools/Source/LayerCheck.hpp"

#include <iostream>

int main(int argc, char** argv) {
  Platform::Heap::TuneHeap();  // Before any thread: see Heap.hpp.
  namespace Check = Tools::LayerCheck;
  if (argc != 2) {
    std::cerr << "Usage: CheckLayers <root folder>\n";
    return 2;
  }
  const auto report = Check::CheckTree(argv[1]);
  if (!report) {
    std::cerr << "CheckLayers: " << report.error() << '\n';
    return 2;
  }
  for (const Check::Finding& finding : report->Findings)
    std::cerr << Check::FormatFinding(finding) << '\n';
  if (!report->Findings.empty()) {
    std::cerr << "CheckLayers: " << report->Findings.size() << " findings in "
              << report->FilesChecked << " files.\n";
    return 1;
  }
  std::cout << "CheckLayers: the includes of " << report->FilesChecked
            << " files keep the layer order.\n";
  return 0;
}
