// ThreadChecker: the binding and the report.

#include "Platform/Source/ThreadChecker.hpp"

#include <cstdio>
#include <cstdlib>

namespace Platform::ThreadChecker {

// Answers whether the caller runs on the thread a checker is bound to, and ends the process with a
// message when a check fails.
bool ThreadChecker::CalledOnValidThread() const {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id expected;  // Unbound.
  if (bound_.compare_exchange_strong(expected, self)) return true;
  // The failed exchange has left the bound id in expected.
  return expected == self;
}

void ReportWrongThread(std::source_location where) {
  std::fprintf(stderr, "State of one thread used on another thread, in %s at %s:%u.\n", where.function_name(),
               where.file_name(), static_cast<unsigned>(where.line()));
  std::fflush(stderr);
  std::abort();
}

}  // namespace Platform::ThreadChecker
