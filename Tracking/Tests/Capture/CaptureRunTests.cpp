// The capture run record: identities, pickup order, detail text.

#include "Tracking/Source/Capture/CaptureRun.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace Tracking::CaptureRun {
namespace {

// Beginning a run leaves it in the Starting stage, where pickups are refused, so the stage is
// moved to Ready by hand. LastSequence is still unset, which makes 1 the first pickup the run
// accepts.
CaptureRunState ReadyRun() {
  CaptureRunState state;
  BeginCaptureRun(state, "session");
  state.Stage = CaptureStage::Ready;
  return state;
}

// Applies each pickup as the tracking engine would; returns what it applied.
std::vector<uint64_t> Apply(CaptureRunState& state, std::vector<uint64_t> sequences,
                            std::optional<Logic::CommandError>* failure) {
  // Holds only the sequences that were really applied, so a skipped duplicate shows up as a
  // missing element.
  std::vector<uint64_t> applied;
  for (uint64_t sequence : sequences) {
    auto verdict = CheckPickupSequence(state, sequence);
    // An error ends the run of pickups: nothing after a gap may be applied.
    if (!verdict) {
      *failure = verdict.error();
      break;
    }
    // A verdict of false is no error; the pickup was already counted and is passed over.
    if (!*verdict) continue;
    applied.push_back(sequence);
    state.LastSequence = sequence;
  }
  return applied;
}

TEST(CaptureRunTest, PickupOrderTable) {
  const auto gap = Logic::NewCommandError("CaptureSequence", "Capture events are missing; totals may be incomplete.");
  struct Case {
    std::vector<uint64_t> Sequences;
    std::vector<uint64_t> Applied;
    std::optional<Logic::CommandError> Failure;
  };
  // In {1, 2, 2, 3} the second 2 is skipped and 3 still follows. In {1, 3} the 3 arrives where 2
  // was due, so only 1 is applied. A leading 0 counts as already passed, and a first pickup of 2
  // is a gap because counting starts at 1.
  const std::vector<Case> cases = {
      {{1, 2, 2, 3}, {1, 2, 3}, std::nullopt},
      {{1, 3}, {1}, gap},
      {{0, 1}, {1}, std::nullopt},
      {{2}, {}, gap},
  };
  for (const auto& row : cases) {
    CaptureRunState state = ReadyRun();
    std::optional<Logic::CommandError> failure;
    EXPECT_EQ(Apply(state, row.Sequences, &failure), row.Applied);
    EXPECT_EQ(failure, row.Failure);
  }
}

TEST(CaptureRunTest, APickupBeforeReadyIsRefused) {
  CaptureRunState state;
  BeginCaptureRun(state, "session");
  auto verdict = CheckPickupSequence(state, 1);
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error(), Logic::NewCommandError("CaptureNotReady", "Capture has not acknowledged startup."));
  // A state in which no run was ever begun refuses pickups too.
  EXPECT_FALSE(CheckPickupSequence(CaptureRunState{}, 1));
}

TEST(CaptureRunTest, TwoRunsGetDifferentLowerCaseVersion4Identities) {
  CaptureRunState state = ReadyRun();
  // Set so that the check at the end can see a new run clearing it; otherwise the next run's first
  // pickup would be measured against 5.
  state.LastSequence = 5;
  // Copied now, because beginning the second run replaces the identity in the state.
  const std::string first = state.Run->RunId;
  const CaptureRunIdentity second = BeginCaptureRun(state, "other");
  // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant.
  // Upper-case digits do not match.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(first, v4)) << first;
  EXPECT_TRUE(std::regex_match(second.RunId, v4)) << second.RunId;
  EXPECT_NE(first, second.RunId);
  EXPECT_EQ(second.SessionId, "other");
  EXPECT_EQ(state.Stage, CaptureStage::Starting);
  EXPECT_FALSE(state.LastSequence);
}

TEST(CaptureRunTest, FailAndStopEndTheRun) {
  CaptureRunState state = ReadyRun();
  // The newline separates two texts: the stored error keeps it, while the detail shown in the
  // status has it turned into a space.
  FailCaptureRun(state, Logic::NewCommandError("CaptureAdapter", "Select a network\nadapter."), true);
  EXPECT_FALSE(state.Run);
  EXPECT_EQ(CaptureRunStatus(state),
            (CaptureRunStatusRecord{std::nullopt, Logic::NewCommandError("CaptureAdapter", "Select a network\nadapter."),
                                    "Select a network adapter.", true, CaptureStage::Failed}));
  // Stopping after a failure also clears the error and the permanent flag, so the status no longer
  // reports the old failure.
  StopCaptureRun(state);
  EXPECT_EQ(CaptureRunStatus(state),
            (CaptureRunStatusRecord{std::nullopt, std::nullopt, "Capture stopped.", false, CaptureStage::Stopped}));
}

TEST(CaptureRunTest, DetailTextIsCleanedAndCut) {
  // The input has 300 + 1 + 299 = 600 bytes and the limit is 512, which leaves 300 + 1 + 211.
  EXPECT_EQ(CleanCaptureDetail(std::string(300, 'a') + "\n" + std::string(299, 'b')),
            std::string(300, 'a') + " " + std::string(211, 'b'));
  const std::string split = std::string(511, 'a') + "\xc3\xa9";  // 513 bytes, the cut falls inside "é"
  // The character that straddles the limit is dropped whole, giving 511 bytes; keeping its first
  // byte would leave invalid UTF-8.
  EXPECT_EQ(CleanCaptureDetail(split), std::string(511, 'a'));
  // The control character U+0085 takes two bytes in UTF-8 but becomes a single space, and 0x7f
  // becomes one as well.
  EXPECT_EQ(CleanCaptureDetail("a\xc2\x85z\x7f"), "a z ");
  CaptureRunState state;
  SetCaptureRunDetail(state, "x\ty");
  EXPECT_EQ(state.Detail, "x y");
}

}  // namespace
}  // namespace Tracking::CaptureRun
