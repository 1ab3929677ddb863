#pragma once
// LoopRig: one tracking worker loop over a fixture state, driven turn by turn
// with a clock the test moves, a recording publisher and a recording capture
// start hook; the state's stores live in a temporary data folder. Test code
// only; everything runs on the test thread.

#include "Tracking/Source/Worker/WorkerLoop.hpp"

#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/ConsumablePrices.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"
#include "Tracking/Tests/Engine/StateFixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Tracking::WorkerLoop::Testing {

namespace M = WorkerMessages;
namespace R = Requests;

inline constexpr uint64_t kStartTime = 100'000;

class LoopRig {
 public:
  // The fixture catalogue's spot "quarry" lists the trash items 11 and 14 and,
  // here, the valuable item 12; the session has it selected, so a recovery
  // can match trash loot.
  explicit LoopRig(bool with_adapter = true, bool with_hook = true) {
    State::TrackingState state = StateFixtures::FixtureState(folder_.Path());
    state.Catalogue.Spots[0].ItemKeys.push_back("12:0");  // An expected item that is not trash.
    state.Session.Metadata.SpotId = "quarry";
    if (with_adapter) state.Preferences.CaptureAdapter = "eth0";
    WorkerSetup setup;
    setup.Publisher = publisher_;
    setup.Clock = clock_;
    if (with_hook) setup.StartCaptureHook = [this](CaptureRun::CaptureStartRequest request) { starts_.push_back(request); };
    setup.DeliverCompanionPickup = [this](PageRecords::CompanionPickupRecord pickup) {
      pickups_.push_back(std::move(pickup));
    };
    loop_.emplace(std::move(setup), gate_, std::move(state));
  }

  uint64_t Now() const { return loop_->Now(); }
  std::chrono::milliseconds WaitNow() const { return loop_->NextWait(); }
  State::TrackingState& State() { return loop_->TrackingState(); }
  WorkerGate::WorkerGate& Gate() { return *gate_; }
  Publisher::RecordingPublishTarget& Published() { return *publisher_; }
  std::vector<CaptureRun::CaptureStartRequest>& Starts() { return starts_; }
  std::vector<PageRecords::CompanionPickupRecord>& CompanionPickups() { return pickups_; }
  const std::filesystem::path& DataFolder() const { return folder_.Path(); }

  // Moves the clock to `at` ms after the loop's origin and runs an idle turn.
  void IdleAt(uint64_t at) {
    SetClock(at);
    loop_->RunTurn(Now(), std::nullopt, false);
  }
  void Run(M::WorkerMessage message) { loop_->RunTurn(Now(), std::move(message), false); }
  // One turn with the message `build` makes from a fresh reply sender; the reply.
  template <class Reply, class Build>
  Reply Ask(Build build) {
    auto [reply_to, reply] = Platform::Channels::MakeOneShot<Reply>();
    Run(build(std::move(reply_to)));
    std::optional<Reply> answer = reply.TryReceive();
    EXPECT_TRUE(answer.has_value()) << "the turn sent no reply";
    return answer ? std::move(*answer) : Reply{};
  }
  Logic::Expected<M::TrackingSnapshot> Command(R::CommandRequest request) {
    return Ask<Logic::Expected<M::TrackingSnapshot>>(
        [&](auto reply_to) { return M::FrontEndCommand{std::move(request), std::move(reply_to)}; });
  }
  Logic::Expected<CaptureRun::CaptureRunIdentity> RequestRun() {
    const uint64_t generation = gate_->WithLock([](WorkerGate::GateRecord& gate) { return gate.Generation; });
    return Ask<Logic::Expected<CaptureRun::CaptureRunIdentity>>(
        [&](auto reply_to) { return M::CaptureRunRequest{generation, true, std::move(reply_to)}; });
  }
  std::string OpenRun() {
    auto run = RequestRun();
    EXPECT_TRUE(run) << run.error().Message;
    return run ? run->RunId : std::string();
  }
  M::CaptureAcknowledgement Deliver(const std::string& run, CaptureProtocol::CaptureEvent event) {
    return Ask<M::CaptureAcknowledgement>([&](auto reply_to) {
      return M::CaptureEventDelivery{CaptureProtocol::CaptureEnvelope{4, run, std::move(event)}, std::move(reply_to)};
    });
  }
  M::CaptureAcknowledgement Pickup(const std::string& run, uint64_t sequence,
                                   std::vector<CaptureProtocol::PickupEntry> entries,
                                   CaptureProtocol::PickupBoundary boundary =
                                       CaptureProtocol::PickupBoundary::VerifiedInstance) {
    return Deliver(run, CaptureProtocol::PickupEvent{std::to_string(sequence), boundary, std::move(entries)});
  }
  M::CaptureAcknowledgement Health(const std::string& run, std::string closed, std::string replaced) {
    return Deliver(run, CaptureProtocol::HealthEvent{1, std::move(closed), std::move(replaced), std::nullopt});
  }

  // Start at kStartTime, a run opened and ready; returns the run id.
  std::string Hunting() {
    SetClock(kStartTime);
    EXPECT_TRUE(Command(R::Start{}));
    const std::string run = OpenRun();
    EXPECT_TRUE(Deliver(run, CaptureProtocol::ReadyEvent{}));
    return run;
  }

  // Moves the loop's clock to `at` ms after the steady clock's epoch.
  void SetClock(uint64_t at) { clock_->SetNow(Platform::Runtime::SteadyTime(std::chrono::milliseconds(at))); }
  uint64_t ClockMs() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_->Now().time_since_epoch()).count());
  }

 private:
  std::shared_ptr<Platform::Runtime::FakeClock> clock_ =
      std::make_shared<Platform::Runtime::FakeClock>(Platform::Runtime::SteadyTime());
  Platform::TestFolder::TestFolder folder_;
  std::shared_ptr<Publisher::RecordingPublishTarget> publisher_ = std::make_shared<Publisher::RecordingPublishTarget>();
  std::shared_ptr<WorkerGate::WorkerGate> gate_ = std::make_shared<WorkerGate::WorkerGate>();
  std::vector<CaptureRun::CaptureStartRequest> starts_;
  std::vector<PageRecords::CompanionPickupRecord> pickups_;
  std::optional<TrackingWorkerLoop> loop_;
};

// A recovery whose restarted run is ready: returns that run. The heartbeat
// of the first run is lost 6,001 ms after the start, the restart follows a
// second later.
inline std::string RecoveringRun(LoopRig& rig) {
  rig.Hunting();
  rig.IdleAt(kStartTime + 6'001);
  rig.IdleAt(kStartTime + 7'001);
  EXPECT_FALSE(rig.Starts().empty());
  if (rig.Starts().empty()) return {};
  const std::string run = rig.Starts().back().RunId;
  EXPECT_TRUE(rig.Deliver(run, CaptureProtocol::ReadyEvent{}));
  EXPECT_TRUE(rig.State().Recovery);
  return run;
}

// The session a refused capture event leaves behind: the session before it,
// paused at `now`, marked incomplete and dirty by the run's failure path. The
// graph is the one the publish after the refusal may have extended.
inline Session::ActiveSession FailedFrom(Session::ActiveSession before, uint64_t now,
                                         const Session::ActiveSession& after) {
  EXPECT_TRUE(Logic::SessionLedger::PauseSessionClock(before.Ledger, now));
  before.Metadata.CaptureDiagnostics["Incomplete"] = "1";
  before.Metadata.SilverPerHourGraph = after.Metadata.SilverPerHourGraph;
  before.Dirty = true;
  return before;
}

// A grinding spot for the fixture catalogue.
inline PageRecords::SpotEntry GrindingSpot(std::string id, std::string name, std::vector<std::string> item_keys) {
  PageRecords::SpotEntry spot;
  spot.Id = std::move(id);
  spot.Name = std::move(name);
  spot.Activity = "grinding";
  spot.ItemKeys = std::move(item_keys);
  return spot;
}

// Writes a region's caches into `cache_folder`: a market snapshot of the
// items 1 to 100, each named "<region> item <id>" and trash when listed in
// `trash`, and a consumable cache quoting item 9001 at `buff_price`.
inline void WriteRegionalCaches(const std::filesystem::path& cache_folder, const std::string& region,
                                const std::set<uint32_t>& trash, uint64_t buff_price) {
  PriceRecords::MarketCandidate snapshot = PriceFixtures::MakeSnapshot(region);
  for (auto& [key, item] : snapshot.Items) {
    item.Name = region + " item " + std::to_string(item.ItemId);
    item.Trash = trash.contains(item.ItemId);
  }
  ASSERT_TRUE(MarketData::SaveRegionalCache(cache_folder, snapshot));
  const PriceRecords::BuffCandidate quotes{1, region, {{9001, PriceFixtures::MakeQuote(9001, region, buff_price)}}};
  ASSERT_TRUE(ConsumablePrices::SaveConsumableCache(cache_folder, quotes));
}

}  // namespace Tracking::WorkerLoop::Testing
