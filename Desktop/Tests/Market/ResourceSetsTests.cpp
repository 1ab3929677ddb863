// ResourceSetsTests: the capture worker's check of a staged signature (real
// stand-in processes) and the installation of a runtime-resource set from
// local copies or downloads.

#include <gtest/gtest.h>

#include "Desktop/Source/Market/ResourceSets.hpp"
#include "Desktop/Source/Market/SignatureCheck.hpp"
#include "Desktop/Tests/Market/HostedHarness.hpp"
#include "Tracking/Source/Catalogue/ResourceCache.hpp"

namespace Desktop::HostedResources {
namespace {

namespace fs = std::filesystem;
namespace Cache = Tracking::ResourceCache;
using namespace std::chrono_literals;
using HostedHarness::HostedRig;
using Platform::Channels::MakeWatch;
using Platform::TestFolder::TestFolder;

constexpr std::string_view kFailed = "HostedResources Native signature validation failed; previous resources retained.";
constexpr std::string_view kTimedOut = "HostedResources Native signature validation timed out.";
// The worker could not be started at all; kFailed means that it ran and did not end with exit code
// 0.
constexpr std::string_view kUnavailable =
    "HostedResources Native signature validation unavailable; previous resources retained.";
constexpr std::string_view kCancelled = "Cancelled Signature validation cancelled.";

// Puts code and message into one string so that a test compares both at once. The branch must be
// if constexpr, since an Expected<void> has no value to test.
template <class T>
std::string Outcome(const Logic::Expected<T>& result) {
  if (!result) return result.error().Code + " " + result.error().Message;
  if constexpr (std::is_same_v<T, bool>) return *result ? "selected" : "already selected";
  return "ok";
}

// A zombie keeps its /proc entry until its parent has waited for it, so false means ended and
// reaped. An empty pid asks for /proc/ itself, which exists, so a pid that was never recorded
// cannot pass for a killed worker.
bool ProcessExists(const std::string& pid) {
  std::error_code error;
  return fs::exists("/proc/" + pid, error);
}

class ResourceSetsTest : public ::testing::Test {
 protected:
  Logic::Expected<bool> Install(Tracking::ResourceDocuments::Manifest manifest, bool cancelled = false) {
    auto held = harness_.Hold();
    auto cancel = MakeWatch(cancelled);
    return harness_.Run(InstallRuntimeResourceSet(harness_.Updater(), *held, std::move(manifest), cancel.second));
  }
  Logic::Expected<void> Validate(bool cancelled = false) {
    auto cancel = MakeWatch(cancelled);
    fs::path signature = harness_.Cache() / "signature.sigx";
    return harness_.Run(ValidateLootSignature(harness_.Updater().Seams, std::move(signature), cancel.second));
  }
  fs::path Selection() const { return Cache::RuntimeResourceCacheDirectory(harness_.Cache()) / "Current.json"; }
  fs::path Set() const { return Cache::ResolveResourceSetDirectory(harness_.Cache(), site_.Manifest()); }
  std::size_t Requests() { return harness_.Server().Requests().size(); }
  // A stand-in that records its pid and its arguments, then runs `then`.
  void StandIn(std::string_view then) {
    harness_.UseCaptureWorker(harness_.StandIn(
        "worker", "echo $$ > '" + pid_file_.string() + "'\necho \"$@\" > '" + args_file_.string() + "'\n" + std::string(then)));
  }
  std::string RecordedPid() const {
    std::string pid = TestFolder::ReadFile(pid_file_);
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return pid;
  }

  HostedRig harness_;
  BuiltInWorldSite::BuiltInWorldSite site_;
  // Declared before the two paths, which are built from it as the members are initialised in
  // order.
  TestFolder records_;
  fs::path pid_file_ = records_ / "pid";
  fs::path args_file_ = records_ / "args";
};

TEST_F(ResourceSetsTest, TheWorkerIsJudgedByItsExitCode) {
  StandIn("exit 0");
  EXPECT_EQ(Outcome(Validate()), "ok");
  EXPECT_EQ(TestFolder::ReadFile(args_file_), "--validate-signature " + (harness_.Cache() / "signature.sigx").string() + "\n");
  StandIn("exit 1");
  EXPECT_EQ(Outcome(Validate()), kFailed);
  // Death by a signal leaves no exit code and counts as failed, not as unavailable.
  StandIn("kill -9 $$");
  EXPECT_EQ(Outcome(Validate()), kFailed);
  harness_.UseCaptureWorker(harness_.ProgramFolder() / "missing.sh");
  EXPECT_EQ(Outcome(Validate()), kUnavailable);
}

TEST_F(ResourceSetsTest, ASlowWorkerTimesOutAndIsKilled) {
  // The deadline is shortened for the test; the sleeper would take 10 s.
  HostedSeams seams = harness_.Updater().Seams;
  seams.SignatureDeadline = 300ms;
  harness_.Updater().Seams = seams;
  StandIn("exec sleep 10");
  EXPECT_EQ(Outcome(Validate()), kTimedOut);
  const std::string pid = RecordedPid();
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(ProcessExists(pid));  // Neither running nor a zombie.
}

TEST_F(ResourceSetsTest, ACancellationAlreadySetStartsNoWorker) {
  StandIn("exit 0");
  EXPECT_EQ(Outcome(Validate(true)), kCancelled);
  EXPECT_FALSE(fs::exists(pid_file_));
}

TEST_F(ResourceSetsTest, ACancellationDuringTheCheckKillsTheWorker) {
  StandIn("exec sleep 10");
  auto cancel = MakeWatch(false);
  auto slot = std::make_shared<std::optional<Logic::Expected<void>>>();
  // The coroutine takes all it needs as parameters, which are copied or moved into its frame.
  // Captures would live in the temporary lambda, gone after this statement while the task may
  // still run.
  auto task = harness_.Runtime().Spawn(
      [](HostedSeams seams, fs::path signature, MarketHttp::CancelReceiver cancel,
         std::shared_ptr<std::optional<Logic::Expected<void>>> slot) -> Task<void> {
        *slot = co_await ValidateLootSignature(seams, std::move(signature), std::move(cancel));
      }(harness_.Updater().Seams, harness_.Cache() / "signature.sigx", cancel.second, slot));
  // Waits up to 1,000 times 5 ms, about 5 s, for the pid, so that the cancellation meets a running
  // worker and not the case of the test above. The sleeper's 10 s outlast the wait.
  for (int tries = 0; tries < 1'000 && RecordedPid().empty(); ++tries) std::this_thread::sleep_for(5ms);
  cancel.first.Set(true);
  harness_.Run(task.Join());
  ASSERT_TRUE(slot->has_value());
  EXPECT_EQ(Outcome(**slot), kCancelled);
  EXPECT_FALSE(ProcessExists(RecordedPid()));
}

TEST_F(ResourceSetsTest, BuiltInCopiesAreStagedValidatedAndSelectedWithoutADownload) {
  StandIn("exit 0");
  EXPECT_EQ(Outcome(Install(site_.Manifest())), "selected");
  EXPECT_EQ(Requests(), 0u);
  EXPECT_TRUE(Cache::IsSelectedResourceSet(harness_.Cache(), Set()));
  EXPECT_EQ(TestFolder::ReadFile(args_file_),
            "--validate-signature " + (Set() / "signature.sigx").string() + "\n");
  EXPECT_EQ(TestFolder::ReadFile(Selection()), Tracking::ResourceDocuments::ManifestText(site_.Manifest()));

  // Selected already: nothing is read beyond that test, nothing written.
  fs::remove(pid_file_);
  // The pid file was removed above, so its return would betray a second worker run; an unchanged
  // write time shows that the selection was not written again.
  const auto written = fs::last_write_time(Selection());
  EXPECT_EQ(Outcome(Install(site_.Manifest())), "already selected");
  EXPECT_FALSE(fs::exists(pid_file_));
  EXPECT_EQ(fs::last_write_time(Selection()), written);
  EXPECT_EQ(Requests(), 0u);
}

TEST_F(ResourceSetsTest, CopiesBesideTheExecutableComeBeforeADownload) {
  harness_.WithoutBuiltInCopies();
  for (const auto& [name, entry] : site_.Manifest().Resources)
    TestFolder::WriteFile(harness_.ProgramFolder() / "Resources" / name,
                          *Tracking::RuntimeResources::OpenBundledRuntimeResource(name));
  EXPECT_EQ(Outcome(Install(site_.Manifest())), "selected");
  EXPECT_EQ(Requests(), 0u);
}

TEST_F(ResourceSetsTest, WithoutLocalCopiesBothFilesAreDownloaded) {
  harness_.WithoutBuiltInCopies();
  EXPECT_EQ(Outcome(Install(site_.Manifest())), "selected");
  EXPECT_EQ(Requests(), 2u);
  EXPECT_TRUE(harness_.StateNow().FailedUntil.empty());
}

TEST_F(ResourceSetsTest, OtherFormatsAreRefusedBeforeAnything) {
  auto manifest = site_.Manifest();
  manifest.ResourceCompatibility->CaptureProtocol = 5;
  // With no built-in copies, an install that went ahead would have to download, so zero requests
  // below show that the refusal came first.
  harness_.WithoutBuiltInCopies();
  EXPECT_EQ(Outcome(Install(manifest)),
            "HostedResources Published runtime resources have no matching compatibility declaration; bundled files "
            "retained.");
  manifest.ResourceCompatibility.reset();
  // A missing declaration gives the same refusal as a wrong one; the first 40 characters are
  // enough to know it by.
  EXPECT_EQ(Outcome(Install(manifest)).substr(0, 40), "HostedResources Published runtime resour");
  EXPECT_EQ(Requests(), 0u);
  EXPECT_FALSE(fs::exists(Cache::RuntimeResourceCacheDirectory(harness_.Cache())));
}

TEST_F(ResourceSetsTest, ARefusedSignatureKeepsThePreviousSelection) {
  StandIn("exit 0");
  auto previous = site_.Manifest();
  previous.PublishedAt = "2024-01-01T00:00:00Z";
  ASSERT_EQ(Outcome(Install(previous)), "selected");
  const std::string selection = TestFolder::ReadFile(Selection());
  // Another publication of other files: a new set whose signature the worker refuses.
  harness_.WithoutBuiltInCopies();
  StandIn("exit 1");
  auto manifest = site_.Manifest();
  const std::string signature = std::string("SGF\x03") + std::string(40, 's');
  // Size and digest are those of the body served below, 4 + 40 = 44 bytes, so the download passes
  // and the refusal can only come from the worker.
  const std::string digest = Platform::Sha256::Sha256Hex(signature);
  manifest.Resources["signature.sigx"] = {.Url = "/Dravel/Resources/" + digest + "/signature.sigx",
                                          .Size = signature.size(), .Sha256 = digest, .UpdatedAt = std::nullopt};
  harness_.Server().Script(HostedHarness::ResourceUrl(manifest.Resources["signature.sigx"].Url),
                           LocalSourceServer::Answer{.Body = signature});
  EXPECT_EQ(Outcome(Install(manifest)), kFailed);
  EXPECT_EQ(TestFolder::ReadFile(Selection()), selection);
  // The staged files stay for the next attempt.
  EXPECT_TRUE(fs::exists(Cache::ResolveResourceSetDirectory(harness_.Cache(), manifest) / "signature.sigx"));
}

TEST_F(ResourceSetsTest, ACancellationJustAfterTheCheckWritesNoSelection) {
  auto [sender, receiver] = MakeWatch(false);
  HostedSeams seams = harness_.Updater().Seams;
  // Shared, so that each copy of the lambda sets the same channel and the sender lives as long as
  // the seam.
  auto shared_sender = std::make_shared<Platform::Channels::WatchSender<bool>>(std::move(sender));
  seams.ValidateSignature = [shared_sender](fs::path, MarketHttp::CancelReceiver) -> Task<Logic::Expected<void>> {
    shared_sender->Set(true);  // The worker accepted; the cancellation comes right after.
    co_return Logic::Expected<void>{};
  };
  harness_.Updater().Seams = seams;
  auto held = harness_.Hold();
  // Called directly because Install makes a watch of its own, whose sender the seam could not
  // reach.
  const auto result = harness_.Run(InstallRuntimeResourceSet(harness_.Updater(), *held, site_.Manifest(), receiver));
  EXPECT_EQ(Outcome(result), "Cancelled Resource update cancelled before activation.");
  EXPECT_FALSE(fs::exists(Selection()));
}

}  // namespace
}  // namespace Desktop::HostedResources
