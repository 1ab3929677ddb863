// SessionStore: reads, locked saves with revisions, imports and every
// refusal, for real on disk; two processes saving at once lose nothing.

#include "Tracking/Source/Storage/SessionStore.hpp"

#include "Platform/Source/Gzip.hpp"
#include "Platform/Tests/OddEntries.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Tests/Json/RecordTestSupport.hpp"
#include "Tracking/Tests/Storage/StorageSamples.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Tracking::SessionStore;
using Platform::TestFolder::TestFolder;
using Tracking::ImportError::ImportErrorText;
using Tracking::StorageError::StorageErrorText;
using Tracking::StorageSamples::ArchiveForRevision;
using Tracking::StorageSamples::ArchiveText;
using Tracking::StoreFiles::kSessionStoreLimits;
namespace Access = Tracking::StoreAccess;
namespace Gzip = Platform::Gzip;

// "Loaded 5", "Missing", "Unreadable WrongFormat", "UnsupportedVersion 5",
// or "Error ..." for a failed read.
std::string Describe(const StoreExpected<SessionReadOutcome>& read) {
  // The error has to be ruled out first, because the checks below dereference the result.
  if (!read) return "Error " + StorageErrorText(read.error());
  if (std::holds_alternative<Access::Missing>(*read)) return "Missing";
  if (const auto* loaded = std::get_if<Access::Loaded<SessionArchive>>(&*read)) {
    return "Loaded " + std::to_string(loaded->Value.Revision);
  }
  if (const auto* unreadable = std::get_if<Access::Unreadable>(&*read)) {
    return "Unreadable " + StorageErrorText(unreadable->Error);
  }
  // Only one alternative is left here. If the outcome gained another kind, std::get would throw
  // std::bad_variant_access rather than describe it wrongly.
  return "UnsupportedVersion " + std::to_string(std::get<Access::UnsupportedVersion>(*read).Version);
}

std::string Outcome(const StoreExpected<void>& result) { return result ? "ok" : StorageErrorText(result.error()); }

// GoogleTest builds a new fixture object for each test, so no test sees the files of another.
class SessionStoreTest : public ::testing::Test {
 protected:
  // Only names the folder and does not create it. InvalidArchiveIsRefusedBeforeTheLockFileExists
  // relies on that when it checks that the folder is still absent.
  StoreDescriptor Store() const { return {folder_.Path() / "data", kSessionStoreLimits}; }
  // Has to match the file name the store uses. Otherwise WriteGzipped would put its content where
  // no read looks, and the reads would say "Missing".
  std::filesystem::path File() const { return folder_.Path() / "data" / "sessions.qxdata"; }
  // Writes past the store, with no validation, lock or revision check, so a test can plant content
  // that a save would refuse. The folder is created here because no save may have run yet.
  void WriteGzipped(std::string_view json) const {
    std::filesystem::create_directories(File().parent_path());
    TestFolder::WriteFile(File(), *Gzip::GzipCompress(json, Gzip::GzipLevel::Fastest));
  }
  // The fixture archive (revision 5) with its head replaced.
  std::string FixtureWithHead(std::string_view format_and_version) const {
    std::string text = Tracking::RecordTestSupport::ReadFixture("SessionArchive.json");
    // The trailing comma belongs to the replaced text, so each replacement has to bring its own.
    // If the fixture stops containing this exact head, find returns npos and replace throws
    // std::out_of_range, which fails the test instead of using an unchanged fixture.
    const std::string head = R"("Format":"Dravel.Sessions","Version":4,)";
    return text.replace(text.find(head), head.size(), format_and_version);
  }
  TestFolder folder_;
};

TEST_F(SessionStoreTest, MissingFileReadsMissingAndAnyRevisionCreatesVersionFour) {
  EXPECT_EQ(Describe(ReadSessionArchive(Store())), "Missing");
  // Revision 0 is accepted because there is no stored revision that it would have to exceed.
  ASSERT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(0, 2, 2))), "ok");
  // Unpacking is capped at 1 << 22 bytes, which is 4 MiB.
  const std::string json = *Gzip::GunzipLimited(TestFolder::ReadFile(File()), 1 << 22);
  // Fixes the order of the leading keys and the form of the revision, which is stored as the text
  // "0" and not as a JSON number.
  EXPECT_TRUE(json.starts_with(R"({"Format":"Dravel.Sessions","Version":4,"Data":{"Revision":"0",)")) << json;
  const auto read = ReadSessionArchive(Store());
  ASSERT_EQ(Describe(read), "Loaded 0");
  EXPECT_EQ(std::get<Access::Loaded<SessionArchive>>(*read).Value, ArchiveForRevision(0, 2, 2));
  // The lock file stays behind after the save has finished.
  EXPECT_TRUE(std::filesystem::exists(Store().Directory / "sessions.lock"));
}

TEST_F(SessionStoreTest, SavesNeedAHigherRevision) {
  ASSERT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(5, 1, 1))), "ok");
  // The two refused archives have two history records where the stored one has one, so a write
  // that slipped through would change these bytes.
  const std::string stored = TestFolder::ReadFile(File());
  // An equal revision is refused just like a lower one: the new revision has to be strictly
  // greater than the stored one.
  EXPECT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(5, 2, 1))), "StaleRevision { Stored: 5, Proposed: 5 }");
  EXPECT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(4, 2, 1))), "StaleRevision { Stored: 5, Proposed: 4 }");
  EXPECT_EQ(TestFolder::ReadFile(File()), stored);
  ASSERT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(6, 2, 1))), "ok");
  EXPECT_EQ(Describe(ReadSessionArchive(Store())), "Loaded 6");
}

TEST_F(SessionStoreTest, OlderVersionsReadAlikeAndAreRewrittenAsVersionFour) {
  for (const char* version : {"1", "2", "3"}) {
    // Only the version number changes and the data stays the same, so versions 1 to 3 are expected
    // to read exactly like version 4.
    WriteGzipped(FixtureWithHead(std::string(R"("Format":"Dravel.Sessions","Version":)") + version + ","));
    EXPECT_EQ(Describe(ReadSessionArchive(Store())), "Loaded 5") << version;
  }
  // The file still holds the version 3 text from the last pass. Revision 6 is above the fixture's
  // 5, so the save goes through and replaces it.
  ASSERT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(6, 1, 1))), "ok");
  EXPECT_NE(Gzip::GunzipLimited(TestFolder::ReadFile(File()), 1 << 22)->find(R"("Version":4)"), std::string::npos);
}

TEST_F(SessionStoreTest, UnusableFilesAreReportedAndNeverOverwritten) {
  const std::string fixture = Tracking::RecordTestSupport::ReadFixture("SessionArchive.json");
  const std::string packed = *Gzip::GzipCompress(fixture, Gzip::GzipLevel::Fastest);
  // A whole number outside the supported range, such as 0 or 5, is reported as an unsupported
  // version, while text, -1, 4.5 or an absent version is invalid. In the duplicate key row, column
  // 36 is the closing quote of the second "Format": the brace is column 1, the first key 2 to 9,
  // its value 11 to 27 and the second key 29 to 36.
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Read;
    const char* Save;
  } rows[] = {
      {"version text", FixtureWithHead(R"("Format":"Dravel.Sessions","Version":"4",)"),
       R"(Unreadable Validation("Schema version"))", R"(Validation("Schema version"))"},
      {"version -1", FixtureWithHead(R"("Format":"Dravel.Sessions","Version":-1,)"),
       R"(Unreadable Validation("Schema version"))", R"(Validation("Schema version"))"},
      {"version 4.5", FixtureWithHead(R"("Format":"Dravel.Sessions","Version":4.5,)"),
       R"(Unreadable Validation("Schema version"))", R"(Validation("Schema version"))"},
      {"no version", FixtureWithHead(R"("Format":"Dravel.Sessions",)"),
       R"(Unreadable Validation("Schema version"))", R"(Validation("Schema version"))"},
      {"version 5", FixtureWithHead(R"("Format":"Dravel.Sessions","Version":5,)"), "UnsupportedVersion 5",
       "UnsupportedVersion(5)"},
      {"version 0", FixtureWithHead(R"("Format":"Dravel.Sessions","Version":0,)"), "UnsupportedVersion 0",
       "UnsupportedVersion(0)"},
      {"other format", FixtureWithHead(R"("Format":"Dravel.Preferences","Version":4,)"),
       "Unreadable WrongFormat", "WrongFormat"},
      {"no format", FixtureWithHead(R"("Version":4,)"), "Unreadable WrongFormat", "WrongFormat"},
      {"array envelope", R"(["Dravel.Sessions",4,{}])", "Unreadable WrongFormat", "WrongFormat"},
      {"duplicate key", R"({"Format":"Dravel.Sessions","Format":"x"})",
       R"(Unreadable Json(Error("Duplicate JSON key", line: 1, column: 36)))",
       R"(Json(Error("Duplicate JSON key", line: 1, column: 36)))"},
      {"unknown key", FixtureWithHead(R"("Format":"Dravel.Sessions","Version":4,"Note":1,)"),
       R"(Unreadable Json(Error("unknown field `Note`, expected one of `Format`, `Version`, `Data`", line: 0, column: 0)))",
       R"(Json(Error("unknown field `Note`, expected one of `Format`, `Version`, `Data`", line: 0, column: 0)))"},
  };
  for (const auto& row : rows) {
    WriteGzipped(row.Bytes);
    const std::string before = TestFolder::ReadFile(File());
    EXPECT_EQ(Describe(ReadSessionArchive(Store())), row.Read) << row.Name;
    // Revision 100 is far above the fixture's 5, so the refusal comes from the state of the file
    // and not from a stale revision.
    EXPECT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(100, 1, 1))), row.Save) << row.Name;
    EXPECT_EQ(TestFolder::ReadFile(File()), before) << row.Name;
  }
  // These bytes are written as they stand, because WriteGzipped would wrap them in a valid gzip
  // stream. Cutting 9 bytes removes the 8-byte gzip trailer and one byte of compressed data. The
  // oversized run of 'x' is not gzip either, so its LimitExceeded shows that the size is checked
  // before unpacking. The spaces pack small enough to pass that check and exceed only the expanded
  // limit.
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Save;
  } raw_rows[] = {
      {"plain JSON", fixture, R"(Validation("Invalid or truncated gzip"))"},
      {"cut short", packed.substr(0, packed.size() - 9), R"(Validation("Invalid or truncated gzip"))"},
      {"too large on disk", std::string(kSessionStoreLimits.CompressedBytes + 1, 'x'), R"(LimitExceeded("Input bytes"))"},
      {"too large inflated",
       *Gzip::GzipCompress(std::string(kSessionStoreLimits.ExpandedBytes + 1, ' '), Gzip::GzipLevel::Fastest),
       R"(LimitExceeded("Expanded bytes"))"},
  };
  for (const auto& row : raw_rows) {
    TestFolder::WriteFile(File(), row.Bytes);
    // A read reports the same error that refuses the save, so one text per row serves both checks.
    EXPECT_EQ(Describe(ReadSessionArchive(Store())), std::string("Unreadable ") + row.Save) << row.Name;
    EXPECT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(100, 1, 1))), row.Save) << row.Name;
    EXPECT_EQ(TestFolder::ReadFile(File()), row.Bytes) << row.Name;
  }
}

// A folder, FIFO, socket, device or link in place of the file is unusable
// as the replacement refuses to replace it: the read says so at once with
// the save's own error, a link's target (a valid archive) is never loaded,
// and nothing is changed.
TEST_F(SessionStoreTest, AnythingButARegularFileIsUnreadableWithTheSavesError) {
  // A second store supplies a valid archive as the link target. If a read followed the link, it
  // would say "Loaded 5" instead of reporting the entry.
  const StoreDescriptor elsewhere{folder_.Path() / "elsewhere", kSessionStoreLimits};
  ASSERT_EQ(Outcome(SaveSessionArchive(elsewhere, ArchiveForRevision(5, 1, 1))), "ok");
  // No save has run in this store, so the folder that will hold the entries has to be made first.
  std::filesystem::create_directories(File().parent_path());
  Platform::Testing::ForEachOddEntry(File(), elsewhere.Directory / "sessions.qxdata", [&](auto) {
    EXPECT_EQ(Describe(ReadSessionArchive(Store())), R"(Unreadable Validation("Destination must be regular"))");
    // Revision 100 would be accepted over the target's 5, so a save that followed the link could
    // not hide behind a stale revision.
    EXPECT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(100, 1, 1))),
              R"(Validation("Destination must be regular"))");
  });
}

TEST_F(SessionStoreTest, InvalidArchiveIsRefusedBeforeTheLockFileExists) {
  auto archive = ArchiveForRevision(1, 1, 1);
  archive.History[0].Metadata.CaptureSource = "radio";
  EXPECT_EQ(Outcome(SaveSessionArchive(Store(), archive)), R"(Validation("Capture source"))");
  // Not even the folder exists, so the archive is validated before anything is created on disk.
  EXPECT_FALSE(std::filesystem::exists(Store().Directory));
}

TEST_F(SessionStoreTest, ImportCreatesTheFileOnlyWhenNoneExists) {
  ASSERT_TRUE(ImportSessionArchive(Store(), ArchiveForRevision(1, 1, 1)));
  // The test folder holds nothing but "data", so the import leaves no stray files beside the
  // store.
  EXPECT_EQ(folder_.Names(), std::vector<std::string>{"data"});
  EXPECT_TRUE(std::filesystem::exists(Store().Directory / "sessions.lock"));
  const std::string stored = TestFolder::ReadFile(File());
  // A save would accept revision 2 over 1. An import does not compare revisions and refuses as
  // soon as a file exists.
  const auto again = ImportSessionArchive(Store(), ArchiveForRevision(2, 1, 1));
  ASSERT_FALSE(again);
  EXPECT_EQ(ImportErrorText(again.error()), "DestinationExists");
  EXPECT_EQ(TestFolder::ReadFile(File()), stored);
  // The destination still exists, yet the expected error is about the ID, so the archive is
  // checked before the destination.
  auto invalid = ArchiveForRevision(1, 1, 1);
  invalid.History[0].Metadata.Id = " ";
  EXPECT_EQ(ImportErrorText(ImportSessionArchive(Store(), invalid).error()), R"(Storage(Validation("Empty session ID")))");
}

// Each process reads, waits until both have read, then saves revision + 1.
TEST_F(SessionStoreTest, TwoProcessesSavingTheSameRevisionOneGetsStale) {
  ASSERT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(3, 1, 1))), "ok");
  // Both pipes are opened before the forks so that the children inherit them. Index 0 is the end
  // to read and index 1 the end to write: "ready" runs from the children to the parent and "go"
  // from the parent to the children.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The children use no GoogleTest checks, since a failure recorded in a child would never
      // reach the parent. They report through their exit codes alone.
      const auto read = ReadSessionArchive(Store());
      const uint64_t revision = std::get<Access::Loaded<SessionArchive>>(*read).Value.Revision;
      // Announces that the revision has been read, then blocks until the parent answers. Without
      // this wait one child could save before the other had read, and both saves would succeed.
      char byte = 'r';
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(go[0], &byte, 1);
      // Both children propose revision 4, with two or three history records depending on the
      // child.
      const auto saved = SaveSessionArchive(Store(), ArchiveForRevision(revision + 1, 2 + child, 1));
      // Exit code 0 means saved, 1 the expected stale refusal and 2 any other error. _exit skips
      // destructors and exit handlers, so a child neither tears down its copy of the fixture nor
      // flushes output buffers copied from the parent.
      if (saved) ::_exit(0);
      ::_exit(StorageErrorText(saved.error()) == "StaleRevision { Stored: 4, Proposed: 4 }" ? 1 : 2);
    }
    children.push_back(pid);
  }
  char bytes[2];
  // Reads one byte at a time, because a single read of two bytes may return after only one child
  // has written. After both reads, each child is known to hold revision 3.
  ASSERT_EQ(::read(ready[0], bytes, 1), 1);
  ASSERT_EQ(::read(ready[0], bytes + 1, 1), 1);
  // One byte for each child; each of them takes exactly one.
  ASSERT_EQ(::write(go[1], "gg", 2), 2);
  std::vector<int> codes;
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code and counts as -1, which can never match the
    // expected pair.
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  // Either child may win the lock, so the codes are sorted before they are compared.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{0, 1}));
  EXPECT_EQ(Describe(ReadSessionArchive(Store())), "Loaded 4");
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

// Processes that re-read after StaleRevision and try again lose no update,
// whether each saves plainly or through a cache of its own saves (which must
// notice every file the others wrote).
TEST_F(SessionStoreTest, ConcurrentRetryingSaversLoseNoUpdate) {
  constexpr int kProcesses = 3;
  constexpr int kSaves = 12;
  for (const bool cached : {false, true}) {
    // Each pass has a folder of its own, so the cached pass also starts without a file and the
    // totals at the end apply to it alone.
    const StoreDescriptor store{folder_.Path() / (cached ? "cached" : "plain"), kSessionStoreLimits};
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        // Created inside the child, so no process shares a cache with another and each has to
        // notice the others' saves from the file.
        SaveCache cache;
        // done rises only after a successful save, so a stale refusal repeats the same step with a
        // fresh read.
        for (int done = 0; done < kSaves;) {
          const auto read = ReadSessionArchive(store);
          // Stays a default archive while no file exists, which is how the very first save starts.
          SessionArchive archive;
          if (const auto* loaded = std::get_if<Access::Loaded<SessionArchive>>(&*read)) archive = loaded->Value;
          archive.Revision += 1;
          // Process and step make the ID unique, as in "p1-4". A retry may use the same ID again
          // because the refused attempt was never stored.
          archive.History.insert(archive.History.begin(), Tracking::StorageSamples::SampleRecord(
                                                              "p" + std::to_string(p) + "-" + std::to_string(done)));
          const auto saved = cached ? SaveSessionArchive(store, archive, cache) : SaveSessionArchive(store, archive);
          if (saved) {
            // A stale revision falls through to the next turn of the loop, which reads again. Any
            // other error ends the child with code 1 and fails the test.
            ++done;
          } else if (saved.error().GetVariant() != Tracking::StorageError::StorageError::Variant::StaleRevision) {
            ::_exit(1);
          }
        }
        ::_exit(0);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cached;
    }
    const auto read = ReadSessionArchive(store);
    // Each successful save adds one to the revision and one record to the history. Three processes
    // with 12 saves each must therefore end at revision 36 with 36 records; an overwritten save
    // would leave fewer records.
    ASSERT_EQ(Describe(read), "Loaded " + std::to_string(kProcesses * kSaves)) << cached;
    EXPECT_EQ(std::get<Access::Loaded<SessionArchive>>(*read).Value.History.size(), size_t{kProcesses * kSaves});
  }
}

// Over a run of random edits (of the active record, the selection, the
// history's records, their order and number), every save through the cache
// leaves exactly the text a plain save writes, and reads back as the archive.
TEST_F(SessionStoreTest, CachedSavesStoreTheTextOfAPlainSave) {
  // The fixed seed gives the same edits on every run, so a failing step can be reproduced. The
  // standard defines the output of mt19937 exactly.
  std::mt19937 random(30);
  SaveCache cache;
  SessionArchive archive = ArchiveForRevision(1, 3, 2);
  for (int step = 0; step < 60; ++step) {
    switch (random() % 6) {
      // Using the step in the ID keeps it distinct from the other IDs made here. The record gets 1
      // to 5 items.
      case 0: archive.Active = Tracking::StorageSamples::SampleRecord("active-" + std::to_string(step), 1 + random() % 5); break;
      case 1: archive.SelectedZone = "zone-" + std::to_string(step); break;
      case 2:
        archive.History.insert(archive.History.begin(),
                               Tracking::StorageSamples::SampleRecord("saved-" + std::to_string(step), 1 + random() % 3));
        break;
      case 3:
        // Changes a record in place and keeps its ID and the history's length, so a cache that
        // compared only those would store old text. The check for an empty history also avoids a
        // modulo by zero.
        if (!archive.History.empty()) archive.History[random() % archive.History.size()].Metadata.ZoneName += "x";
        break;
      case 4:
        if (!archive.History.empty()) archive.History.erase(archive.History.begin() + random() % archive.History.size());
        break;
      default: break;  // Only the revision rises, as on most pickups.
    }
    // Rises on every step, including those without another edit, because a save with an equal
    // revision would be refused.
    ++archive.Revision;
    ASSERT_EQ(Outcome(SaveSessionArchive(Store(), archive, cache)), "ok") << step;
    // Compares the unpacked text after each step, so a stale cached piece shows up at the edit
    // that caused it and not only at the end.
    ASSERT_EQ(*Gzip::GunzipLimited(TestFolder::ReadFile(File()), 1 << 22), ArchiveText(archive)) << step;
    const auto read = ReadSessionArchive(Store());
    ASSERT_EQ(Describe(read), "Loaded " + std::to_string(archive.Revision)) << step;
    EXPECT_EQ(std::get<Access::Loaded<SessionArchive>>(*read).Value, archive) << step;
  }
}

// A file another writer changed since the cache's last save is read again,
// so a newer revision still refuses the save and anything else is replaced.
TEST_F(SessionStoreTest, CachedSaveReadsAFileChangedBehindIt) {
  // Each change goes around the cache, which still remembers its own save of revision 5. Proposing
  // 6 is stale against 9 but passes against 2 or a removed file. A damaged file refuses the save
  // with its read error and is not treated as missing.
  const struct {
    const char* Name;
    std::function<void()> Change;
    const char* Save;
  } rows[] = {
      {"newer revision saved", [&] { ASSERT_TRUE(SaveSessionArchive(Store(), ArchiveForRevision(9, 1, 1))); },
       "StaleRevision { Stored: 9, Proposed: 6 }"},
      {"older revision put back", [&] { WriteGzipped(ArchiveText(ArchiveForRevision(2, 1, 1))); }, "ok"},
      {"file removed", [&] { std::filesystem::remove(File()); }, "ok"},
      {"file damaged", [&] { TestFolder::WriteFile(File(), "not gzip"); }, R"(Validation("Invalid or truncated gzip"))"},
  };
  for (const auto& row : rows) {
    // Clears the previous row's file, since a stored revision 9 or damaged bytes would refuse the
    // first save of the next row.
    std::filesystem::remove_all(Store().Directory);
    SaveCache cache;
    ASSERT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(5, 2, 1), cache)), "ok") << row.Name;
    // Has to run between the two cached saves: the first fills the cache and the second has to
    // notice the change.
    row.Change();
    EXPECT_EQ(Outcome(SaveSessionArchive(Store(), ArchiveForRevision(6, 2, 1), cache)), row.Save) << row.Name;
  }
}

// A history changed after it was cached is checked again like any other.
TEST_F(SessionStoreTest, CachedSaveChecksAChangedHistory) {
  SaveCache cache;
  auto archive = ArchiveForRevision(1, 2, 1);
  // Puts both history records into the cache as already checked, which is the state the edits
  // below must not slip through.
  ASSERT_EQ(Outcome(SaveSessionArchive(Store(), archive, cache)), "ok");
  // Raised so that the saves below cannot be refused as stale before the changed records matter.
  archive.Revision = 2;
  archive.History[1].Metadata.CaptureSource = "radio";
  EXPECT_EQ(Outcome(SaveSessionArchive(Store(), archive, cache)), R"(Validation("Capture source"))");
  archive.History[1].Metadata.CaptureSource = "live";
  // Each record is acceptable by itself again and only the pair clashes, so checking changed
  // records one at a time would not be enough.
  archive.History[0].Metadata.Id = archive.History[1].Metadata.Id;
  EXPECT_EQ(Outcome(SaveSessionArchive(Store(), archive, cache)), R"(Validation("Duplicate session ID"))");
  // Neither refused save has touched the file, which still holds the first revision.
  EXPECT_EQ(Describe(ReadSessionArchive(Store())), "Loaded 1");
}

}  // namespace
