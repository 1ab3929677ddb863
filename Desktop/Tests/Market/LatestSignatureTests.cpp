// LatestSignatureTests: the settings page's signature fetch against the local
// resource host, with stand-in capture workers and a fake owner.

#include <gtest/gtest.h>

#include <atomic>

#include "Desktop/Source/Market/LatestSignature.hpp"
#include "Desktop/Source/Market/ResourceSets.hpp"
#include "Desktop/Tests/Market/HostedHarness.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"

namespace Desktop::HostedResources {
namespace {

namespace Docs = Tracking::ResourceDocuments;
using namespace std::chrono_literals;
using HostedHarness::ResourceUrl;
using HostedHarness::HostedRig;
using LocalSourceServer::Answer;
using Platform::Channels::MakeWatch;

using Reply = Logic::Expected<SignatureUpdate>;

// Flattens a reply to one string, the error's code and message or the exact JSON, so a single
// comparison covers both the kind of result and its wording.
std::string Outcome(const Reply& reply) {
  if (!reply) return reply.error().Code + " " + reply.error().Message;
  return SignatureUpdateJson(*reply);
}

constexpr std::string_view kCurrent = R"({"RestartRequired":false,"Message":"You are already using the latest signature."})";
constexpr std::string_view kRestart =
    R"({"RestartRequired":true,"Message":"Latest signature downloaded and verified. Restart Dravel to apply it."})";

// The Owner callbacks capture this fixture, so a job has to end before the fixture does. Presses
// in one test share the rig, the log and the cooldown state.
class LatestSignatureTest : public ::testing::Test {
 protected:
  // Each call builds a new owner over the same flag and counter. closing_ is read when the job
  // registers, not when the owner is built. A successful registration raises active_, and the
  // callback given to ActiveJob lowers it, so a count of 0 after a press shows that no job was
  // left registered.
  SignatureOwner Owner() {
    return SignatureOwner{.RegisterActiveJob = [this]() -> Logic::Expected<ActiveJob> {
                            if (closing_) return Logic::Fail("MarketData", "Application is closing.");
                            ++active_;
                            return ActiveJob([this] { --active_; });
                          },
                          .Updater = rig_.Updater(),
                          .Cancel = cancel_.second};
  }
  Reply Press(std::string window = "main") {
    return rig_.Run(FetchLatestSignature(std::move(window), Owner(), log_));
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& entry : log_.SnapshotActivityLog()) lines.push_back(entry.Level + " " + entry.Message);
    return lines;
  }
  // A publication whose signature is not the built-in one.
  Docs::Manifest OtherSignature() {
    Docs::Manifest manifest = site_.Manifest();
    // 4 bytes and 40 more give 44, the size the entry announces. Size and digest are both taken
    // from this string, so they agree with the body served below.
    const std::string signature = std::string("SGF\x03") + std::string(40, 's');
    Docs::FileEntry entry{.Size = signature.size(), .Sha256 = Platform::Sha256::Sha256Hex(signature)};
    // The digest is part of the path, so Sha256 has to be filled in before the URL is built. The
    // entry keeps the bare path; only the script key gets the host in front.
    entry.Url = "/Dravel/Resources/" + entry.Sha256 + "/signature.sigx";
    rig_.Server().Script(ResourceUrl(entry.Url), Answer{.Body = signature});
    manifest.Resources["signature.sigx"] = entry;
    // A scripted URL is looked up before the server's fallback, so from here on this manifest is
    // the one served.
    rig_.Server().Script(ResourceUrl(MarketHttp::kManifestPath), Answer{.Body = Docs::ManifestText(manifest)});
    return manifest;
  }

  HostedRig rig_;
  BuiltInWorldSite::BuiltInWorldSite site_;
  ActivityLog::ActivityLog log_{[](const ActivityLog::ActivityEntry&) {}};
  // Both ends are kept: a receiver whose sender has gone counts as cancelled, so the sender must
  // live as long as the presses.
  std::pair<Platform::Channels::WatchSender<bool>, MarketHttp::CancelReceiver> cancel_ = MakeWatch(false);
  // Atomic because a spawned command may change it on a worker while the test reads it.
  std::atomic<int> active_{0};
  bool closing_ = false;
};

TEST_F(LatestSignatureTest, OnlyTheMainWindowMayAskAndIsNotLogged) {
  // The empty log and the empty request list show that the window is checked before either is
  // touched.
  EXPECT_EQ(Outcome(Press("hud")), "CommandRejected Capture settings are restricted to the main window.");
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(rig_.Server().Requests().empty());
}

TEST_F(LatestSignatureTest, TheBuiltInFilesInUseNeedNoRestart) {
  EXPECT_EQ(Outcome(Press()), kCurrent);
  // Staged from the built-in copies and selected; only the manifest was asked for.
  EXPECT_EQ(rig_.Server().RequestedUrls(), std::vector<std::string>{ResourceUrl(MarketHttp::kManifestPath)});
  EXPECT_TRUE(Tracking::ResourceCache::IsSelectedResourceSet(
      rig_.Cache(), Tracking::ResourceCache::ResolveResourceSetDirectory(rig_.Cache(), site_.Manifest())));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Info Checking for the latest loot signature.",
                                               "Info You are already using the latest signature."}));
  EXPECT_EQ(active_, 0);
}

TEST_F(LatestSignatureTest, PressesWithinAMinuteMeetTheCooldown) {
  ASSERT_EQ(Outcome(Press()), kCurrent);
  // The first press blocks the next 60 seconds. At 30 s a press is refused, and at 30 + 30 = 60 s
  // one passes, so the end of the cooldown is exclusive and the refused press did not extend it.
  rig_.Clock()->Advance(30s);
  EXPECT_EQ(Outcome(Press()), "SignatureCooldown Please wait a minute before checking the signature again.");
  rig_.Clock()->Advance(30s);
  EXPECT_EQ(Outcome(Press()), kCurrent);
  // A cooldown more than a day ahead (a clock moved back) does not block.
  State state = rig_.StateNow();
  // Two days, 172,800 seconds, lies beyond the one-day bound, so the stored time is ignored and
  // the press replaces it with the current time plus 60.
  state.NextSignatureCheck = rig_.Now() + 2 * 86'400;
  rig_.SetState(state);
  EXPECT_EQ(Outcome(Press()), kCurrent);
  EXPECT_EQ(rig_.StateNow().NextSignatureCheck, rig_.Now() + 60);
}

TEST_F(LatestSignatureTest, ASetSelectedSinceStartNeedsARestartWithoutADownload) {
  const Docs::Manifest manifest = OtherSignature();
  {
    // The inner block gives up the hold before the press below runs.
    auto held = rig_.Hold();
    ASSERT_TRUE(rig_.Run(InstallRuntimeResourceSet(rig_.Updater(), *held, manifest, cancel_.second)));
  }
  // Counted after the install, which makes requests of its own, so the difference covers the press
  // alone.
  const std::size_t before = rig_.Server().Requests().size();
  EXPECT_EQ(Outcome(Press()), kRestart);
  EXPECT_EQ(rig_.Server().Requests().size(), before + 1);  // The manifest alone.
}

TEST_F(LatestSignatureTest, ARefusedSignatureIsLoggedAndKeepsTheSelection) {
  rig_.UseCaptureWorker(rig_.StandIn("refuse", "exit 1"));
  EXPECT_EQ(Outcome(Press()), "HostedResources Native signature validation failed; previous resources retained.");
  // Nothing had been selected before this press, so keeping the selection means that no
  // Current.json appears.
  EXPECT_FALSE(std::filesystem::exists(Tracking::ResourceCache::RuntimeResourceCacheDirectory(rig_.Cache()) /
                                       "Current.json"));
  EXPECT_EQ(Lines().back(),
            "Error Signature update failed. Native signature validation failed; previous resources retained.");
  // The cooldown was set before the network was touched.
  EXPECT_EQ(Outcome(Press()), "SignatureCooldown Please wait a minute before checking the signature again.");
}

TEST_F(LatestSignatureTest, AClosingOwnerOrNoUpdaterRefuses) {
  closing_ = true;
  EXPECT_EQ(Outcome(Press()), "MarketData Application is closing.");
  closing_ = false;
  // Press builds its own owner, so the one without an updater is passed to the command directly.
  SignatureOwner owner = Owner();
  owner.Updater.reset();
  EXPECT_EQ(Outcome(rig_.Run(FetchLatestSignature("main", std::move(owner), log_))),
            "MarketData Hosted resource updates are unavailable.");
  EXPECT_EQ(active_, 0);
  EXPECT_EQ(Lines().back(), "Error Signature update failed. Hosted resource updates are unavailable.");
}

TEST_F(LatestSignatureTest, TheCommandCountsAsAnActiveJobWhileItRuns) {
  // HoldHead parks the answer at the server, which keeps the command in flight while the test
  // looks at the counter.
  rig_.Server().Script(ResourceUrl(MarketHttp::kManifestPath),
                       Answer{.Body = Docs::ManifestText(site_.Manifest()), .HoldHead = true});
  auto slot = std::make_shared<std::optional<Reply>>();
  // The coroutine takes all it needs as parameters, which are kept in its frame. The lambda is a
  // temporary that is gone after this statement, so captures would dangle.
  auto task = rig_.Runtime().Spawn([](SignatureOwner owner, ActivityLog::ActivityLog log,
                                      std::shared_ptr<std::optional<Reply>> slot) -> Task<void> {
    *slot = co_await FetchLatestSignature("main", std::move(owner), std::move(log));
  }(Owner(), log_, slot));
  // Once the request has reached its hold, the command is known to be under way, so the count
  // below cannot be read too early.
  ASSERT_TRUE(rig_.Server().WaitForHeld(1));
  EXPECT_EQ(active_, 1);  // A close waits for this.
  // Cancelled and joined before Release, so the manifest cannot arrive first and the outcome has
  // to be the cancellation.
  cancel_.first.Set(true);
  rig_.Run(task.Join());
  rig_.Server().Release();
  ASSERT_TRUE(slot->has_value());
  EXPECT_EQ(Outcome(**slot), "Cancelled Refresh cancelled.");
  EXPECT_EQ(active_, 0);
}

}  // namespace
}  // namespace Desktop::HostedResources
