#pragma once
// The program's version, as the start-up line, the import report and the
// diagnostics report show it. A compile-time constant; any thread.

#include <string_view>

namespace Desktop::ProgramVersion {

inline constexpr std::string_view kProgramVersion = "0.3.10";

}  // namespace Desktop::ProgramVersion
