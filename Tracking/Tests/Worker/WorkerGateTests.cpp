// WorkerGateTests: admission, revocation, retirement and closing on the gate record.

#include "Tracking/Source/Worker/WorkerGate.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace Tracking::WorkerGate {
namespace {

// Exercises the gate that decides which capture run is admitted. A run is written under the gate's
// lock; revocation then leaves a record with its error, while retirement and closing move the run
// aside, mark the gate invalidated and raise the generation. Revocations and the invalidation mark
// are taken once: a second take finds nothing.
constexpr std::string_view kRun = "0f8fad5b-d9cb-469f-a165-70867728950e";

void Admit(WorkerGate& gate, std::string_view run) {
  gate.WithLock([&](GateRecord& record) { record.AdmittedRun = std::string(run); });
}

// The same id in upper case is refused, so a run id must be passed on byte for byte.
TEST(WorkerGateTests, AdmissionComparesExactBytes) {
  WorkerGate gate;
  EXPECT_FALSE(gate.IsCaptureRunAdmitted(kRun));
  Admit(gate, kRun);
  EXPECT_TRUE(gate.IsCaptureRunAdmitted(kRun));
  EXPECT_FALSE(gate.IsCaptureRunAdmitted("0F8FAD5B-D9CB-469F-A165-70867728950E"));
}

// A mismatched id stores no revocation either, so nothing about the other run is left to take.
TEST(WorkerGateTests, RevokingAnotherRunChangesNothing) {
  WorkerGate gate;
  Admit(gate, kRun);
  gate.RevokeCaptureRun("other", {"CaptureFailed", "x"}, false);
  EXPECT_TRUE(gate.IsCaptureRunAdmitted(kRun));
  EXPECT_FALSE(gate.TakeRevocation());
}

TEST(WorkerGateTests, RevocationIsTakenOnce) {
  WorkerGate gate;
  Admit(gate, kRun);
  gate.RevokeCaptureRun(kRun, {"CaptureFailed", "gone"}, true);
  EXPECT_FALSE(gate.IsCaptureRunAdmitted(kRun));
  EXPECT_EQ(gate.TakeRevocation(), (CaptureRevocation{std::string(kRun), {"CaptureFailed", "gone"}, true}));
  EXPECT_FALSE(gate.TakeRevocation());
}

TEST(WorkerGateTests, RetirementMovesTheRunAndRaisesTheGeneration) {
  WorkerGate gate;
  Admit(gate, kRun);
  gate.Retire();
  EXPECT_FALSE(gate.IsCaptureRunAdmitted(kRun));
  EXPECT_EQ(gate.TakeRetiredRun(), std::string(kRun));
  EXPECT_TRUE(gate.TakeInvalidated());
  EXPECT_FALSE(gate.TakeInvalidated());
  EXPECT_EQ(gate.WithLock([](GateRecord& record) { return record.Generation; }), 1u);
}

// Stays at the maximum instead of wrapping to 0, where old generations could match again; with no
// admitted run, nothing is retired.
TEST(WorkerGateTests, GenerationSaturates) {
  GateRecord record;
  record.Generation = std::numeric_limits<uint64_t>::max();
  RetireAdmittedRun(record);
  EXPECT_EQ(record.Generation, std::numeric_limits<uint64_t>::max());
  EXPECT_FALSE(record.RetiredRun);
}

// Cancelling lifts only the closing state: the run stays retired and is not admitted again.
TEST(WorkerGateTests, CancelledCloseKeepsInvalidationAndGeneration) {
  WorkerGate gate;
  Admit(gate, kRun);
  gate.BeginApplicationClose();
  EXPECT_TRUE(gate.IsClosing());
  gate.CancelApplicationClose();
  EXPECT_FALSE(gate.IsClosing());
  gate.WithLock([](GateRecord& record) {
    EXPECT_TRUE(record.Invalidated);
    EXPECT_EQ(record.Generation, 1u);
    EXPECT_EQ(record.RetiredRun, std::string(kRun));
  });
}

TEST(WorkerGateTests, ClosingError) {
  EXPECT_EQ(MakeApplicationClosingError(),
            (Logic::CommandError{"ApplicationClosing", "Application is closing. Try again if the final save fails."}));
}

}  // namespace
}  // namespace Tracking::WorkerGate
