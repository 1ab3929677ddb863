// StoreFiles: bounded atomic writes and bounded reads, for real on disk.

#include "Tracking/Source/Storage/StoreFiles.hpp"

#include "Platform/Source/Gzip.hpp"
#include "Platform/Tests/OddEntries.hpp"
#include "Platform/Tests/TestFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace Gzip = Platform::Gzip;
namespace Json = Tracking::Json;
using Platform::TestFolder::TestFolder;
using Tracking::StorageError::IoKind;
using Tracking::StorageError::StorageErrorText;
using namespace Tracking::StoreFiles;

// Drives the store's file functions against real files in a fresh folder per test. Values go
// through WriteGzipJsonAtomically, which serializes, compresses and replaces the destination, and
// come back through ReadGzipJson; ReplaceFileAtomically and ReadFileLimited are also tested alone.
// Limits are probed at the exact byte and one beyond, and errors are mostly compared by their full
// text. After a refusal the tests often list the folder or reread the old file, because a failed
// write must leave no temporary file and no changed destination.
constexpr StoreLimits kSmall{4'096, 4'096, 1'000, 4'096, 256};

// A document whose compact text is exactly `bytes` long: {"K":"aaaa..."}.
Json::Value DocumentOfLength(size_t bytes) {
  Json::Object object;
  // The frame {"K":""} takes 8 bytes, so 4,096 asks for 4,088 letters. `bytes` must be at least 8,
  // or the unsigned subtraction wraps around.
  object.Set("K", Json::Value(std::string(bytes - 8, 'a')));
  return Json::Value(std::move(object));
}

std::string Text(const StorageError& error) { return StorageErrorText(error); }

// Only for bytes known to be valid gzip that expands to at most 1 GiB, since the result is
// dereferenced unchecked.
std::string Gunzip(const std::string& bytes) { return *Gzip::GunzipLimited(bytes, 1u << 30); }

TEST(StoreFiles, WritesCompactSortedJsonAndReadsItBack) {
  TestFolder folder;
  const auto path = folder / "doc.json.gz";
  // B stands before A here, so the text expected below also proves that keys are sorted and not
  // kept in input order.
  const auto value = *Json::ParseStrictJson(R"({"B":1,"A":[true,null,"x"]})");
  ASSERT_TRUE(WriteGzipJsonAtomically(path, value, kSmall));
  EXPECT_EQ(Gunzip(TestFolder::ReadFile(path)), R"({"A":[true,null,"x"],"B":1})");
  EXPECT_EQ(*ReadGzipJson(path, kSmall), value);
  // The single name shows that the temporary file became the destination and did not stay beside
  // it.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"doc.json.gz"});
}

TEST(StoreFiles, ExpandedLimitIsExactAndChecksBeforeAnyFile) {
  TestFolder folder;
  ASSERT_TRUE(WriteGzipJsonAtomically(folder / "exact", DocumentOfLength(4'096), kSmall));
  const auto over = WriteGzipJsonAtomically(folder / "over", DocumentOfLength(4'097), kSmall);
  ASSERT_FALSE(over);
  EXPECT_EQ(Text(over.error()), R"(LimitExceeded("Expanded bytes"))");
  // The refused document left neither "over" nor a temporary file behind.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"exact"});
}

TEST(StoreFiles, LevelNineIsUsedOnlyWhenLevelOneIsTooLarge) {
  TestFolder folder;
  // Text with long-range repeats: level 9 finds far more of them than level 1.
  std::string text;
  uint32_t state = 7;
  for (int i = 0; i < 3'000; ++i) {
    // Unsigned arithmetic wraps at 32 bits, so the sequence of words is the same on every run and
    // the two compressed sizes stay comparable.
    state = state * 1103515245 + 12345;
    text += "word" + std::to_string(state % 97) + " ";
  }
  Json::Object object;
  object.Set("K", Json::Value(text));
  const Json::Value value(std::move(object));
  const std::string json = Json::WriteText(value);
  const std::string fast = *Gzip::GzipCompress(json, Gzip::GzipLevel::Fastest);
  const std::string best = *Gzip::GzipCompress(json, Gzip::GzipLevel::Smallest);
  // The rest of the test depends on this gap: with equal sizes no limit could admit one level and
  // refuse the other.
  ASSERT_LT(best.size(), fast.size());

  // The compressed limit is exactly the level 9 size, which the level 1 output exceeds, so the
  // write can succeed only by compressing again.
  StoreLimits limits{best.size(), 1u << 20};
  ASSERT_TRUE(WriteGzipJsonAtomically(folder / "best", value, limits));
  EXPECT_EQ(TestFolder::ReadFile(folder / "best"), best);
  EXPECT_EQ(*ReadGzipJson(folder / "best", limits), value);
  // Now the level 1 output just fits, and it must be kept although level 9 would be smaller.
  limits.CompressedBytes = fast.size();
  ASSERT_TRUE(WriteGzipJsonAtomically(folder / "fast", value, limits));
  EXPECT_EQ(TestFolder::ReadFile(folder / "fast"), fast);

  // One byte below the smallest output, so neither level fits and the write has to fail without
  // creating the file.
  limits.CompressedBytes = best.size() - 1;
  const auto over = WriteGzipJsonAtomically(folder / "over", value, limits);
  ASSERT_FALSE(over);
  EXPECT_EQ(Text(over.error()), R"(LimitExceeded("Compressed bytes"))");
  EXPECT_FALSE(std::filesystem::exists(folder / "over"));
}

TEST(StoreFiles, DestinationFolderIsCreatedAndBareNamesRefused) {
  TestFolder folder;
  // Two folder levels are missing here, so creating just the last one would not be enough.
  ASSERT_TRUE(WriteGzipJsonAtomically(folder / "new" / "deeper" / "doc", Json::Value(1), kSmall));
  EXPECT_EQ(*ReadGzipJson(folder / "new" / "deeper" / "doc", kSmall), Json::Value(1));
  // A bare name has an empty parent path, which leaves no folder to create or to place the
  // temporary file in. It is refused and not taken as relative to the working directory.
  const auto bare = WriteGzipJsonAtomically("doc", Json::Value(1), kSmall);
  ASSERT_FALSE(bare);
  EXPECT_EQ(Text(bare.error()), R"(Validation("Destination needs a parent directory"))");
}

TEST(StoreFiles, IrregularDestinationIsRefusedAndTemporaryFileDeleted) {
  TestFolder folder;
  std::filesystem::create_directory(folder / "dir");
  TestFolder::WriteFile(folder / "target", "target bytes");
  // The link leads to a regular file, so a check that followed links would accept it. The entry
  // itself must be judged, and the target's bytes are compared below to show that nothing was
  // written through it.
  std::filesystem::create_symlink(folder / "target", folder / "link");
  for (const char* name : {"dir", "link"}) {
    const auto result = WriteGzipJsonAtomically(folder / name, Json::Value(1), kSmall);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(Text(result.error()), R"(Validation("Destination must be regular"))");
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"dir", "link", "target"}));
  EXPECT_EQ(TestFolder::ReadFile(folder / "target"), "target bytes");
}

TEST(StoreFiles, FailedWriteKeepsTheOldFileAndOnlyDeletesItsOwnTemporaryFile) {
  TestFolder folder;
  const auto path = folder / "doc";
  ASSERT_TRUE(WriteGzipJsonAtomically(path, Json::Value("old"), kSmall));
  const std::string old_bytes = TestFolder::ReadFile(path);
  // The name has the form of the store's own temporary files, so a cleanup that matched by pattern
  // instead of by the name it created would delete this one.
  TestFolder::WriteFile(folder / ".dravel-Strays.tmp", "someone else's");
  // A child process whose files may not grow past 64 bytes: the write of
  // the temporary file fails with EFBIG after the file was created.
  const pid_t child = ::fork();
  // The limit is set in a child because it holds for the whole process and would hit later writes
  // too. SIGXFSZ must be ignored there, or the signal would kill the child before write could
  // return EFBIG. The child leaves through _exit so that it doesn't run the remaining tests a
  // second time.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Json::Object object;
    object.Set("K", Json::Value(std::string(3'000, 'x')));
    // Both limits are 1 MiB, far above this document, so the refusal can't come from the store's
    // own size checks.
    const StoreLimits no_compression_help{1u << 20, 1u << 20};
    std::string text;
    // The 3,000 equal letters shrink to very little, so these varied digits (0, 919, 838, ...) are
    // what keeps the compressed file above 64 bytes.
    for (int i = 0; i < 300; ++i) text += std::to_string(i * 7919 % 1000);
    object.Set("L", Json::Value(text));
    const auto result = WriteGzipJsonAtomically(path, Json::Value(std::move(object)), no_compression_help);
    // The Io check comes before the access to Kind, so an error of another variant ends in exit
    // code 1 and not in a null dereference.
    const bool file_too_large = !result && result.error().AsIo() != nullptr &&
                                result.error().AsIo()->Kind == IoKind::FileTooLarge;
    ::_exit(file_too_large ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit code is the child's only report, since a gtest failure recorded there would not reach
  // this process.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(TestFolder::ReadFile(path), old_bytes);
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{".dravel-Strays.tmp", "doc"}));
  // Without the limit the same path is written normally, so the failed attempt blocks nothing, and
  // the stray file survives a successful write as well.
  ASSERT_TRUE(WriteGzipJsonAtomically(path, Json::Value("new"), kSmall));
  EXPECT_EQ(*ReadGzipJson(path, kSmall), Json::Value("new"));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{".dravel-Strays.tmp", "doc"}));
}

TEST(StoreFiles, ReplaceRefusesEveryUnsafeMove) {
  TestFolder folder;
  std::filesystem::create_directory(folder / "other");
  std::filesystem::create_directory(folder / "tempdir");
  TestFolder::WriteFile(folder / "temp", "t");
  TestFolder::WriteFile(folder / "target", "d");
  std::filesystem::create_symlink(folder / "target", folder / "templink");
  // As a C string this path would end at "te" and name a different file, hence the separate
  // refusal for NUL.
  const std::string nul = (folder / "te").string() + std::string(1, '\0') + "mp";
  // Each row breaks one rule and names the message that must report it. Source and destination are
  // both judged without following links, and naming the same file twice is refused like a move
  // between folders.
  const struct {
    std::filesystem::path Temporary;
    std::filesystem::path Destination;
    const char* Text;
  } rows[] = {
      {folder / "temp", "bare", R"(Validation("Destination parent"))"},
      {"bare", folder / "dest", R"(Validation("Temporary parent"))"},
      {folder / "temp", folder / "other" / "dest",
       R"(Validation("Replacement must use a distinct file in the same directory"))"},
      {folder / "temp", folder / "temp",
       R"(Validation("Replacement must use a distinct file in the same directory"))"},
      {folder / "tempdir", folder / "dest", R"(Validation("Temporary file must be regular"))"},
      {folder / "templink", folder / "dest", R"(Validation("Temporary file must be regular"))"},
      {folder / "temp", folder / "tempdir", R"(Validation("Destination must be regular"))"},
      {nul, folder / "dest", R"(Validation("Path contains NUL"))"},
  };
  // The rows share their files, so a move that wrongly succeeded would spoil the following rows;
  // ASSERT stops at the first one.
  for (const auto& row : rows) {
    const auto result = ReplaceFileAtomically(row.Temporary, row.Destination);
    ASSERT_FALSE(result) << row.Text;
    EXPECT_EQ(Text(result.error()), row.Text);
  }
  // A missing source, in an existing folder or not, is an Io error and not a Validation error, so
  // callers can tell absence from a refused path.
  const auto missing = ReplaceFileAtomically(folder / "none", folder / "dest");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().AsIo()->Kind, IoKind::NotFound);
  const auto no_folder = ReplaceFileAtomically(folder / "gone" / "t", folder / "gone" / "d");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().AsIo()->Kind, IoKind::NotFound);
  // The refusals above must not have consumed the file, which the successful move below still
  // needs.
  EXPECT_EQ(TestFolder::ReadFile(folder / "temp"), "t");

  ASSERT_TRUE(ReplaceFileAtomically(folder / "temp", folder / "fresh"));
  EXPECT_EQ(TestFolder::ReadFile(folder / "fresh"), "t");
  EXPECT_FALSE(std::filesystem::exists(folder / "temp"));
}

TEST(StoreFiles, ReadLimitIsExact) {
  TestFolder folder;
  TestFolder::WriteFile(folder / "f", std::string(100, 'b'));
  EXPECT_EQ(ReadFileLimited(folder / "f", 100)->size(), 100u);
  const auto over = ReadFileLimited(folder / "f", 99);
  ASSERT_FALSE(over);
  EXPECT_EQ(Text(over.error()), R"(LimitExceeded("Input bytes"))");
  // UINT64_MAX is refused as a limit, although the file has only 100 bytes. The variant differs
  // from the one for a file that is too large.
  const auto range = ReadFileLimited(folder / "f", UINT64_MAX);
  ASSERT_FALSE(range);
  EXPECT_EQ(Text(range.error()), R"(Validation("Input limit range"))");
  const auto missing = ReadFileLimited(folder / "none", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().AsIo()->Kind, IoKind::NotFound);
}

// Reading and writing agree: what the replacement refuses to replace, the
// read refuses with the same error, without waiting on a FIFO and without
// reading or changing what a link points at. A legacy export is read as given.
TEST(StoreFiles, AnythingButARegularFileIsRefusedLikeTheWriterRefusesIt) {
  TestFolder folder;
  ASSERT_TRUE(WriteGzipJsonAtomically(folder / "target", Json::Value(7), kSmall));
  const auto entry = folder / "entry";
  // The callback runs with an odd entry in place at `entry`, and each time both reads and the
  // write must refuse it.
  Platform::Testing::ForEachOddEntry(entry, folder / "target", [&](auto) {
    const auto read = ReadGzipJson(entry, kSmall);
    const auto bytes = ReadFileLimited(entry, 4'096);
    const auto written = WriteGzipJsonAtomically(entry, Json::Value(8), kSmall);
    // A null pointer stands for a call that succeeded, which the ASSERT below turns into a
    // failure. The pointers stay valid because the three results are named locals.
    for (const auto* error : {read ? nullptr : &read.error(), bytes ? nullptr : &bytes.error(),
                              written ? nullptr : &written.error()}) {
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(Text(*error), R"(Validation("Destination must be regular"))");
    }
  });
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"target"});
  std::filesystem::create_symlink(folder / "target", folder / "export");
  const auto exported = ReadGzipJson(folder / "export", kSmall, OpenRule::AsGiven);
  ASSERT_TRUE(exported && exported->AsUnsigned());
  // Still 7 and not 8: the refused writes did not reach the target through a link.
  EXPECT_EQ(*exported->AsUnsigned(), 7u);
}

TEST(StoreFiles, DamagedOrOversizedGzipIsRefused) {
  TestFolder folder;
  const std::string packed = *Gzip::GzipCompress(R"({"A":1})", Gzip::GzipLevel::Fastest);
  // 4,096 spaces are exactly the expanded limit, so this one passes the size check and fails in
  // the parser, at column 4097 just past the last space. One more space fails on size before the
  // content matters.
  const std::string exact = *Gzip::GzipCompress(std::string(4'096, ' ') , Gzip::GzipLevel::Fastest);
  const std::string over = *Gzip::GzipCompress(std::string(4'097, ' '), Gzip::GzipLevel::Fastest);
  // Cutting 3 bytes damages only the 8-byte gzip trailer, so the data itself is whole and the
  // refusal shows that the trailer is required. A second member is legal gzip but is refused here,
  // so a store file holds exactly one.
  const struct {
    const char* Name;
    std::string Bytes;
    const char* Text;
  } rows[] = {
      {"empty", "", R"(Validation("Invalid or truncated gzip"))"},
      {"plain JSON", R"({"A":1})", R"(Validation("Invalid or truncated gzip"))"},
      {"cut short", packed.substr(0, packed.size() - 3), R"(Validation("Invalid or truncated gzip"))"},
      {"second member", packed + packed, R"(Validation("Invalid or truncated gzip"))"},
      {"one byte too many", over, R"(LimitExceeded("Expanded bytes"))"},
      {"whitespace only", exact, R"(Json(Error("The document is empty.", line: 1, column: 4097)))"},
      {"duplicate key", *Gzip::GzipCompress(R"({"A":1,"A":2})", Gzip::GzipLevel::Fastest),
       R"(Json(Error("Duplicate JSON key", line: 1, column: 10)))"},
  };
  for (const auto& row : rows) {
    TestFolder::WriteFile(folder / "f", row.Bytes);
    const auto result = ReadGzipJson(folder / "f", kSmall);
    ASSERT_FALSE(result) << row.Name;
    EXPECT_EQ(Text(result.error()), row.Text) << row.Name;
  }
  TestFolder::WriteFile(folder / "f", packed);
  // The content is tiny and valid, so only the limit's own range can cause this refusal.
  const auto range = ReadGzipJson(folder / "f", StoreLimits{4'096, UINT64_MAX});
  ASSERT_FALSE(range);
  EXPECT_EQ(Text(range.error()), R"(Validation("Expanded limit range"))");
}

}  // namespace
