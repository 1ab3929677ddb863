#pragma once
// ThreadChecker: states in a type that some state belongs to one thread, in
// the shape of Chromium's SEQUENCE_CHECKER. The member is bound to the thread
// that makes it (or, after a detach, to the next thread that checks it); each
// check on another thread stops the process with the place of the check. The
// checks are compiled in debug and sanitizer builds (DRAVEL_THREAD_CHECKS;
// assertions alone cannot say so, they stay on in every build); elsewhere the
// member takes no room and a check is nothing. Thread: any.
//
//   class WindowTable {
//    public:
//     void Add(Row row) { DRAVEL_CHECK_THREAD(thread_); rows_.push_back(std::move(row)); }
//    private:
//     std::vector<Row> rows_;    // Main thread.
//     DRAVEL_THREAD_CHECKER(thread_);
//   };

#include <atomic>
#include <source_location>
#include <thread>

namespace Platform::ThreadChecker {

// The checker proper; always built, so its own tests run in every build.
class ThreadChecker {
 public:
  ThreadChecker() : bound_(std::this_thread::get_id()) {}
  // Copies and moves bind to the thread that makes them: the new object is
  // that thread's (detach it to hand it on).
  ThreadChecker(const ThreadChecker&) : ThreadChecker() {}
  ThreadChecker& operator=(const ThreadChecker&) { return *this; }

  // True on the bound thread. A detached checker binds to its caller.
  bool CalledOnValidThread() const;
  // Unbinds: for state made on one thread and then handed, before its first
  // use, to the thread that owns it.
  void Detach() { bound_.store(std::thread::id()); }

 private:
  mutable std::atomic<std::thread::id> bound_;
};

// The stand-in where the checks are not compiled.
class NoThreadChecker {
 public:
  bool CalledOnValidThread() const { return true; }
  void Detach() {}
};

// Stops the process with "State of one thread used on another thread" and
// the place of the check.
[[noreturn]] void ReportWrongThread(std::source_location where);

inline void Check(const ThreadChecker& checker, std::source_location where) {
  if (!checker.CalledOnValidThread()) ReportWrongThread(where);
}
inline void Check(const NoThreadChecker&, std::source_location) {}

#if defined(DRAVEL_THREAD_CHECKS)
using CompiledThreadChecker = ThreadChecker;
#else
using CompiledThreadChecker = NoThreadChecker;
#endif

}  // namespace Platform::ThreadChecker

// A member that binds its object to one thread.
#define DRAVEL_THREAD_CHECKER(name) \
  [[no_unique_address]] ::Platform::ThreadChecker::CompiledThreadChecker name
// Stops the process when called on another thread than the member's.
#define DRAVEL_CHECK_THREAD(name) ::Platform::ThreadChecker::Check((name), std::source_location::current())
// The member binds again at its next check.
#define DRAVEL_DETACH_FROM_THREAD(name) (name).Detach()
