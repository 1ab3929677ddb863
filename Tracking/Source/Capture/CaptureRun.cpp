// CaptureRun: run identities, pickup order and how runs end.

#include "Tracking/Source/Capture/CaptureRun.hpp"

#include "Tracking/Source/Json/ErrorCodes.hpp"
#include "Logic/Source/TextChecks.hpp"
#include "Platform/Source/Uuid.hpp"

namespace Tracking::CaptureRun {

// Moves one capture run through its stages by rewriting a state record that the caller owns.
// Beginning a run clears the previous sequence number, failure and detail and sets Starting; these
// functions leave setting Ready to the caller, and the pickup check refuses everything until then.
// Failing or stopping drops the identity but leaves LastSequence, so the status copy still reports
// it until the next run begins.
CaptureRunIdentity BeginCaptureRun(CaptureRunState& state, std::string_view session_id) {
  state.Run = CaptureRunIdentity{Platform::Uuid::NewRandomUuidText(), std::string(session_id)};
  state.Stage = CaptureStage::Starting;
  state.LastSequence.reset();
  state.Failure.reset();
  state.Detail.reset();
  state.FailureFlag = false;
  return *state.Run;
}

Logic::Expected<bool> CheckPickupSequence(const CaptureRunState& state, uint64_t sequence) {
  if (state.Stage != CaptureStage::Ready)
    return Logic::Fail(ErrorCodes::kCaptureNotReady, "Capture has not acknowledged startup.");
  // No stored number counts as 0, so the first pickup must be 1. With 4 stored, 4 or less is
  // ignored, 5 is applied and 6 is a gap.
  const uint64_t last = state.LastSequence.value_or(0);
  if (sequence <= last) return false;
  if (sequence != last + 1)
    return Logic::Fail(ErrorCodes::kCaptureSequence, "Capture events are missing; totals may be incomplete.");
  return true;
}

void FailCaptureRun(CaptureRunState& state, Logic::CommandError error, bool flag) {
  state.Run.reset();
  state.Stage = CaptureStage::Failed;
  // Reads the message before the next line moves the error away.
  state.Detail = CleanCaptureDetail(error.Message);
  state.Failure = std::move(error);
  state.FailureFlag = flag;
}

void StopCaptureRun(CaptureRunState& state) {
  state.Run.reset();
  state.Stage = CaptureStage::Stopped;
  state.Failure.reset();
  state.FailureFlag = false;
  state.Detail = "Capture stopped.";
}

void SetCaptureRunDetail(CaptureRunState& state, std::string_view text) {
  state.Detail = CleanCaptureDetail(text);
}

CaptureRunStatusRecord CaptureRunStatus(const CaptureRunState& state) {
  return {state.LastSequence, state.Failure, state.Detail, state.FailureFlag, state.Stage};
}

std::string CleanCaptureDetail(std::string_view text) {
  std::string clean = Logic::TextChecks::ReplaceControlCharactersWithSpace(text);
  if (clean.size() <= kMaxDetailBytes) return clean;
  // Cut before the character that holds byte 512, so the text stays whole UTF-8.
  size_t cut = kMaxDetailBytes;
  while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
  // A three-byte character starting at byte 510 has byte 512 as its last, so the cut moves back to
  // 510.
  clean.resize(cut);
  return clean;
}

}  // namespace Tracking::CaptureRun
