// IconResponderTests: the "venk-icon" answers of ServeItemIcon (cache,
// built-in set, download, empty 404s) and the one "Icons" line of the
// activity log per change.

#include <gtest/gtest.h>

#include "Desktop/Source/Market/ItemIcons.hpp"
#include "Desktop/Tests/Market/HostedHarness.hpp"
#include "Tracking/Source/Catalogue/BuiltInIcons.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"
#include "Tracking/Tests/Catalogue/IconSamples.hpp"

#include <mutex>

namespace Desktop::ItemIcons {
namespace {

namespace fs = std::filesystem;
namespace IconKeys = Tracking::IconKeys;
using LocalSourceServer::Answer;
using Platform::Shell::SchemeResponse;

// The first key of the bundled set may end in .png or .webp, so tests that use it work out the
// type from its suffix instead of assuming one.
const std::string kBuiltInKey(Tracking::BuiltInIcons::BundledIcons().begin()->first);

class IconResponderTest : public ::testing::Test {
 protected:
  // Every call builds a new IconServices from the fields as they stand, so a test sets with_cache_
  // or icon_list_ first and serves afterwards. The lambdas capture the fixture itself, which must
  // therefore outlive a spawned request.
  IconServices Services() {
    return IconServices{
        .CacheFolder = with_cache_ ? std::optional<fs::path>(rig_.Cache()) : std::nullopt,
        .Owner = owner_,
        .Downloads = DownloadServices{&rig_.Runtime(), LocalSourceServer::MakeTestClient(rig_.Server()), cancel_.second,
                                      rig_.Clock(), nullptr},
        .Register = [this]() -> std::optional<JobToken> {
          // An empty result stands for an owner that is closing. Otherwise the fixture keeps just
          // a weak pointer to the token, so job_ expires as soon as the request lets go of it and
          // shows whether the job still runs.
          if (closing_) return std::nullopt;
          auto token = std::make_shared<int>(0);
          job_ = token;
          return token;
        },
        .RequestIconList = [this]() -> Platform::Runtime::Task<Logic::Expected<std::vector<std::string>>> {
          // This lambda is a coroutine whose `this` sits in the closure, so the closure must
          // outlive the task it returned.
          ++list_requests_;
          co_return icon_list_;
        },
        .Log = log_,
    };
  }
  // Runs one request to its end and hands back what the responder was given. The slot is shared
  // with the responder's lambda, so it stays valid however long the responder lives. Status 0
  // means that no answer came, which no expected status matches.
  SchemeResponse Serve(const std::string& key) {
    auto answer = std::make_shared<std::optional<SchemeResponse>>();
    Platform::Shell::SchemeResponder responder([answer](SchemeResponse response) { *answer = std::move(response); });
    IconServices services = Services();
    rig_.Run(ServeItemIcon(key, std::move(services), std::move(responder)));
    return answer->value_or(SchemeResponse{.Status = 0});
  }
  // Returns the whole log since the fixture was built, so comparing it with a full list also
  // proves that no further line was written.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const auto& entry : log_->SnapshotActivityLog()) lines.push_back(entry.Level + ": " + entry.Message);
    return lines;
  }
  // Writes straight into the icon folder without checking the bytes, which lets a test plant a
  // corrupt entry.
  void CacheFile(const std::string& key, std::string_view bytes) {
    fs::create_directories(rig_.Cache() / "loot-icons");
    Platform::TestFolder::TestFolder::WriteFile(rig_.Cache() / "loot-icons" / key, bytes);
  }

  HostedHarness::HostedRig rig_;
  std::shared_ptr<const IconOwner> owner_ = std::make_shared<const IconOwner>(NewIconDownloadState());
  std::pair<Platform::Channels::WatchSender<bool>, MarketHttp::CancelReceiver> cancel_ =
      Platform::Channels::MakeWatch(false);
  // The callback ignores its entries because the tests read the log through its snapshot.
  std::shared_ptr<const ActivityLog::ActivityLog> log_ =
      std::make_shared<const ActivityLog::ActivityLog>([](const ActivityLog::ActivityEntry&) {});
  bool with_cache_ = true;
  bool closing_ = false;
  std::weak_ptr<void> job_;
  int list_requests_ = 0;
  std::vector<std::string> icon_list_;
};

const std::vector<std::pair<std::string, std::string>> kPngHeaders = {{"Content-Type", "image/png"},
                                                                      {"Cache-Control", "private, max-age=3600"}};

// Length and suffix alone do not make a key valid: 64 capital letters before .png are refused, and
// no request goes out.
TEST_F(IconResponderTest, AKeyOutOfFormGetsAnEmpty404) {
  const SchemeResponse answer = Serve(std::string(64, 'A') + ".png");
  EXPECT_EQ(answer.Status, 404);
  EXPECT_TRUE(answer.Headers.empty());
  EXPECT_TRUE(answer.Body.empty());
  EXPECT_EQ(Lines(), std::vector<std::string>{"Warning: Couldn't load an item icon. Invalid icon key."});
  EXPECT_TRUE(rig_.Server().Requests().empty());
}

TEST_F(IconResponderTest, BuiltInIconsNeedNoCacheFolder) {
  with_cache_ = false;
  const SchemeResponse answer = Serve(kBuiltInKey);
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, *Tracking::BuiltInIcons::FindBundledIcon(kBuiltInKey));
  const std::string type = kBuiltInKey.ends_with(".png") ? "image/png" : "image/webp";
  EXPECT_EQ(answer.Headers, (std::vector<std::pair<std::string, std::string>>{
                                {"Content-Type", type}, {"Cache-Control", "private, max-age=3600"}}));
  EXPECT_EQ(Lines(), std::vector<std::string>{"Info: Item icons are loading."});
  // Any other key without a cache folder.
  EXPECT_EQ(Serve(IconKeys::DeriveItemIconKey(5)).Status, 404);
  // The earlier success left the Info line in the log, so the failure's line is the last of two.
  EXPECT_EQ(Lines().back(), "Warning: Couldn't load an item icon. Assets unavailable.");
}

TEST_F(IconResponderTest, TheCacheComesBeforeTheBuiltInSet) {
  const bool png = kBuiltInKey.ends_with(".png");
  // The cached sample has to be in the format of the key's suffix. Being 3 by 3 and made here, it
  // can be told apart from the bundled icon.
  const std::string cached = png ? Tracking::IconSamples::Png(3, 3) : Tracking::IconSamples::Webp(3, 3);
  CacheFile(kBuiltInKey, cached);
  EXPECT_EQ(Serve(kBuiltInKey).Body, cached);
  // Overwrites the good entry. The unusable file is passed over for the bundled icon, and the log
  // stays at one line because both requests succeeded.
  CacheFile(kBuiltInKey, "corrupt");
  const SchemeResponse answer = Serve(kBuiltInKey);
  EXPECT_EQ(answer.Status, 200);
  EXPECT_EQ(answer.Body, *Tracking::BuiltInIcons::FindBundledIcon(kBuiltInKey));
  EXPECT_EQ(Lines(), std::vector<std::string>{"Info: Item icons are loading."});
}

TEST_F(IconResponderTest, OnlyIconsTheWorkerListsAreDownloaded) {
  // Neither entry leads to the key of item 5, so the request ends after one look at the list and
  // before any download.
  icon_list_ = {"other/a.png", "7"};
  const SchemeResponse answer = Serve(IconKeys::DeriveItemIconKey(5));
  EXPECT_EQ(answer.Status, 404);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Warning: Couldn't load an item icon. Icon is not in the loaded catalogue."});
  EXPECT_EQ(list_requests_, 1);
  EXPECT_TRUE(rig_.Server().Requests().empty());
}

// Follows one icon through all its steps: the key of item 42 matches the entry "42", the item page
// names /items/new_icon/42.webp, that image is fetched, and the WebP bytes are answered as PNG.
TEST_F(IconResponderTest, ALootItemsIconComesFromItsItemPage) {
  icon_list_ = {"new_icon/x.png", "042", "42"};  // "042" is not an item id's form.
  const IconKeys::IconSource item = *IconKeys::TryResolveIconPath(IconKeys::ItemIconPath(42));
  rig_.Server().Script(item.Url, Answer{.Body = "<script type=\"application/ld+json\">{\"url\":\"/us/item/42/\","
                                                "\"image\":\"/items/new_icon/42.webp\"}</script>"});
  // Holding back the image's response keeps the download running while the test looks at job_.
  rig_.Server().Script(IconKeys::TryResolveIconPath("new_icon/42.webp")->Url,
                       Answer{.Body = Tracking::IconSamples::Webp(), .HoldHead = true});
  auto answer = std::make_shared<std::optional<SchemeResponse>>();
  Platform::Shell::SchemeResponder responder([answer](SchemeResponse response) { *answer = std::move(response); });
  IconServices services = Services();
  // Spawned and not sent through Serve, which would block until the answer and leave no moment to
  // look at the running job.
  auto task = rig_.Runtime().Spawn(ServeItemIcon(IconKeys::DeriveItemIconKey(42), std::move(services), std::move(responder)));
  ASSERT_TRUE(rig_.Server().WaitForHeld(1));
  EXPECT_FALSE(job_.expired());  // The running download counts as an active job.
  rig_.Server().Release();
  // The join has to follow Release, since the download cannot finish while its response is held.
  task.BlockingJoin();
  EXPECT_TRUE(job_.expired());
  ASSERT_TRUE(*answer);
  EXPECT_EQ((*answer)->Status, 200);
  EXPECT_EQ((*answer)->Headers, kPngHeaders);
  EXPECT_TRUE(IconKeys::ValidateIconBytes((*answer)->Body, "png"));
}

// The log follows changes of outcome, not requests: ten equal failures give one Warning, the first
// success gives one Info, and the second success adds nothing.
TEST_F(IconResponderTest, LogsOneLinePerChange) {
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Serve("x").Status, 404);
  EXPECT_EQ(Serve(kBuiltInKey).Status, 200);
  EXPECT_EQ(Serve(kBuiltInKey).Status, 200);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Warning: Couldn't load an item icon. Invalid icon key.",
                                                "Info: Item icons are loading."}));
}

// The key is a bundled one that would otherwise be answered with 200, so the 404 shows that a
// refused registration outranks an icon that is at hand.
TEST_F(IconResponderTest, AClosingOwnerTakesNoRequest) {
  closing_ = true;
  EXPECT_EQ(Serve(kBuiltInKey).Status, 404);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Warning: Couldn't load an item icon. Icon owner is closing."});
}

}  // namespace
}  // namespace Desktop::ItemIcons
