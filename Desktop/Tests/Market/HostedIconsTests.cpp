// HostedIconsTests: the daily icon index and the mirrored icons, against the
// local resource host, under the update-state lock and its back-off.

#include <gtest/gtest.h>

#include "Desktop/Source/Market/HostedIcons.hpp"
#include "Desktop/Source/Market/HostedRequests.hpp"
#include "Desktop/Tests/Market/HostedHarness.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Tests/Catalogue/IconSamples.hpp"

namespace Desktop::HostedResources {
namespace {

using HostedHarness::HostedRig;
using HostedHarness::ResourceUrl;
using LocalSourceServer::Answer;
using Platform::Channels::MakeWatch;
using IconResult = Logic::Expected<std::optional<std::string>>;

// Fetches mirrored icons through an updater whose saved state and fake clock the tests can set. A
// fetch passes the manifest check first, then asks for the icon index if it is due, and downloads
// the icon only if the index lists its key. Each stage can end the fetch, so the tests count the
// requests that reached the server as well as checking the result. State lasts between calls
// within a test, and many cases depend on an index stored by an earlier fetch.
const std::string kPngKey = Tracking::IconKeys::TryResolveIconPath("new_icon/a.png")->Key;
// The fixture does not list this key, so fetching it exercises the manifest and index stages
// without an icon download.
const std::string kOtherKey = Tracking::IconKeys::TryResolveIconPath("new_icon/b.png")->Key;

// Puts three results into one comparable text: an error as its code and message, an icon as
// "bytes", and success without an icon as "nothing". It does not look at the bytes, so a test that
// cares about them must compare them itself.
std::string Outcome(const IconResult& result) {
  if (!result) return result.error().Code + " " + result.error().Message;
  return *result ? "bytes" : "nothing";
}

// Size and digest are computed from the given bytes, so the entry fits the file unless a test
// serves other bytes afterwards.
std::string EntryText(std::string_view key, std::string_view bytes) {
  return "\"" + std::string(key) + "\":{\"Url\":\"/Dravel/Icons/" + std::string(key) + "\",\"Size\":" +
         std::to_string(bytes.size()) + ",\"Sha256\":\"" + Platform::Sha256::Sha256Hex(bytes) + "\"}";
}

class HostedIconsTest : public ::testing::Test {
 protected:
  HostedIconsTest() { MirrorIcon(kPngKey, icon_); }

  // Lists the key in the index and serves its file.
  void MirrorIcon(const std::string& key, const std::string& bytes) {
    // The new index holds this one entry, so a second call replaces the earlier listing instead of
    // adding to it.
    ServeIndex(R"({"Version":1,"Icons":{)" + EntryText(key, bytes) + "}}");
    harness_.Server().Script(ResourceUrl("/Dravel/Icons/" + key), Answer{.Body = bytes});
  }
  void ServeIndex(std::string body, std::string etag = "\"index-2\"") {
    harness_.Server().Script(ResourceUrl(kIndexPath),
                             Answer{.Headers = {{"ETag", std::move(etag)}, {"Last-Modified", "Fri, 01 Jan 2027 00:00:00 GMT"}},
                                    .Body = std::move(body)});
  }
  IconResult Steps(const std::string& key) {
    auto cancel = MakeWatch(false);
    return harness_.Run(FetchHostedIconSteps(harness_.Updater(), key, cancel.second));
  }
  IconResult Fetch(const std::string& key) {
    auto cancel = MakeWatch(false);
    return harness_.Run(FetchHostedIcon(harness_.Updater(), key, cancel.second));
  }
  // Counts exact URLs over all requests the server has seen, so a test that starts midway compares
  // with an earlier count.
  std::size_t Asked(std::string_view path) {
    std::size_t count = 0;
    for (const auto& request : harness_.Server().Requests()) count += request.Url == ResourceUrl(path) ? 1 : 0;
    return count;
  }
  // Copies the state, changes one field and writes it back. Both steps take the update lock, so do
  // not call this while a test holds it.
  void SetNextIndex(std::int64_t next) {
    State state = harness_.StateNow();
    state.NextIndex = next;
    harness_.SetState(state);
  }

  HostedRig harness_;
  std::string icon_ = Tracking::IconSamples::Png();
};

TEST_F(HostedIconsTest, ReturnsTheMirroredIcon) {
  const std::int64_t start = harness_.Now();  // The spacing of the requests moves the clock on.
  const IconResult result = Fetch(kPngKey);
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(**result, icon_);
  EXPECT_EQ(harness_.StateNow().NextIndex, start + 86'400);
  EXPECT_EQ(harness_.StateNow().IndexETag, "\"index-2\"");
  EXPECT_EQ(Outcome(Fetch(kOtherKey)), "nothing");  // Not listed.
  // The missing key did not cause a second index request: a stored index also answers for what it
  // lacks.
  EXPECT_EQ(Asked(kIndexPath), 1u);                  // Fresh for a day.
}

TEST_F(HostedIconsTest, AsksForTheIndexOnlyWhenItIsDue) {
  // The index waits only when its next time lies 1 to 86,400 seconds ahead. At 0 it is due, and
  // 86,401 is further off than one day's wait can set, so it is asked for again.
  for (const auto& [ahead, asked] : std::vector<std::pair<std::int64_t, bool>>{
           {0, true}, {86'400, false}, {86'401, true}, {1, false}}) {
    // Read before each call: the spacing of the requests moves the clock on.
    const std::int64_t now = harness_.Now();
    SetNextIndex(now + ahead);
    const std::size_t before = Asked(kIndexPath);
    (void)Fetch(kOtherKey);
    EXPECT_EQ(Asked(kIndexPath), before + (asked ? 1 : 0)) << ahead;
    // A request puts the next time a day after the reading made before the call; without one the
    // field stays as it was.
    EXPECT_EQ(harness_.StateNow().NextIndex, now + (asked ? 86'400 : ahead)) << ahead;
  }
}

TEST_F(HostedIconsTest, AnUnchangedIndexKeepsItsValidatorsAndMovesOn) {
  ASSERT_EQ(Outcome(Fetch(kPngKey)), "bytes");
  const State before = harness_.StateNow();
  harness_.Server().Script(ResourceUrl(kIndexPath), Answer{.Status = 304});
  // One second more than a day, so the index is due and the request can be answered with 304.
  harness_.Clock()->Advance(std::chrono::seconds(86'401));
  const std::int64_t start = harness_.Now();
  ASSERT_EQ(Outcome(Fetch(kPngKey)), "bytes");
  const State after = harness_.StateNow();
  EXPECT_EQ(after.Index, before.Index);
  EXPECT_EQ(after.IndexETag, before.IndexETag);
  EXPECT_EQ(after.IndexLastModified, before.IndexLastModified);
  EXPECT_GE(after.NextIndex, start + 86'400);  // After the manifest check, before the index request.
  EXPECT_LE(after.NextIndex, harness_.Now() + 86'400);
  // The icon download is the last request, so the index request is the one before it. It must send
  // the stored ETag for the server to be able to answer 304.
  EXPECT_EQ(harness_.Server().Requests().at(harness_.Server().Requests().size() - 2).Header("If-None-Match"),
            "\"index-2\"");
  EXPECT_EQ(harness_.Server().Requests().back().Url, ResourceUrl("/Dravel/Icons/" + kPngKey));
}

TEST_F(HostedIconsTest, RejectsTheWholeOfABadIndex) {
  ASSERT_EQ(Outcome(Fetch(kPngKey)), "bytes");
  const State before = harness_.StateNow();
  std::string many = R"({"Version":1,"Icons":{)";
  // The loop includes its end value and so writes 100,001 entries.
  for (int i = 0; i <= 100'000; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + R"(":["",1,"",null])";
  many += "}}";
  // The digest is the right one for empty content, which leaves the size of 0 as the only fault.
  const std::string zero = R"({"Version":1,"Icons":{")" + kOtherKey + R"(":{"Url":"/Dravel/Icons/)" + kOtherKey +
                           R"(","Size":0,"Sha256":")" + Platform::Sha256::Sha256Hex("") + R"("}}})";
  std::string capitals = R"({"Version":1,"Icons":{)" + EntryText(kOtherKey, "x") + "}}";
  // The 10 skips the characters of "Sha256":" including the opening quote, so the loop raises just
  // the 64 hex digits. The digest keeps its value and differs only in case.
  const std::size_t digest = capitals.find(R"("Sha256":")") + 10;
  for (std::size_t i = digest; i < digest + 64; ++i) capitals[i] = static_cast<char>(std::toupper(capitals[i]));
  const struct {
    std::string Body;
    std::string_view Outcome;
  } cases[] = {
      {R"({"Version":2,"Icons":{}})", "HostedResources Unsupported hosted icon index."},
      {many, "HostedResources Unsupported hosted icon index."},
      {zero, "HostedResources Invalid hosted icon descriptor."},
      {capitals, "HostedResources Invalid hosted icon descriptor."},
      {R"({"Version":1,"Icons":[]})", "HostedResources Invalid hosted icon index."},
      {"not json", "HostedResources Invalid hosted icon index."},
  };
  for (const auto& test : cases) {
    ServeIndex(test.Body);
    // Zero lies in the past, so the next call has to ask for the bad index.
    SetNextIndex(0);
    // A rejected index still moves the next time on by a day. The Fetch at the end of the round
    // therefore uses the stored index and does not meet the bad one again.
    EXPECT_EQ(Outcome(Steps(kPngKey)), test.Outcome);
    EXPECT_EQ(harness_.StateNow().Index, before.Index);
    EXPECT_EQ(harness_.StateNow().IndexETag, before.IndexETag);
    // Within the day the old index still answers.
    EXPECT_EQ(Outcome(Fetch(kPngKey)), "bytes");
  }
}

TEST_F(HostedIconsTest, AWrongDigestGivesNothingAndCoolsTheFileDown) {
  std::string wrong = icon_;
  // Flipping one bit keeps the length, so the size still matches and only the digest can fail.
  wrong.back() ^= 1;
  harness_.Server().Script(ResourceUrl("/Dravel/Icons/" + kPngKey), Answer{.Body = wrong});
  EXPECT_EQ(Outcome(Steps(kPngKey)), "HostedResources Hosted file integrity check failed; previous file retained.");
  EXPECT_EQ(Asked("/Dravel/Icons/" + kPngKey), 1u);
  // The right file is served from here on, so "nothing" at 600 seconds can only come from the
  // cooldown.
  harness_.Server().Script(ResourceUrl("/Dravel/Icons/" + kPngKey), Answer{.Body = icon_});
  harness_.Clock()->Advance(std::chrono::seconds(600));
  EXPECT_EQ(Outcome(Fetch(kPngKey)), "nothing");
  EXPECT_EQ(Asked("/Dravel/Icons/" + kPngKey), 1u);
  harness_.Clock()->Advance(std::chrono::seconds(301));  // 900 s after the failed download.
  EXPECT_EQ(Outcome(Fetch(kPngKey)), "bytes");
}

TEST_F(HostedIconsTest, MirroredBytesMustBeAnIconOfTheKeysFormat) {
  const std::string webp = Tracking::IconSamples::Webp();
  // The listing has the right size and digest for these bytes, so the integrity check passes and
  // the format check is what refuses WebP data under a .png key.
  MirrorIcon(kPngKey, webp);
  EXPECT_EQ(Outcome(Steps(kPngKey)), "MarketData Icon contents do not match its type.");
  EXPECT_EQ(Outcome(Steps("NOT-A-KEY.png")), "HostedResources Invalid hosted icon key.");
}

TEST_F(HostedIconsTest, TheServerCooldownKeepsTheMirrorUnasked) {
  ASSERT_EQ(Outcome(Fetch(kOtherKey)), "nothing");  // The index is stored.
  State state = harness_.StateNow();
  // This pause covers the whole host, unlike the cooldown of a single file after a failed
  // download.
  state.PausedUntil = harness_.Now() + 600;
  harness_.SetState(state);
  const std::size_t before = harness_.Server().Requests().size();
  EXPECT_EQ(Outcome(Fetch(kPngKey)), "nothing");  // Listed, but its download is refused.
  SetNextIndex(0);
  EXPECT_EQ(Outcome(Fetch(kPngKey)), "nothing");  // A due index is refused.
  // The count takes in every URL, so it also shows that the manifest was not asked for during the
  // pause.
  EXPECT_EQ(harness_.Server().Requests().size(), before);
}

TEST_F(HostedIconsTest, WithoutAManifestNothingIsMirrored) {
  harness_.Server().Script(ResourceUrl(MarketHttp::kManifestPath), Answer{.Status = 404});
  EXPECT_EQ(Outcome(Fetch(kPngKey)), "nothing");
  // The icon is listed and served, but a failed manifest check ends the fetch before the index
  // request.
  EXPECT_EQ(Asked(kIndexPath), 0u);
}

TEST_F(HostedIconsTest, RefusesAnIndexTheStateFileCannotHold) {
  // Array entries are short in the index; the state file writes objects.
  std::string body = R"({"Version":1,"Icons":{)";
  const std::string digest = Platform::Sha256::Sha256Hex("icon");
  for (int i = 0; i < 16'000; ++i) {
    // Hashing the counter gives distinct keys of valid form. An entry takes about 240 characters,
    // so 16,000 of them make some 3.84 million.
    const std::string key = Platform::Sha256::Sha256Hex(std::to_string(i)) + ".webp";
    body += (i ? ",\"" : "\"") + key + R"(":["/Dravel/Icons/)" + key + R"(",2097152,")" + digest + R"(",null])";
  }
  body += "}}";
  // The body must be within the download limit, or the refusal below could come from that limit
  // instead of the state file's.
  ASSERT_LE(body.size(), kMaxIndexBodyBytes);
  ServeIndex(body);
  EXPECT_EQ(Outcome(Steps(kPngKey)), "HostedResources Unsupported hosted icon index.");
  EXPECT_TRUE(harness_.StateNow().Index.empty());
  EXPECT_EQ(harness_.StateNow().NextIndex, harness_.Now() + 86'400);
  // The state still saves.
  auto held = harness_.Hold();
  EXPECT_TRUE(harness_.Run(SaveUpdateState(harness_.Runtime(), *held, harness_.Cache())));
}

}  // namespace
}  // namespace Desktop::HostedResources
