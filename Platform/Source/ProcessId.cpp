// ProcessId: getpid.

#include "Platform/Source/ProcessId.hpp"

#include <unistd.h>

namespace Platform::ProcessId {

// Asks the system on each call, so a forked child gets its own id.
std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace Platform::ProcessId
