// TrackingEndToEndTests: the tracking worker driven through the real capture
// link and the stand-in Capture.exe: Start, a scripted hunt, Pause and Save;
// then the engine restarted on the same data folder. Start and Pause go
// through the capture network owner's coupled requests.

#include "Desktop/Source/Capture/CaptureNetwork.hpp"
#include "Desktop/Source/Commands/CoupledRequests.hpp"
#include "Desktop/Source/Capture/TrackerLink.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/LootValues.hpp"
#include "Platform/Source/ChildProcess.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Worker/Worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>

namespace Desktop {
namespace {

namespace R = Tracking::Requests;
using Logic::SessionLedger::TrackingPhase;
using Tracking::SnapshotRecords::TrackingSnapshot;

// The hunt: which items the scenario picks up, from the built-in world.
struct Hunt {
  uint32_t Trash = 0;     // A trash item of a grinding spot.
  uint32_t Valuable = 0;  // An item that is not trash.
  std::vector<std::string> Lines;                // The scenario file.
  std::map<uint32_t, uint64_t> Loot;             // What the hunt adds up to.
  uint64_t TrashEvents = 0;                      // Pickups holding trash: defeated monsters.
};

Hunt MakeHunt(const Tracking::Catalogue::ReferenceCatalogue& catalogue) {
  Hunt hunt;
  for (const auto& [id, row] : catalogue.MarketRows) {
    if (Tracking::Catalogue::IsTrashItem(catalogue, id)) {
      if (hunt.Trash == 0) hunt.Trash = id;
    } else if (hunt.Valuable == 0) {
      hunt.Valuable = id;
    }
  }
  for (const auto& [id, tooltip] : catalogue.Tooltips)
    if (hunt.Trash == 0 && Tracking::Catalogue::IsTrashItem(catalogue, id)) hunt.Trash = id;
  auto pickup = [&hunt](std::vector<std::pair<uint32_t, uint64_t>> entries) {
    std::string line = R"({"Action":"Pickup","Entries":[)";
    bool trash = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto [id, quantity] = entries[i];
      line += (i ? "," : "") + std::string(R"({"ItemId":)") + std::to_string(id) + R"(,"Quantity":")" +
              std::to_string(quantity) + "\"}";
      hunt.Loot[id] += quantity;
      trash = trash || id == hunt.Trash;
    }
    hunt.Lines.push_back(line + "]}");
    hunt.TrashEvents += trash ? 1 : 0;
  };
  for (int round = 0; round < 5; ++round) pickup({{hunt.Trash, 3}, {hunt.Valuable, 1}});
  pickup({{hunt.Valuable, 2}});
  pickup({{hunt.Trash, 7}});
  return hunt;
}

// The totals the hunt's loot is worth at the built-in prices without tax options.
std::pair<std::string, std::string> ExpectedTotals(const Tracking::Catalogue::ReferenceCatalogue& catalogue,
                                                   const std::map<uint32_t, uint64_t>& loot) {
  Logic::ValuationSnapshots::ValuationSnapshot valuation;
  valuation.TaxSettings = Logic::ValuationSnapshots::TaxSettings{};
  std::vector<Logic::LootValues::LootLine> lines;
  for (const auto& [id, quantity] : loot) {
    valuation.ItemBaselines[id] = Tracking::Catalogue::ReadItemPriceEvidence(catalogue, id, "NA");
    lines.push_back({id, quantity});
  }
  const auto valued = Logic::LootValues::ValueLoot(lines, valuation);
  EXPECT_TRUE(valued);
  return {Logic::DecimalText::FormatDecimalU128(valued->KnownGross),
          Logic::DecimalText::FormatDecimalU128(valued->KnownNet)};
}

class Engine {
 public:
  Engine(const std::filesystem::path& data, const std::filesystem::path& cache,
         std::shared_ptr<Platform::Runtime::FakeClock> clock)
      : publisher_(std::make_shared<Tracking::Publisher::RecordingPublishTarget>()) {
    Tracking::WorkerLoop::WorkerSetup setup;
    setup.DataFolder = data;
    setup.CacheFolder = cache;
    setup.Publisher = publisher_;
    setup.Clock = std::move(clock);
    auto worker = Tracking::Worker::SpawnTrackingWorker(std::move(setup));
    EXPECT_TRUE(worker);
    worker_ = std::make_shared<Tracking::Worker::TrackingWorker>(worker->Worker());
    owner_.emplace(std::move(*worker));
  }
  Logic::Expected<TrackingSnapshot> Send(R::CommandRequest request) {
    return runtime_.BlockOn(worker_->SendTrackingCommand(std::move(request)));
  }
  Platform::Runtime::Runtime& Runtime() { return runtime_; }
  std::shared_ptr<Tracking::Worker::TrackingWorker> Worker() { return worker_; }
  Tracking::Publisher::RecordingPublishTarget& Published() { return *publisher_; }

 private:
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{.Workers = 4, .BlockingThreads = 1}};
  std::shared_ptr<Tracking::Publisher::RecordingPublishTarget> publisher_;
  std::shared_ptr<Tracking::Worker::TrackingWorker> worker_;
  // Last: the worker's thread ends first, then the run time's pools run dry.
  std::optional<Tracking::Worker::TrackingWorkerOwner> owner_;
};

TEST(TrackingEndToEndTests, HuntSavedAndRestoredAfterRestart) {
  Platform::ChildProcess::IgnoreBrokenPipeSignal();
  Platform::TestFolder::TestFolder data;
  // The built-in regional prices, seeded into the cache folder as the program's start does.
  const std::filesystem::path cache = data / "Cache";
  ASSERT_TRUE(Tracking::EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(cache));
  const auto catalogue = Tracking::Catalogue::LoadReferenceCatalogue(cache, "NA");
  const Hunt hunt = MakeHunt(catalogue);
  ASSERT_NE(hunt.Trash, 0u);
  ASSERT_NE(hunt.Valuable, 0u);
  const std::filesystem::path scenario = data / "hunt.jsonl";
  {
    std::ofstream file(scenario);
    for (const std::string& line : hunt.Lines) file << line << "\n";
  }
  const auto [gross, net] = ExpectedTotals(catalogue, hunt.Loot);
  ASSERT_NE(gross, "0");  // The hunt is worth something at the built-in prices.
  auto clock = std::make_shared<Platform::Runtime::FakeClock>(
      Platform::Runtime::SteadyTime(std::chrono::milliseconds(1'000'000)));
  std::string session_id;
  {
    Engine engine(data.Path(), cache, clock);
    auto config = engine.Send(R::Read{});
    ASSERT_TRUE(config) << config.error().Message;
    Tracking::Config::TrackingConfig settings = config->Config;
    settings.PersistentSession = true;
    ASSERT_TRUE(engine.Send(R::Configure{settings}));
    // Capture starts as the page's Start does: the adapter is probed for,
    // then a run is started on a fresh stand-in worker.
    CaptureNetwork::CaptureNetworkOptions options;
    options.Launch.ExtraEnvironment = {{"CAPTURE_REPLAY_SCENARIO", scenario.string()}};
    auto owner = CaptureNetwork::CreateCaptureNetworkOwner(
        engine.Runtime(), std::make_shared<TrackerLink::TrackerLink>(*engine.Worker()), nullptr, options);
    const auto started = engine.Runtime().BlockOn(CoupledRequests::RunCoupledTrackingCommand(owner, R::Start{}));
    ASSERT_TRUE(started) << started.error().Message;
    EXPECT_EQ(started->Phase, TrackingPhase::Running);
    EXPECT_TRUE(CaptureNetwork::ReadCaptureStatus(*owner).SignatureVersion);
    const std::string monsters = std::to_string(hunt.TrashEvents);
    ASSERT_TRUE(engine.Published().WaitFor(
        [&](const TrackingSnapshot& snapshot) { return snapshot.MonstersDefeated == monsters; },
        std::chrono::seconds(20)));
    clock->Advance(std::chrono::milliseconds(60'000));
    const auto paused = engine.Runtime().BlockOn(CoupledRequests::RunCoupledTrackingCommand(owner, R::Pause{}));
    ASSERT_TRUE(paused) << paused.error().Message;
    EXPECT_EQ(paused->Phase, TrackingPhase::Paused);
    const auto saved = engine.Send(R::Save{});
    ASSERT_TRUE(saved) << saved.error().Message;
    session_id = saved->SessionId;
    std::map<uint32_t, uint64_t> loot;
    for (const auto& row : saved->Loot) loot[row.ItemId] = std::stoull(row.Quantity);
    EXPECT_EQ(loot, hunt.Loot);
    EXPECT_EQ(saved->MonstersDefeated, monsters);
    EXPECT_EQ(saved->KnownGross, gross);
    EXPECT_EQ(saved->KnownNet, net);
    EXPECT_EQ(saved->ElapsedMilliseconds, "60000");
    engine.Runtime().BlockOn(CaptureNetwork::CloseCaptureNetwork(owner));
    ASSERT_TRUE(engine.Send(R::Close{}));
  }
  Engine again(data.Path(), cache, clock);
  const auto restored = again.Send(R::Read{});
  ASSERT_TRUE(restored) << restored.error().Message;
  ASSERT_FALSE(restored->History.empty());
  EXPECT_EQ(restored->History.front().Id, session_id);
  EXPECT_EQ(restored->Phase, TrackingPhase::Paused);  // PersistentSession brought the active session back.
  EXPECT_EQ(restored->SessionId, session_id);
  const auto loaded = again.Send(R::LoadHistory{session_id, true});
  ASSERT_TRUE(loaded) << loaded.error().Message;
  std::map<uint32_t, uint64_t> loot;
  for (const auto& row : loaded->Loot) loot[row.ItemId] = std::stoull(row.Quantity);
  EXPECT_EQ(loot, hunt.Loot);
  EXPECT_EQ(loaded->KnownGross, gross);
  EXPECT_EQ(loaded->KnownNet, net);
  EXPECT_EQ(loaded->ElapsedMilliseconds, "60000");
  EXPECT_TRUE(again.Send(R::Close{}));
}

}  // namespace
}  // namespace Desktop
