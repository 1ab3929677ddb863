// ProgramSignalTests: the real program under a private Xvfb with the stand-in
// capture worker playing a short hunt. Tracking is started with the global
// shortcut, the pickups are applied, and the program is then asked to close:
// by its main window's close request, by SIGTERM, by SIGINT, or by SIGTERM
// twice (the second while the close runs). Every way ends with exit code 0
// and leaves the same stored sessions, field by field but for identities and
// times. Kept apart from the other tests: the X11 headers' macros clash with
// names of the program.

#include "Desktop/Tests/Run/ProgramProcess.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Platform/Tests/XvfbServer.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Catalogue/EmbeddedSnapshots.hpp"
#include "Tracking/Source/Storage/PreferencesStore.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Last: its macros must not reach the headers above.
#include "Platform/Tests/X11Windows.hpp"

namespace {

namespace fs = std::filesystem;
using Platform::TestFolder::TestFolder;
namespace Json = Tracking::Json;

constexpr std::string_view kMainTitle = "Venk's Sarnwell Tracker";
constexpr std::string_view kShortcut = "Ctrl+F9";
constexpr uint64_t kPickups = 5;
constexpr uint64_t kQuantityEach = 3;

// Polls `condition` every 50 ms until it holds or `limit` passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// An item of the built-in catalogue, for the hunt's pickups.
uint32_t SomeItem(const TestFolder& folder) {
  const fs::path cache = folder / "catalogue";
  EXPECT_TRUE(Tracking::EmbeddedSnapshots::LoadEmbeddedMarketSnapshots(cache));
  const auto catalogue = Tracking::Catalogue::LoadReferenceCatalogue(cache, "NA");
  EXPECT_FALSE(catalogue.MarketRows.empty());
  return catalogue.MarketRows.empty() ? 1 : catalogue.MarketRows.begin()->first;
}

// Identities (the session's, the capture run's, the count of saves) and clock
// readings (and the rates drawn from them) differ from run to run; nothing else may.
const std::set<std::string, std::less<>> kVaryingMembers{"Id",          "CaptureEpoch", "Revision",
                                                          "StartedAt",   "DateLabel",    "ElapsedTime",
                                                          "SilverPerHourGraph"};

// The differences between two stored documents, one line each, with the path of the member.
void Compare(const Json::Value& expected, const Json::Value& actual, const std::string& path,
             std::vector<std::string>& differences) {
  const Json::Object* left = expected.AsObject();
  const Json::Object* right = actual.AsObject();
  if (left != nullptr && right != nullptr) {
    std::set<std::string> keys;
    for (const Json::Member& member : *left) keys.insert(member.Key);
    for (const Json::Member& member : *right) keys.insert(member.Key);
    for (const std::string& key : keys) {
      if (kVaryingMembers.contains(key)) continue;
      const Json::Value* a = left->Find(key);
      const Json::Value* b = right->Find(key);
      if (a == nullptr || b == nullptr) differences.push_back(path + "." + key + " is in one run only");
      else Compare(*a, *b, path + "." + key, differences);
    }
    return;
  }
  const Json::Array* first = expected.AsArray();
  const Json::Array* second = actual.AsArray();
  if (first != nullptr && second != nullptr) {
    if (first->size() != second->size()) {
      differences.push_back(path + " has " + std::to_string(first->size()) + " and " +
                            std::to_string(second->size()) + " elements");
      return;
    }
    for (size_t i = 0; i < first->size(); ++i)
      Compare((*first)[i], (*second)[i], path + "[" + std::to_string(i) + "]", differences);
    return;
  }
  if (!(expected == actual)) differences.push_back(path + " differs");
}

// How the run is asked to close.
enum class CloseBy { Window, Sigterm, Sigint, SigtermTwice };

// One run of the real program over a fresh data folder: started, tracking
// switched on with the shortcut, the hunt played, then closed.
class ProgramRun {
 public:
  explicit ProgramRun(uint32_t item) {
    const fs::path data = folder_ / "data";
    fs::create_directories(data);
    Tracking::PreferencesStore::TrackingPreferences preferences = Tracking::PreferencesStore::DefaultPreferences();
    preferences.Shortcut = std::string(kShortcut);
    preferences.PersistentSession = true;  // A running session is then checkpointed, which the test watches.
    EXPECT_TRUE(Tracking::PreferencesStore::ImportPreferences(
        {data, Tracking::StoreFiles::kPreferencesStoreLimits}, preferences));
    std::ofstream scenario(folder_ / "hunt.jsonl");
    for (uint64_t i = 0; i < kPickups; ++i)
      scenario << R"({"Action":"Pickup","Entries":[{"ItemId":)" << item << R"(,"Quantity":")" << kQuantityEach
               << R"("}],"DelayMilliseconds":200})" << "\n";
  }

  // Runs the program to its end; false (with a failure) when a step did not happen.
  bool Run(CloseBy close_by) {
    const int out = open((folder_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((folder_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    program_.emplace(std::vector<std::string>{},
                     std::vector<std::string>{"VENKTRACKER_DATA_DIRECTORY=" + (folder_ / "data").string(),
                                              "CAPTURE_REPLAY_SCENARIO=" + (folder_ / "hunt.jsonl").string()},
                     out, err);
    close(out);
    close(err);
    const Platform::Testing::X11Connection x11;
    if (!WaitFor([&] { return x11.IsShown(kMainTitle); })) return Fail("the main window was not shown");
    if (!StartTracking()) return Fail("the hunt was not tracked");
    switch (close_by) {
      case CloseBy::Window:
        if (!x11.SendCloseRequest(kMainTitle)) return Fail("no close request");
        break;
      case CloseBy::Sigterm:
        program_->Signal(SIGTERM);
        break;
      case CloseBy::Sigint:
        program_->Signal(SIGINT);
        break;
      case CloseBy::SigtermTwice:
        program_->Signal(SIGTERM);
        // The capture worker ends in the middle of the close, before the final save.
        if (!WaitFor([&] { return !program_->HasChild("Capture.exe"); }))
          return Fail("the close did not stop capture");
        program_->Signal(SIGTERM);
        break;
    }
    const std::optional<int> status = program_->WaitForEnd();
    if (!status) return Fail("the program did not end after the close");
    exit_code_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    return true;
  }

  std::optional<int> ExitCode() const { return exit_code_; }
  std::string Errors() const { return TestFolder::ReadFile(folder_ / "err"); }

  // The stored sessions, as the program wrote them.
  std::optional<Json::Value> StoredSessions() const {
    auto document = Tracking::StoreFiles::ReadGzipJson(folder_ / "data" / "sessions.qxdata",
                                                       Tracking::StoreFiles::kSessionStoreLimits);
    if (!document) return std::nullopt;
    return std::move(*document);
  }

 private:
  // The shortcut toggles tracking once the preferences are applied, which the
  // start does without a sign outside: a press that came too early has done
  // nothing, and the next is pressed only when no loot was saved meanwhile
  // (a running session is checkpointed every 5 s).
  bool StartTracking() {
    for (int press = 0; press < 3; ++press) {
      if (std::system("xdotool key ctrl+F9") != 0) return false;
      if (WaitFor([&] { return StoredQuantity() > 0; }, std::chrono::seconds(15)))
        return WaitFor([&] { return StoredQuantity() == kPickups * kQuantityEach; });
    }
    return false;
  }

  // The quantity of loot in the stored running session.
  uint64_t StoredQuantity() const {
    const auto sessions = StoredSessions();
    const Json::Value* active = sessions ? sessions->Find("Data") : nullptr;
    active = active ? active->Find("Active") : nullptr;
    const Json::Value* report = active ? active->Find("Report") : nullptr;
    const Json::Value* loot = report ? report->Find("Loot") : nullptr;
    if (loot == nullptr || loot->AsArray() == nullptr) return 0;
    uint64_t total = 0;
    for (const Json::Value& line : *loot->AsArray()) {
      const Json::Value* quantity = line.Find("Quantity");
      if (quantity != nullptr && quantity->AsString() != nullptr) total += std::stoull(*quantity->AsString());
    }
    return total;
  }

  bool Fail(std::string_view what) {
    ADD_FAILURE() << what << "\n" << Errors();
    return false;
  }

  TestFolder folder_;
  std::optional<Desktop::Testing::ProgramProcess> program_;
  std::optional<int> exit_code_;
};

class ProgramSignalTest : public ::testing::TestWithParam<CloseBy> {};

TEST_P(ProgramSignalTest, TheCloseEndsWithZeroAndSavesWhatTheWindowsCloseSaves) {
  Platform::Testing::XvfbServer server("1920x1080x24");
  ASSERT_TRUE(server.Running());
  const TestFolder catalogue;
  const uint32_t item = SomeItem(catalogue);
  ProgramRun window(item);
  ASSERT_TRUE(window.Run(CloseBy::Window));
  EXPECT_EQ(window.ExitCode(), 0) << window.Errors();
  ProgramRun signalled(item);
  ASSERT_TRUE(signalled.Run(GetParam()));
  EXPECT_EQ(signalled.ExitCode(), 0) << signalled.Errors();

  const auto expected = window.StoredSessions();
  const auto actual = signalled.StoredSessions();
  ASSERT_TRUE(expected && actual);
  std::vector<std::string> differences;
  Compare(*expected, *actual, "sessions", differences);
  for (const std::string& difference : differences) ADD_FAILURE() << difference;
  // The hunt is in what both saved.
  const Json::Value* loot = expected->Find("Data")->Find("Active")->Find("Report")->Find("Loot");
  ASSERT_NE(loot, nullptr);
  EXPECT_EQ(loot->AsArray()->size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalTest,
                         ::testing::Values(CloseBy::Sigterm, CloseBy::Sigint, CloseBy::SigtermTwice),
                         [](const ::testing::TestParamInfo<CloseBy>& info) -> std::string {
                           switch (info.param) {
                             case CloseBy::Sigterm: return "Sigterm";
                             case CloseBy::Sigint: return "Sigint";
                             case CloseBy::SigtermTwice: return "SigtermTwice";
                             case CloseBy::Window: break;
                           }
                           return "Window";
                         });

}  // namespace
