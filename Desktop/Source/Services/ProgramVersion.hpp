#pragma once
// The program's version, as the build names it (DRAVEL_VERSION, from the
// project's version), for the start-up line, the import report and the
// diagnostics report. A compile-time constant; any thread.

#include <string_view>

namespace Desktop::ProgramVersion {

#ifndef DRAVEL_VERSION
#error "DRAVEL_VERSION names the program's version (set by Desktop/CMakeLists.txt)."
#endif
inline constexpr std::string_view kProgramVersion = DRAVEL_VERSION;

}  // namespace Desktop::ProgramVersion
