// OddStoreFilesTests: the program's shell, pages and services (the real
// tracking worker) started over a data folder whose session archive,
// preferences or regional price cache is a FIFO, a socket, a link to a valid
// file, a link to nothing, a folder or a device. The start never waits on the
// entry; the main window is revealed; the store's refusal is in the snapshot,
// on the main window and one activity Error line, and stays so on a retry (the
// price cache's is the seeding's Error line); a close the archive blocks says
// so on the main window; the entry is left exactly as it was.

#include "Desktop/Source/Run/DesktopRun.hpp"

#include "Desktop/Tests/Run/ProgramShellFixture.hpp"
#include "Frontend/Source/Pages.hpp"
#include "Platform/Tests/OddEntries.hpp"
#include "Tracking/Source/Storage/PreferencesStore.hpp"
#include "Tracking/Source/Storage/SessionStore.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace Desktop::DesktopRun {
namespace {

namespace fs = std::filesystem;
namespace R = Tracking::Requests;
using Platform::GtkShell::GtkShell;
using Platform::Testing::OddKind;
using Platform::Testing::WaitUntil;

// The refusal a read of such an entry gives: the replacement's own.
constexpr std::string_view kRefused = R"(Validation("Destination must be regular"))";
constexpr std::string_view kSeedingRefused =
    "Offline regional prices could not be prepared. Could not save regional cache; previous data retained.";

enum class StoreFile { Sessions, Preferences, PriceCache };

struct OddCase {
  StoreFile File;
  OddKind Kind;
};

// `text` as the page's script results give it: a JSON string.
std::string JsonText(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') json.push_back('\\');
    json.push_back(c);
  }
  return json + "\"";
}

std::string CaseName(const ::testing::TestParamInfo<OddCase>& info) {
  constexpr std::string_view kFiles[] = {"Sessions", "Preferences", "PriceCache"};
  return std::string(kFiles[static_cast<size_t>(info.param.File)]) +
         std::string(Platform::Testing::OddKindName(info.param.Kind));
}

std::vector<OddCase> AllCases() {
  std::vector<OddCase> cases;
  for (const StoreFile file : {StoreFile::Sessions, StoreFile::Preferences, StoreFile::PriceCache})
    for (const OddKind kind : Platform::Testing::kOddKinds) cases.push_back({file, kind});
  return cases;
}

class OddStoreFilesTest : public Testing::ProgramShellFixture {
 protected:
  fs::path Data() const { return harness.Folder / "data"; }
  fs::path Cache() const { return Data() / "Cache"; }
  fs::path Elsewhere() const { return harness.Folder / "elsewhere"; }

  fs::path Entry(StoreFile file) const {
    switch (file) {
      case StoreFile::Sessions: return Data() / "sessions.qxdata";
      case StoreFile::Preferences: return Data() / "preferences.qxdata";
      case StoreFile::PriceCache: break;
    }
    return Cache() / "market-data" / "NA.qxdata";
  }

  // A valid file of the kind, outside the data folder, for a link to point at.
  fs::path WriteValidFile(StoreFile file) const {
    using Tracking::StoreFiles::StoreDescriptor;
    switch (file) {
      case StoreFile::Sessions:
        EXPECT_TRUE(Tracking::SessionStore::SaveSessionArchive(
            StoreDescriptor{Elsewhere(), Tracking::StoreFiles::kSessionStoreLimits},
            Tracking::StorageSamples::ArchiveForRevision(5, 1, 1)));
        return Elsewhere() / "sessions.qxdata";
      case StoreFile::Preferences:
        EXPECT_TRUE(Tracking::PreferencesStore::SavePreferences(
            StoreDescriptor{Elsewhere(), Tracking::StoreFiles::kPreferencesStoreLimits}, 3,
            Tracking::PreferencesStore::DefaultPreferences()));
        return Elsewhere() / "preferences.qxdata";
      case StoreFile::PriceCache: break;
    }
    EXPECT_EQ(PrepareCacheFolder(Elsewhere()), std::nullopt);
    return Elsewhere() / "market-data" / "NA.qxdata";
  }

  // Puts the entry in place and seeds the cache folder as the run does
  // before its setup; the seeding's failure goes to the setup.
  void Prepare(const OddCase& odd) {
    const fs::path entry = Entry(odd.File);
    fs::create_directories(entry.parent_path());
    const auto made = Platform::Testing::MakeOddEntry(entry, odd.Kind, WriteValidFile(odd.File));
    ASSERT_FALSE(made) << *made;
    before_ = Platform::Testing::ReadEntryState(entry);
    release_.emplace(std::vector<fs::path>{entry});
    harness.Inputs.SeedingFailure = PrepareCacheFolder(Cache());
  }

  // The user's repair: the entry removed and storage retried, after which the
  // services' own close can save (checked on the way).
  void Repair(StoreFile file) {
    EXPECT_EQ(Platform::Testing::ReadEntryState(Entry(file)), before_);
    EXPECT_FALSE(release_->Released());
    fs::remove(Entry(file));
    const auto retried = Send(R::RetryStorage{});
    ASSERT_TRUE(retried) << retried.error().Message;
    EXPECT_EQ(retried->SessionStorageError, std::nullopt);
    EXPECT_EQ(retried->PreferenceStorageError, std::nullopt);
  }

  Platform::GtkShell::GtkShellConfig Config() {
    const auto context = ApplicationContext::BuildGeneratedContext(Frontend::Pages::PageFiles());
    return MakeShellConfig(harness.Services, harness.Inputs.Latch, context);
  }

  // How many Error lines of the activity log read `message`, once the first
  // is there (the log is written as the tracker publishes).
  long ErrorLinesReading(std::string_view message) const {
    const auto count = [&] {
      const auto lines = harness.Lines();
      return std::count_if(lines.begin(), lines.end(),
                           [&](const auto& line) { return line.Level == "Error" && line.Message == message; });
    };
    (void)WaitUntil([&] { return count() > 0; });
    return count();
  }

  static std::string SessionErrorText(GtkShell& gtk) {
    return Page(gtk, "return document.getElementById('SessionError').textContent;");
  }

  static bool WindowShown(GtkShell& gtk) {
    const auto facts = gtk.Facts("main");
    return facts && facts->Mapped;
  }

  Platform::Testing::EntryState before_;
  std::optional<Platform::Testing::FifoRelease> release_;
};

class OddStoreFileTable : public OddStoreFilesTest, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddStoreFileTable, IsRefusedVisiblyWithoutHoldingTheStartAndLeftAlone) {
  const OddCase odd = GetParam();
  Prepare(odd);
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    EXPECT_TRUE(WindowShown(gtk));
    for (const bool retried : {false, true}) {
      SCOPED_TRACE(retried ? "after a retry" : "at start");
      const auto snapshot = retried ? Send(R::RetryStorage{}) : Send(R::Read{});
      ASSERT_TRUE(snapshot) << snapshot.error().Message;
      if (odd.File == StoreFile::PriceCache) {
        EXPECT_EQ(snapshot->SessionStorageError, std::nullopt);
        EXPECT_EQ(snapshot->PreferenceStorageError, std::nullopt);
        EXPECT_EQ(ErrorLinesReading(kSeedingRefused), 1);
        continue;
      }
      const auto& refusal = odd.File == StoreFile::Sessions ? snapshot->SessionStorageError
                                                            : snapshot->PreferenceStorageError;
      EXPECT_EQ(refusal, std::optional<std::string>(kRefused));
      EXPECT_EQ(ErrorLinesReading(kRefused), 1);
      EXPECT_TRUE(WaitUntil([&] { return SessionErrorText(gtk) == JsonText(kRefused); })) << SessionErrorText(gtk);
    }
    Repair(odd.File);
  });
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(AllFilesAndKinds, OddStoreFileTable, ::testing::ValuesIn(AllCases()), CaseName);

// The close saves the session into the archive; while the archive is a FIFO
// it cannot, and the main window stays and says why.
TEST_F(OddStoreFilesTest, AFifoArchiveHoldsTheCloseAndTheMainWindowSaysWhy) {
  Prepare({StoreFile::Sessions, OddKind::Fifo});
  const int code = RunProgramShell("1920x1080x24", Config(), [&](GtkShell& gtk) {
    ASSERT_TRUE(OpenMainWindow(gtk));
    ASSERT_EQ(Page(gtk, "window.closeErrors = [];"
                        " await window.__DRAVEL_HOST__.listen('tracking-error',"
                        "   (event) => window.closeErrors.push(event.payload));"
                        " return true;"),
              "true");
    ASSERT_TRUE(gtk.RequestClose("main"));
    const std::string expected = R"([{"Code":"StorageBlocked","Message":)" + JsonText(kRefused) + "}]";
    EXPECT_TRUE(WaitUntil([&] { return Page(gtk, "return window.closeErrors;") == expected; }))
        << Page(gtk, "return window.closeErrors;");
    EXPECT_EQ(SessionErrorText(gtk), JsonText(kRefused));
    EXPECT_TRUE(WindowShown(gtk));
    Repair(StoreFile::Sessions);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::DesktopRun
