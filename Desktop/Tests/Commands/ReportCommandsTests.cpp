// ReportCommands: the caller and id checks, the main window's follow-up
// Read and market call, the HUD derivation, with a fake worker; then the
// three reads against the real tracking worker.

#include "Desktop/Source/Commands/ReportCommands.hpp"

#include "Platform/Source/Runtime.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Pages/Hud.hpp"
#include "Tracking/Source/Worker/Publisher.hpp"
#include "Tracking/Source/Pages/SnapshotJson.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace Desktop::ReportCommands {
namespace {

using Logic::CommandError;
using Logic::Expected;

class FakeQueries final : public TrackerQueries {
 public:
  Task<Expected<TrackingSnapshot>> ReadTracker() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("Read");
    co_return ReadResult;
  }
  Task<Expected<SavedSessionReport>> RequestSavedReport(std::string id) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("Report " + id);
    co_return ReportResult;
  }
  Task<Expected<CatalogueReply>> RequestCatalogue() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("Catalogue");
    co_return CatalogueResult;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  Expected<TrackingSnapshot> ReadResult = TrackingSnapshot{};
  Expected<SavedSessionReport> ReportResult = SavedSessionReport{};
  Expected<CatalogueReply> CatalogueResult = CatalogueReply{{}, {}, "Reference data loaded; regional refresh is available."};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;  // Guarded by mutex_.
};

class RecordingMarket final : public CatalogueMarket {
 public:
  void ReadCatalogueMarket(std::string region) override { Regions.push_back(std::move(region)); }
  std::vector<std::string> Regions;
};

class ReportCommandsTest : public ::testing::Test {
 protected:
  ReportServices Services() { return {&queries_, &market_}; }
  std::pair<bool, std::string> Call(std::string name, std::string label, std::string arguments,
                                    ReportServices services) {
    std::pair<bool, std::string> answer{false, "(none)"};
    Platform::Shell::CommandCall call{std::move(label), name, std::move(arguments),
                                      Platform::Shell::CommandReply([&](bool ok, std::string json) {
                                        answer = {ok, std::move(json)};
                                      })};
    if (name == "read_saved_report") runtime_.BlockOn(HandleReadSavedReport(services, std::move(call)));
    if (name == "read_catalogue") runtime_.BlockOn(HandleReadCatalogue(services, std::move(call)));
    if (name == "read_hud") runtime_.BlockOn(HandleReadHud(services, std::move(call)));
    return answer;
  }
  std::pair<bool, std::string> Call(std::string name, std::string label, std::string arguments = "{}") {
    return Call(std::move(name), std::move(label), std::move(arguments), Services());
  }

  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  FakeQueries queries_;
  RecordingMarket market_;
};

constexpr const char* kReportRejected = R"({"Code":"CommandRejected","Message":"Report access rejected."})";

TEST_F(ReportCommandsTest, SavedReportCallerAndId) {
  const std::string id80(80, 'a');
  const std::string report = Tracking::SnapshotJson::RecordJson(SavedSessionReport{});
  std::string wide;  // 30 characters, 90 bytes.
  for (int i = 0; i < 30; ++i) wide += "\u20ac";
  struct Case {
    const char* Label;
    std::string Arguments;
    std::pair<bool, std::string> Answer;
  };
  const Case cases[] = {
      {"main", R"({"id":")" + id80 + R"("})", {true, report}},
      {"report", R"({"id":"s-1"})", {true, report}},
      {"main", R"({"id":")" + id80 + R"(a"})", {false, kReportRejected}},
      {"main", R"({"id":""})", {false, kReportRejected}},
      {"main", R"({"id":")" + wide + R"("})", {false, kReportRejected}},
      {"spots", R"({"id":"s-1"})", {false, kReportRejected}},
      {"hud", R"({"id":"s-1"})", {false, kReportRejected}},
      {"hud", "{}", {false, R"("command read_saved_report missing required key id")"}},
      {"main", R"({"id":5})",
       {false, R"("invalid args `id` for command `read_saved_report`: invalid type: integer `5`, expected a string")"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("read_saved_report", c.Label, c.Arguments), c.Answer) << c.Arguments;
  EXPECT_EQ(queries_.Calls(), (std::vector<std::string>{"Report " + id80, "Report s-1"}));
  queries_.ReportResult = Logic::Unexpected(Logic::NewCommandError("UnknownSession", "Unknown saved session."));
  EXPECT_EQ(Call("read_saved_report", "main", R"({"id":"s-2"})"),
            std::make_pair(false, std::string(R"({"Code":"UnknownSession","Message":"Unknown saved session."})")));
}

TEST_F(ReportCommandsTest, CatalogueFromTheSpotPickerAndTheMainWindow) {
  const std::string catalogue = Tracking::SnapshotJson::RecordJson(*queries_.CatalogueResult);
  EXPECT_EQ(Call("read_catalogue", "spots"), std::make_pair(true, catalogue));
  EXPECT_EQ(queries_.Calls(), std::vector<std::string>{"Catalogue"});
  EXPECT_TRUE(market_.Regions.empty());
  queries_.ReadResult->Config.Region = "KR";
  EXPECT_EQ(Call("read_catalogue", "main"), std::make_pair(true, catalogue));
  EXPECT_EQ(market_.Regions, std::vector<std::string>{"KR"});
  // Without a refresh owner the market step is skipped; the reply is the same.
  EXPECT_EQ(Call("read_catalogue", "main", "{}", ReportServices{&queries_, nullptr}), std::make_pair(true, catalogue));
  // A failing Read replaces the catalogue from the main window.
  queries_.ReadResult = Logic::Unexpected(Logic::NewCommandError("Busy", "The backend is busy. Try again shortly."));
  EXPECT_EQ(Call("read_catalogue", "main"),
            std::make_pair(false, std::string(R"({"Code":"Busy","Message":"The backend is busy. Try again shortly."})")));
  EXPECT_EQ(market_.Regions.size(), 1u);
  queries_.CatalogueResult = Logic::Unexpected(Logic::NewCommandError("Busy", "Catalogue request unavailable."));
  EXPECT_EQ(Call("read_catalogue", "spots"),
            std::make_pair(false, std::string(R"({"Code":"Busy","Message":"Catalogue request unavailable."})")));
  const size_t calls = queries_.Calls().size();
  for (const char* label : {"report", "hud", "companion", "Spots"}) {
    EXPECT_EQ(Call("read_catalogue", label),
              std::make_pair(false, std::string(R"({"Code":"CommandRejected","Message":"Catalogue access rejected."})")));
  }
  EXPECT_EQ(queries_.Calls().size(), calls);
}

TEST_F(ReportCommandsTest, HudReadsAndDerives) {
  TrackingSnapshot snapshot;
  snapshot.Revision = "12";
  snapshot.Activity = "gathering";
  snapshot.Loot.resize(10);
  for (uint32_t i = 0; i < 10; ++i) snapshot.Loot[i].ItemId = i + 1;
  queries_.ReadResult = snapshot;
  const auto answer = Call("read_hud", "hud");
  // The reply equals the "hud-state" payload built from the same snapshot.
  EXPECT_EQ(answer, std::make_pair(true, Tracking::SnapshotJson::RecordJson(Tracking::Hud::BuildHudSnapshot(snapshot))));
  EXPECT_TRUE(answer.second.starts_with(R"({"Revision":"12",)"));
  EXPECT_EQ(Call("read_hud", "main"),
            std::make_pair(false, std::string(R"({"Code":"CommandRejected","Message":"HUD access rejected."})")));
  EXPECT_EQ(queries_.Calls().size(), 1u);
  queries_.ReadResult = Logic::Unexpected(Logic::NewCommandError("WorkerStopped", "The backend has stopped."));
  EXPECT_EQ(Call("read_hud", "hud"),
            std::make_pair(false, std::string(R"({"Code":"WorkerStopped","Message":"The backend has stopped."})")));
}

TEST_F(ReportCommandsTest, AgainstTheTrackingWorker) {
  Platform::TestFolder::TestFolder folder;
  Tracking::WorkerLoop::WorkerSetup setup;
  setup.DataFolder = folder.Path();
  setup.Publisher = std::make_shared<Tracking::Publisher::RecordingPublishTarget>();
  auto worker = Tracking::Worker::SpawnTrackingWorker(std::move(setup));
  ASSERT_TRUE(worker) << worker.error().Message;
  WorkerTrackerQueries queries(worker->Worker());
  const ReportServices services{&queries, &market_};
  const auto hud = Call("read_hud", "hud", "{}", services);
  EXPECT_TRUE(hud.first) << hud.second;
  EXPECT_TRUE(hud.second.starts_with(R"({"Revision":")")) << hud.second;
  EXPECT_NE(hud.second.find(R"("Phase":"Idle","Recovery":null)"), std::string::npos) << hud.second;
  EXPECT_EQ(Call("read_saved_report", "main", R"({"id":"none"})", services),
            std::make_pair(false, std::string(R"({"Code":"UnknownSession","Message":"Unknown saved session."})")));
  const auto catalogue = Call("read_catalogue", "main", "{}", services);
  EXPECT_TRUE(catalogue.first) << catalogue.second;
  EXPECT_TRUE(catalogue.second.starts_with(R"({"Spots":[)")) << catalogue.second.substr(0, 200);
  EXPECT_EQ(market_.Regions, std::vector<std::string>{"NA"});
  Tracking::Requests::CommandRequest close = Tracking::Requests::Close{};
  EXPECT_TRUE(runtime_.BlockOn(worker->Worker().SendTrackingCommand(std::move(close))));
}

}  // namespace
}  // namespace Desktop::ReportCommands
