// HostedRequestsTests: the server cooldown and back-off, the spacing of
// requests, the manifest check with its validators, and the per-file retry
// gate, against the local resource host.

#include <gtest/gtest.h>

#include "Desktop/Source/Market/HostedRequests.hpp"
#include "Desktop/Tests/Market/HostedHarness.hpp"
#include "Platform/Source/Sha256.hpp"

#include <unistd.h>

#include <tuple>

namespace Desktop::HostedResources {
namespace {

using namespace std::chrono_literals;
using HostedHarness::kProcessId;
using HostedHarness::kStartSeconds;
using HostedHarness::kStartJitter;
using HostedHarness::ResourceUrl;
using HostedHarness::HostedRig;
using LocalSourceServer::Answer;
using Platform::Channels::MakeWatch;

using Response = Logic::Expected<MarketHttp::SourceResponse>;

// Folds an error's code and message, or a success's status, into one string, so a single
// comparison checks the kind of result and its exact wording.
std::string Outcome(const Response& response) {
  if (!response) return response.error().Code + " " + response.error().Message;
  return "ok " + std::to_string(response->Status);
}

constexpr std::string_view kCooldown = "HostedResources Resource server cooldown is active; cached files retained.";
constexpr std::string_view kUnavailable503 = "HostedResources Resource source returned HTTP 503; cached files retained.";

// A time is in force when it lies after now by at most 86,400 s: 86,500 at 100 is exactly one day
// ahead and counts, 86,501 does not. A time equal to now has already passed. The INT64 rows sit
// where plain 64-bit arithmetic would overflow: INT64_MAX minus INT64_MIN does not fit, nor does
// INT64_MAX - 1 plus a day.
TEST(HostedTimeRules, TimesHoldWithinADayAndTheJitterFollowsTheClock) {
  for (const auto& [time, now, in_force] : std::vector<std::tuple<std::int64_t, std::int64_t, bool>>{
           {100, 100, false}, {101, 100, true}, {86'500, 100, true}, {86'501, 100, false},
           {INT64_MAX, INT64_MIN, false}, {INT64_MIN, INT64_MAX, false}, {INT64_MAX, INT64_MAX - 1, true}}) {
    EXPECT_EQ(InForce(time, now), in_force) << time << " at " << now;
  }
  Platform::Runtime::FakeClock before_epoch(std::chrono::steady_clock::now(),
                                            Platform::Runtime::WallTime(-1500ms));
  // Whole seconds round down, not toward zero: -1.5 s reads as -2, where a plain integer division
  // would give -1.
  EXPECT_EQ(UnixNow(before_epoch), -2);
  // The modulus 901 keeps the jitter within 0 to 900, so a process id of 900 comes through
  // unchanged when the clock adds nothing.
  EXPECT_EQ(Jitter(before_epoch, 900), 900u % 901);  // No nanoseconds before the epoch.
  Platform::Runtime::FakeClock at_start(std::chrono::steady_clock::now(), HostedHarness::kStartWall);
  EXPECT_EQ(Jitter(at_start, kProcessId), kStartJitter);
  EXPECT_EQ(UnixNow(at_start), kStartSeconds);

  // The program's own seams carry the real process id and the locator passed in, unlike the fixed
  // values that the rig uses.
  const HostedSeams seams = ProgramSeams([]() -> Logic::Expected<std::filesystem::path> { return "/x/Capture.exe"; });
  EXPECT_EQ(seams.ProcessId, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(*seams.LocateCaptureExecutable(), "/x/Capture.exe");
  EXPECT_EQ(seams.SignatureDeadline, kSignatureDeadline);
}

class HostedRequestsTest : public ::testing::Test {
 protected:
  // Runs one request under the update lock. Both the held lock and the whole watch pair are locals
  // that outlast Run, so the coroutine can use the lock by reference and the sender stays alive
  // while the receiver is in use.
  Response Request(std::string path = std::string(MarketHttp::kManifestPath)) {
    auto held = harness_.Hold();
    auto cancel = MakeWatch(false);
    HostedRequest request{.Path = std::move(path), .Limit = kMaxManifestBodyBytes, .ETag = std::nullopt};
    return harness_.Run(RequestWithServerCooldown(harness_.Updater(), *held, std::move(request), cancel.second));
  }
  // Goes through the schedule, the validators and the stored copy, where Request goes straight to
  // the cooldown and spacing step. It takes the lock itself, so the caller must not be holding it.
  Logic::Expected<Tracking::ResourceDocuments::Manifest> Manifest() {
    auto held = harness_.Hold();
    auto cancel = MakeWatch(false);
    return harness_.Run(FetchHostedManifest(harness_.Updater(), *held, cancel.second));
  }
  // Enters at the retry gate, so a call may be refused from the saved state before the server sees
  // anything.
  Logic::Expected<std::string> Download(const Tracking::ResourceDocuments::FileEntry& entry) {
    auto held = harness_.Hold();
    auto cancel = MakeWatch(false);
    return harness_.Run(CheckHostedFileRetry(harness_.Updater(), *held, entry, cancel.second));
  }
  // Without an argument the answer has no Retry-After header at all, which leaves the pause to the
  // failure count alone.
  void Serve503(std::optional<std::string> retry_after = std::nullopt) {
    Answer answer{.Status = 503};
    if (retry_after) answer.Headers.emplace_back("Retry-After", *retry_after);
    harness_.Server().Script(ResourceUrl(MarketHttp::kManifestPath), answer);
  }
  // Reads the whole state, changes one field and puts it back, so the schedule and the cooldowns
  // already there survive.
  void SetFailures(std::uint32_t failures) {
    State state = harness_.StateNow();
    state.Failures = failures;
    harness_.SetState(state);
  }
  const Tracking::ResourceDocuments::FileEntry& Signature() { return site_.Manifest().Resources.at("signature.sigx"); }

  HostedRig harness_;
  BuiltInWorldSite::BuiltInWorldSite site_;
};

// The four rows are the edges of the one-day rule. A pause ending now has run out, and one 86,401
// s ahead is too far off to be believed, so both let the request through.
TEST_F(HostedRequestsTest, TheServerCooldownHoldsOnlyWithinADay) {
  const std::int64_t now = harness_.Now();
  for (const auto& [paused_until, outcome] : std::vector<std::pair<std::int64_t, std::string_view>>{
           {now, "ok 200"}, {now + 86'400, kCooldown}, {now + 86'401, "ok 200"}, {now + 1, kCooldown}}) {
    State state = harness_.StateNow();
    state.PausedUntil = paused_until;
    harness_.SetState(state);
    const std::size_t before = harness_.Server().Requests().size();
    EXPECT_EQ(Outcome(Request()), outcome) << paused_until - now;
    // A refusal by the cooldown is made locally: the server's request count must not move.
    EXPECT_EQ(harness_.Server().Requests().size(), before + (outcome == "ok 200" ? 1 : 0));
    // A successful answer resets the pause to 0, even one that was out of range; a refused request
    // leaves the stored time as it was.
    EXPECT_EQ(harness_.StateNow().PausedUntil, outcome == "ok 200" ? 0 : paused_until);
  }
}

// Both expected pauses fit 300 s doubled for each failure after the first: 2 failures give 600 s
// and 7 give 300 * 64 = 19,200 s. The count stops at 7, and the jitter added here is cut to 60 s.
TEST_F(HostedRequestsTest, CountedFailuresBackOffUpToTheirCeilings) {
  const std::int64_t now = harness_.Now();
  const std::int64_t jitter = std::min<std::int64_t>(kStartJitter, 60);
  Serve503();
  // The largest 32-bit count: adding one to it would wrap to 0 and lose the back-off, so the
  // expected result is the ceiling of 7.
  SetFailures(4'294'967'295u);
  EXPECT_EQ(Outcome(Request()), kUnavailable503);
  EXPECT_EQ(harness_.StateNow().Failures, 7u);
  EXPECT_EQ(harness_.StateNow().PausedUntil, now + 19'200 + jitter);
  EXPECT_GE(harness_.StateNow().PausedUntil - now, 19'200);
  // 19,260 is the 19,200 s pause plus the largest jitter of 60 s.
  EXPECT_LE(harness_.StateNow().PausedUntil - now, 19'260);

  // Each request's own time and jitter: the spacing waits move the clock.
  for (const auto& [retry_after, pause] : std::vector<std::pair<std::string, std::int64_t>>{
           {"7200", 7'200}, {"999999", 86'400}, {"60", 600}}) {
    const std::int64_t start = harness_.Now();
    const std::int64_t spread = std::min<std::int64_t>(Jitter(*harness_.Clock(), kProcessId), 60);
    State state = harness_.StateNow();
    // The pause left by the request before must be cleared, or the cooldown would answer and the
    // scripted 503 would not be reached.
    state.PausedUntil = 0;
    state.Failures = 1;
    harness_.SetState(state);
    Serve503(retry_after);
    EXPECT_EQ(Outcome(Request()), kUnavailable503);
    EXPECT_EQ(harness_.StateNow().Failures, 2u);
    // The one-day limit applies after the jitter is added, so 86,400 plus any spread is still
    // 86,400. A longer pause would fall outside the range in which a cooldown is in force.
    EXPECT_EQ(harness_.StateNow().PausedUntil - start, std::min<std::int64_t>(pause + spread, 86'400)) << retry_after;
  }
  // The counted failure was saved.
  EXPECT_NE(Platform::TestFolder::TestFolder::ReadFile(harness_.UpdateStateFile()).find(R"("Failures":2)"),
            std::string::npos);
}

// Starts from 3 failures, so that both a reset to 0 and a step to 4 would show.
TEST_F(HostedRequestsTest, OtherStatusesAndCancellationLeaveTheBackOffAlone) {
  SetFailures(3);
  harness_.Server().Script(ResourceUrl(MarketHttp::kManifestPath), Answer{.Status = 404});
  EXPECT_EQ(Outcome(Request()), "HostedResources Resource source returned HTTP 404; cached files retained.");
  EXPECT_EQ(harness_.StateNow().Failures, 3u);
  EXPECT_EQ(harness_.StateNow().PausedUntil, 0);

  // The server holds back the head of a 503, so the cancel arrives with the request under way. Had
  // that answer been counted, the failures would have gone to 4.
  harness_.Server().Script(ResourceUrl(MarketHttp::kManifestPath), Answer{.Status = 503, .HoldHead = true});
  auto cancel = MakeWatch(false);
  auto slot = std::make_shared<std::optional<Response>>();
  // The task uses the lock by reference, so it shares ownership of it and keeps it alive for as
  // long as it runs.
  auto held = std::make_shared<UpdateStateLock::Held>(harness_.Hold());
  // The lambda captures nothing on purpose: its closure is a temporary that is gone before the
  // coroutine ends, while parameters are kept in the coroutine's own frame.
  auto task = harness_.Runtime().Spawn(
      [](HostedResourceUpdater updater, std::shared_ptr<UpdateStateLock::Held> held, MarketHttp::CancelReceiver cancel,
         std::shared_ptr<std::optional<Response>> slot) -> Task<void> {
        HostedRequest request{.Path = std::string(MarketHttp::kManifestPath), .Limit = 1'000, .ETag = std::nullopt};
        *slot = co_await RequestWithServerCooldown(updater, **held, std::move(request), std::move(cancel));
      }(harness_.Updater(), held, cancel.second, slot));
  ASSERT_TRUE(harness_.Server().WaitForHeld(1));
  // The cancel is set only after the server reports the held request, and the task is joined
  // before the answer is released. The outcome can therefore come from the cancel alone.
  cancel.first.Set(true);
  harness_.Run(task.Join());
  held.reset();
  harness_.Server().Release();
  ASSERT_TRUE(slot->has_value());
  EXPECT_EQ(Outcome(**slot), "Cancelled Refresh cancelled.");
  EXPECT_EQ(harness_.StateNow().Failures, 3u);
  EXPECT_EQ(harness_.StateNow().PausedUntil, 0);
}

// The gap is measured from start to start: 200 ms have passed since the first request, so the
// second waits 500 - 200 = 300 ms.
TEST_F(HostedRequestsTest, RequestsStartHalfASecondApart) {
  EXPECT_EQ(Outcome(Request()), "ok 200");
  EXPECT_TRUE(harness_.Spacings().empty());  // The first of the process waits for nothing.
  const auto first = *harness_.StateNow().LastRequestStart;
  harness_.Clock()->Advance(200ms);
  EXPECT_EQ(Outcome(Request()), "ok 200");
  EXPECT_EQ(harness_.Spacings(), std::vector<Duration>{Duration(300ms)});
  EXPECT_GE(*harness_.StateNow().LastRequestStart - first, 500ms);
  harness_.Clock()->Advance(501ms);
  EXPECT_EQ(Outcome(Request()), "ok 200");
  // 501 ms is already past the gap, so no second wait is recorded.
  EXPECT_EQ(harness_.Spacings().size(), 1u);
}

// A 404 says nothing about the server's load, so it sets no pause, yet the next check still moves
// on by an hour plus jitter. Otherwise a missing manifest would be asked for at each refresh.
TEST_F(HostedRequestsTest, AManifest404KeepsTheBackOffButMovesTheNextCheck) {
  const std::int64_t now = harness_.Now();
  harness_.Server().Script(ResourceUrl(MarketHttp::kManifestPath), Answer{.Status = 404});
  const auto manifest = Manifest();
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().Message, "Resource source returned HTTP 404; cached files retained.");
  const State state = harness_.StateNow();
  EXPECT_EQ(state.Failures, 0u);
  EXPECT_EQ(state.PausedUntil, 0);
  EXPECT_EQ(state.NextCheck, now + 3'600 + kStartJitter);
  EXPECT_GE(state.NextCheck - now, 3'600);
  // Here the jitter is used in full, up to 900 s: 3,600 + 900 = 4,500. The cut to 60 s belongs to
  // the failure pause.
  EXPECT_LE(state.NextCheck - now, 4'500);
  // Not due now, and nothing stored.
  EXPECT_EQ(Manifest().error().Message, "No hosted manifest available; bundled and cached resources retained.");
  // Still one request: the second call was answered from the schedule and the empty store.
  EXPECT_EQ(harness_.Server().Requests().size(), 1u);
}

TEST_F(HostedRequestsTest, AManifestCheckStoresTheManifestAndSendsItsValidators) {
  ASSERT_TRUE(Manifest());
  State state = harness_.StateNow();
  ASSERT_TRUE(state.ETag);
  EXPECT_EQ(state.Manifest, site_.Manifest());
  state.NextCheck = harness_.Now() + 2 * 86'400;  // A clock moved back: due at once.
  // Planted by hand, so that the next check has both validators to send.
  state.LastModified = "Wed, 21 Oct 2026 07:28:00 GMT";
  harness_.SetState(state);
  harness_.Server().ScriptBy(ResourceUrl(MarketHttp::kManifestPath), [](const LocalSourceServer::SeenRequest&) {
    return Answer{.Status = 304};
  });
  // The 304 has no body, so this success rests on the manifest stored by the first check.
  ASSERT_TRUE(Manifest());
  const auto seen = harness_.Server().Requests().back();
  EXPECT_EQ(seen.Header("If-None-Match"), state.ETag);
  EXPECT_EQ(seen.Header("If-Modified-Since"), state.LastModified);
  // The validators belong to the manifest. Sent with a file request, they could draw a 304 that
  // carries no bytes to verify.
  ASSERT_TRUE(Download(Signature()));
  const auto file = harness_.Server().Requests().back();
  EXPECT_EQ(file.Header("If-None-Match"), std::nullopt);
  EXPECT_EQ(file.Header("If-Modified-Since"), std::nullopt);
}

// A host that answers 304 whenever If-Modified-Since comes: after the stored
// copy was dropped at load, the next request must carry neither validator.
TEST_F(HostedRequestsTest, ADroppedCopyIsFetchedAgainWithoutValidators) {
  // The state goes into the file and not through SetState, because the copy is dropped while the
  // file is being loaded. The schema version is all that differs from a manifest that would be
  // kept.
  State stored;
  stored.Manifest = site_.Manifest();
  stored.Manifest->SchemaVersion = 2;
  stored.ETag = "\"old\"";
  stored.LastModified = "Wed, 21 Oct 2026 07:28:00 GMT";
  Platform::TestFolder::TestFolder::WriteFile(harness_.UpdateStateFile(), *EncodeUpdateState(stored));
  const std::string body = Tracking::ResourceDocuments::ManifestText(site_.Manifest());
  harness_.Server().ScriptBy(ResourceUrl(MarketHttp::kManifestPath), [body](const LocalSourceServer::SeenRequest& seen) {
    // A validator kept without its copy would end here, in a 304 with nothing to fall back on.
    if (seen.Header("If-Modified-Since")) return Answer{.Status = 304};
    return Answer{.Headers = {{"Last-Modified", "Thu, 22 Oct 2026 07:28:00 GMT"}}, .Body = body};
  });
  const auto manifest = Manifest();
  ASSERT_TRUE(manifest) << manifest.error().Message;
  EXPECT_EQ(*manifest, site_.Manifest());
  const auto seen = harness_.Server().Requests().back();
  EXPECT_EQ(seen.Header("If-None-Match"), std::nullopt);
  EXPECT_EQ(seen.Header("If-Modified-Since"), std::nullopt);
  // The new answer's date replaces the old one, so later checks refer to the copy now stored.
  EXPECT_EQ(harness_.StateNow().LastModified, "Thu, 22 Oct 2026 07:28:00 GMT");
}

// Validators without a manifest can draw a 304 that nothing local can satisfy. The call fails, but
// forgetting both lets the next check ask for the full body.
TEST_F(HostedRequestsTest, AnUnchangedAnswerWithoutACopyForgetsBothValidators) {
  State stored;
  stored.ETag = "\"old\"";
  stored.LastModified = "Wed, 21 Oct 2026 07:28:00 GMT";
  Platform::TestFolder::TestFolder::WriteFile(harness_.UpdateStateFile(), *EncodeUpdateState(stored));
  harness_.Server().Script(ResourceUrl(MarketHttp::kManifestPath), Answer{.Status = 304});
  EXPECT_EQ(Manifest().error().Message, "Server returned an unchanged manifest without a local copy.");
  EXPECT_EQ(harness_.StateNow().ETag, std::nullopt);
  EXPECT_EQ(harness_.StateNow().LastModified, std::nullopt);
}

TEST_F(HostedRequestsTest, AtMost1024FilesWaitOutTheirCooldown) {
  const std::int64_t now = harness_.Now();
  State state = harness_.StateNow();
  // 1,023 entries in force leave room for one more file. The two added below do not count against
  // the limit, since a time more than a day ahead and a time equal to now are both out of force.
  for (int n = 0; n < 1'023; ++n) state.FailedUntil["/Dravel/Snapshots/" + std::to_string(n)] = now + 100;
  state.FailedUntil["/Dravel/Snapshots/far"] = now + 3 * 86'400;  // Pruned.
  state.FailedUntil["/Dravel/Snapshots/past"] = now;               // Pruned.
  harness_.SetState(state);
  ASSERT_TRUE(Download(Signature()));
  // The downloaded file leaves no entry of its own behind, so exactly the 1,023 remain.
  EXPECT_EQ(harness_.StateNow().FailedUntil.size(), 1'023u);
  EXPECT_FALSE(harness_.StateNow().FailedUntil.contains("/Dravel/Snapshots/far"));

  state = harness_.StateNow();
  // The 1,024th entry in force fills the table, and a further file is refused before a request is
  // sent.
  state.FailedUntil["/Dravel/Snapshots/one-more"] = now + 100;
  harness_.SetState(state);
  const std::size_t before = harness_.Server().Requests().size();
  EXPECT_EQ(Download(Signature()).error().Message, "Too many failed hosted files; cached resources retained.");
  EXPECT_EQ(harness_.Server().Requests().size(), before);
}

TEST_F(HostedRequestsTest, OnlyAVerifiedDownloadClearsItsCooldown) {
  const auto entry = Signature();
  const auto bytes = Download(entry);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(Platform::Sha256::Sha256Hex(*bytes), entry.Sha256);
  EXPECT_TRUE(harness_.StateNow().FailedUntil.empty());

  // The right length with the wrong content, so a check of the size alone would let it pass and
  // only the hash can tell.
  std::string wrong(entry.Size, 'x');
  harness_.Server().Script(ResourceUrl(entry.Url), Answer{.Body = wrong});
  EXPECT_EQ(Download(entry).error().Message, "Hosted file integrity check failed; previous file retained.");
  // A failed check bars this file for 900 s, and the next call is turned away by that entry.
  EXPECT_EQ(harness_.StateNow().FailedUntil.at(entry.Url), harness_.Now() + 900);
  EXPECT_EQ(Download(entry).error().Message, "Hosted file retry cooldown is active.");
}

}  // namespace
}  // namespace Desktop::HostedResources
