#pragma once
// The data folder of the run, registered with the shared services by setup so
// that commands such as the diagnostics can reach it. Plain value; any thread.

#include <filesystem>

namespace Desktop::Setup {

// The data folder as the diagnostics report shows it.
struct DataDirectoryState {
  std::filesystem::path Path;
};

}  // namespace Desktop::Setup
