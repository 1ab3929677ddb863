#pragma once
// ProcessId: this process's id, for the few values that vary by process.
// Any thread.

#include <cstdint>

namespace Platform::ProcessId {

std::uint32_t CurrentProcessId();

}  // namespace Platform::ProcessId
