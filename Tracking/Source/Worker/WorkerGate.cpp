// WorkerGate: admission, revocation, retirement and the closing flag.

#include "Tracking/Source/Worker/WorkerGate.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"

#include <limits>
#include <utility>

namespace Tracking::WorkerGate {

// Used by the handle's early refusals and by the worker's own, so a request gets the same code and
// sentence wherever the close catches it.
Logic::CommandError MakeApplicationClosingError() {
  return Logic::NewCommandError(ErrorCodes::kApplicationClosing, "Application is closing. Try again if the final save fails.");
}

void RetireAdmittedRun(GateRecord& record) {
  record.Invalidated = true;
  // Raised even when no run is admitted, which is what cancels a startup still waiting in the
  // queue. Wrapping round to 0 could make an old request match again, hence the stop at the
  // maximum.
  if (record.Generation != std::numeric_limits<uint64_t>::max()) ++record.Generation;
  if (record.AdmittedRun) {
    record.RetiredRun = std::move(record.AdmittedRun);
    // A moved-from optional still holds a value, so without the reset an emptied id would stay
    // admitted.
    record.AdmittedRun.reset();
  }
}

bool WorkerGate::IsCaptureRunAdmitted(std::string_view run_id) {
  std::lock_guard lock(mutex_);
  return record_.AdmittedRun && *record_.AdmittedRun == run_id;
}

void WorkerGate::RevokeCaptureRun(std::string_view run_id, Logic::CommandError reason, bool permanent) {
  std::lock_guard lock(mutex_);
  // A late revocation of an earlier run must not end the run that has since replaced it.
  if (!record_.AdmittedRun || *record_.AdmittedRun != run_id) return;
  record_.Revocation = CaptureRevocation{std::string(run_id), std::move(reason), permanent};
  record_.AdmittedRun.reset();
}

void WorkerGate::BeginApplicationClose() {
  std::lock_guard lock(mutex_);
  // Flag and retirement share one hold, so no thread can see the close begun with the run still
  // admitted.
  record_.Closing = true;
  RetireAdmittedRun(record_);
}

void WorkerGate::CancelApplicationClose() {
  std::lock_guard lock(mutex_);
  record_.Closing = false;
}

bool WorkerGate::IsClosing() {
  std::lock_guard lock(mutex_);
  return record_.Closing;
}

std::optional<CaptureRevocation> WorkerGate::TakeRevocation() {
  std::lock_guard lock(mutex_);
  // Reading also clears, so each revocation is handed out once.
  return std::exchange(record_.Revocation, std::nullopt);
}

std::optional<std::string> WorkerGate::TakeRetiredRun() {
  std::lock_guard lock(mutex_);
  return std::exchange(record_.RetiredRun, std::nullopt);
}

bool WorkerGate::TakeInvalidated() {
  std::lock_guard lock(mutex_);
  return std::exchange(record_.Invalidated, false);
}

void WorkerGate::Retire() {
  std::lock_guard lock(mutex_);
  RetireAdmittedRun(record_);
}

}  // namespace Tracking::WorkerGate
