// MarketEndToEndTests: the market refresh on the real program under the test
// Xvfb with the default hosts, which this machine cannot reach. The main
// window's first status read carries the prices the program seeded from its
// built-in snapshots, a refresh asked from the Market panel fails with the
// unreachable host's text and keeps them, and the activity log shows the
// matching Error line.

#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Desktop/Source/Run/DesktopRun.hpp"
#include "Desktop/Source/Services/ActivityLog.hpp"

#include "Desktop/Tests/Run/PageDriver.hpp"
#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Catalogue/MarketData.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace Desktop::Testing {
namespace {

constexpr std::string_view kUnreachable = "Could not reach metadata source. Previous usable caches retained.";
constexpr std::string_view kUnreachableLine =
    "Couldn't update item prices for NA. Could not reach metadata source. Your saved prices are unchanged.";

class MarketEndToEndTests : public ProgramShellFixture {
 protected:
  // The member `key` of a status reply as text ("" when missing or not a string).
  static std::string Text(const Tracking::Json::Value& status, std::string_view key) {
    const Tracking::Json::Value* value = status.Find(key);
    return value && value->AsString() ? *value->AsString() : std::string();
  }
};

TEST_F(MarketEndToEndTests, TheFirstReadHasTheSeededPricesAndARefreshFailsOnTheUnreachableHost) {
  Platform::TestFolder::TestFolder seeded;
  ASSERT_TRUE(Tracking::EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(seeded.Path()));
  const auto built_in = Tracking::MarketData::LoadRegionalCache(seeded.Path(), "NA");
  ASSERT_TRUE(built_in) << built_in.error().Message;
  ASSERT_GT(built_in->ItemCount, 0u);

  // The cache folder is seeded before the setup, as the program's run does.
  harness.Inputs.SeedingFailure = DesktopRun::PrepareCacheFolder(harness.Folder / "data" / "Cache");
  ASSERT_FALSE(harness.Inputs.SeedingFailure);

  const int code = RunProgramShell("2560x1440x24", ProgramConfig(), [&](GtkShell& gtk) {
    PageDriver driver(gtk, "main");
    ASSERT_TRUE(OpenMainWindow(gtk));
    ASSERT_TRUE(WaitUntil([&] { return Answered("main", "read_market_status"); }));
    const auto first = Answered("read_market_status").front();
    ASSERT_TRUE(first.Resolved) << first.Reply;
    const auto status = Tracking::Json::ParseStrictJson(first.Reply);
    ASSERT_TRUE(status) << first.Reply;
    EXPECT_EQ(Text(*status, "Region"), "NA");
    EXPECT_EQ(Text(*status, "UpdatedAt"), built_in->UpdatedAt);
    const Tracking::Json::Value* count = status->Find("ItemCount");
    ASSERT_TRUE(count && count->AsUnsigned()) << first.Reply;
    EXPECT_EQ(*count->AsUnsigned(), built_in->ItemCount);

    // The Market panel's button asks for a refresh: the answer is the
    // region's status, and the attempt fails on the unreachable host.
    driver.Click("#SettingsTab");
    driver.Click("#MarketSettingsTab");
    driver.Click("#MarketRefresh");
    ASSERT_TRUE(WaitUntil([&] { return !Answered("refresh_market").empty(); }));
    const auto answer = Answered("refresh_market").front();
    ASSERT_TRUE(answer.Resolved) << answer.Reply;
    const auto refreshed = Tracking::Json::ParseStrictJson(answer.Reply);
    ASSERT_TRUE(refreshed) << answer.Reply;
    EXPECT_EQ(Text(*refreshed, "Region"), "NA");
    EXPECT_TRUE(driver.PageShows(
        "return document.getElementById('MarketStatus')?.textContent.includes('Could not reach metadata source.') ?? null;",
        "true"))
        << driver.Text("MarketStatus");
    const auto owner = harness.Services->Find<MarketRefresh::RefreshOwner>();
    ASSERT_TRUE(owner);
    const MarketRefresh::MarketStatus now = owner->ReadMarketStatus("NA");
    EXPECT_EQ(now.Phase, MarketRefresh::AssetPhase::Failed);
    EXPECT_EQ(now.Message, kUnreachable);
    EXPECT_EQ(now.UpdatedAt, built_in->UpdatedAt);  // The seeded prices stay in use.
    EXPECT_EQ(now.ItemCount, built_in->ItemCount);

    // The log's line, as the host keeps it and as the Logs panel shows it.
    const auto log = harness.Services->Find<ActivityLog::ActivityLog>();
    ASSERT_TRUE(log);
    const auto lines = log->SnapshotActivityLog();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const ActivityLog::ActivityEntry& entry) {
                              return entry.Level == "Error" && entry.Message == kUnreachableLine;
                            }),
              1);
    EXPECT_TRUE(driver.PageShows("return document.getElementById('ActivityLog')?.textContent.includes(" +
                                     Js(kUnreachableLine) + ") ?? null;",
                                 "true"))
        << driver.Text("ActivityLog");
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
