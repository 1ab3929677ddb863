#pragma once
// WorkerGate: the one decision point about capture runs that is valid the
// instant it is made: which run is admitted, a revocation waiting for the
// tracking worker, the retired run, the capture-operation generation and the
// closing flag. Shared by every TrackingWorker handle and the worker thread.
// Thread: any; one mutex guards the record, held only for short,
// non-blocking work (a queue attempt never waits).

#include "Logic/Source/CommandError.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Tracking::WorkerGate {

// A revoked run waiting for the worker; Permanent ends it without recovery.
struct CaptureRevocation {
  std::string RunId;
  Logic::CommandError Reason;
  bool Permanent = false;
  friend bool operator==(const CaptureRevocation&, const CaptureRevocation&) = default;
};

struct GateRecord {
  std::optional<std::string> AdmittedRun;
  std::optional<CaptureRevocation> Revocation;  // A newer one replaces an unapplied older one.
  std::optional<std::string> RetiredRun;
  uint64_t Generation = 0;  // Saturates; the maximum means exhausted.
  bool Closing = false;
  bool Invalidated = false;
};

// "ApplicationClosing" "Application is closing. Try again if the final save fails."
Logic::CommandError MakeApplicationClosingError();

// With the lock held by the caller: Invalidated := true, Generation + 1
// (saturating), the admitted run (if any) moves to RetiredRun.
void RetireAdmittedRun(GateRecord& record);

class WorkerGate {
 public:
  WorkerGate() = default;
  WorkerGate(const WorkerGate&) = delete;
  WorkerGate& operator=(const WorkerGate&) = delete;

  // Runs `work(record)` under the lock and returns its result. `work` must not
  // block: at most a non-waiting queue attempt.
  template <class Work>
  decltype(auto) WithLock(Work&& work) {
    std::lock_guard lock(mutex_);
    return work(record_);
  }

  // Byte-wise comparison with the admitted run.
  bool IsCaptureRunAdmitted(std::string_view run_id);
  // When `run_id` is admitted: records the revocation and clears the
  // admission; otherwise nothing (the reason is dropped).
  void RevokeCaptureRun(std::string_view run_id, Logic::CommandError reason, bool permanent);
  // Closing := true, then the admitted run is retired.
  void BeginApplicationClose();
  // Closing := false; Invalidated, Generation and the runs stay.
  void CancelApplicationClose();
  bool IsClosing();

  // The worker's looks at the start of a turn, each its own hold of the lock.
  std::optional<CaptureRevocation> TakeRevocation();
  std::optional<std::string> TakeRetiredRun();
  bool TakeInvalidated();
  // Retires the admitted run (the worker's own retirements).
  void Retire();

 private:
  std::mutex mutex_;
  GateRecord record_;  // Guarded by mutex_.
};

}  // namespace Tracking::WorkerGate
