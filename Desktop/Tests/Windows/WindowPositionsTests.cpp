// WindowPositionsTests: reading the saved positions, writing them once per
// change, and the debounce of moves, on real temporary folders.

#include "Desktop/Source/Windows/WindowPositions.hpp"

#include "Platform/Source/FakeShell.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace Desktop::WindowPositions {
namespace {

namespace fs = std::filesystem;
namespace Json = Tracking::Json;

// Checks the way of a window position between the placement state and its gzip JSON file: loading,
// decoding, writing and the delayed save after moves. Each test gets its own randomly named
// folder, removed afterwards, so tests running side by side don't share files. The helpers go
// through the same store functions and limits as the position files, and they look at the state
// under its lock. Writes depend on the entry's move revision, which lets a delayed save notice
// that a newer move has replaced it.
class WindowPositionsTests : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("dravel-positions-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // A failed ASSERT leaves only this helper; the test itself runs on, already marked as failed.
  void WriteJson(std::string_view name, std::string_view json) {
    auto value = Json::ParseStrictJson(json);
    ASSERT_TRUE(value);
    ASSERT_TRUE(Tracking::StoreFiles::WriteGzipJsonAtomically(folder / name, *value,
                                                              Tracking::StoreFiles::kWindowPositionLimits));
  }
  // Gives nothing both for a missing and for an unreadable file, so a test can call it repeatedly
  // until a save appears.
  std::optional<std::string> ReadJson(std::string_view name) {
    auto value = Tracking::StoreFiles::ReadGzipJson(folder / name, Tracking::StoreFiles::kWindowPositionLimits);
    if (!value) return std::nullopt;
    return Json::WriteText(*value);
  }
  // Returns a copy, which stays valid after the temporary lock is released. The label must have an
  // entry, since the result of Find is not checked.
  static std::optional<Position> Saved(const LoadedPositions& loaded, std::string_view label) {
    return loaded.Placements.Find(label)->State.Lock()->Value().Position;
  }

  fs::path folder;
};

TEST_F(WindowPositionsTests, ReadsBothFormsAndReportsBadFiles) {
  // Both an array and an object are accepted, and unknown fields such as Extra are ignored.
  WriteJson("WindowPosition.json.gz", "[100, 200]");
  WriteJson("SpotWindowPosition.json.gz", R"({"X":5,"Extra":true,"Y":6})");
  WriteJson("ReportWindowPosition.json.gz", R"({"X":5})");
  const LoadedPositions loaded = LoadWindowPositions(folder);
  EXPECT_EQ(Saved(loaded, "main"), (Position{100, 200}));
  EXPECT_EQ(Saved(loaded, "spots"), (Position{5, 6}));
  EXPECT_EQ(Saved(loaded, "report"), std::nullopt);
  ASSERT_EQ(loaded.Errors.size(), 1u);
  // One bad file costs only its own window the position; the error names that window by its label.
  EXPECT_EQ(loaded.Errors[0], Logic::NewCommandError("WindowEffect", "report: missing field `Y`"));
}

TEST_F(WindowPositionsTests, MissingFilesAreNoErrorButGarbageIs) {
  std::ofstream(folder / "WindowPosition.json.gz", std::ios::binary) << "not gzip";
  const LoadedPositions loaded = LoadWindowPositions(folder);
  ASSERT_EQ(loaded.Errors.size(), 1u);
  // Only the label is compared, as the rest of the message comes from the failed read.
  EXPECT_TRUE(loaded.Errors[0].Message.starts_with("main: ")) << loaded.Errors[0].Message;
  EXPECT_EQ(Saved(loaded, "spots"), std::nullopt);
}

TEST_F(WindowPositionsTests, DecodesOnlySigned32BitPairs) {
  // The text must be valid JSON, because the parse result is used unchecked; a false result thus
  // comes from the decoding.
  const auto decode = [](std::string_view json) { return DecodeSavedPosition(*Json::ParseStrictJson(json)); };
  EXPECT_EQ(*decode("[-5, 7]"), (Position{-5, 7}));
  EXPECT_FALSE(decode("[1]"));
  EXPECT_FALSE(decode("[1, 2, 3]"));
  // One above the largest signed 32-bit value, 2147483647.
  EXPECT_FALSE(decode(R"({"X":2147483648,"Y":0})"));
  EXPECT_FALSE(decode(R"({"X":1.5,"Y":0})"));
  EXPECT_FALSE(decode("\"5,6\""));
}

TEST_F(WindowPositionsTests, PersistWritesOnlyWhatIsNewAndHonoursTheRevision) {
  LoadedPositions loaded = LoadWindowPositions(folder);
  PlacementEntry& entry = *loaded.Placements.Find("main");
  ASSERT_TRUE(PersistWindowPosition(entry, std::nullopt));  // No position: nothing written.
  EXPECT_FALSE(fs::exists(folder / "WindowPosition.json.gz"));
  {
    // The inner block releases the lock before PersistWindowPosition needs the same entry.
    auto state = entry.State.Lock();
    state->Value().Position = Position{10, -20};
    state->Value().MoveRevision = 3;
  }
  // A given revision must match the current one: 2 is not 3, so nothing is written. Without a
  // revision this check does not apply.
  ASSERT_TRUE(PersistWindowPosition(entry, 2));  // Superseded by a later move.
  EXPECT_FALSE(fs::exists(folder / "WindowPosition.json.gz"));
  ASSERT_TRUE(PersistWindowPosition(entry, 3));
  EXPECT_EQ(ReadJson("WindowPosition.json.gz"), R"({"X":10,"Y":-20})");
  const auto written = fs::last_write_time(folder / "WindowPosition.json.gz");
  // With the file deleted, a needless second write would show up as a new file.
  fs::remove(folder / "WindowPosition.json.gz");
  ASSERT_TRUE(PersistWindowPosition(entry, std::nullopt));  // Already persisted: untouched.
  EXPECT_FALSE(fs::exists(folder / "WindowPosition.json.gz"));
  (void)written;
}

TEST_F(WindowPositionsTests, MovesOfAPlacedWindowAreSavedOnceAfterTheLast) {
  Platform::FakeShell::FakeShell shell;
  ASSERT_TRUE(shell.CreateWindow({.Label = "main"}));
  Platform::Runtime::Runtime runtime(Platform::Runtime::Runtime::Options{});
  LoadedPositions loaded = LoadWindowPositions(folder);
  RecordWindowMove(shell, runtime, loaded.Placements, "main", {1, 1});  // Not placed yet: ignored.
  EXPECT_EQ(Saved(loaded, "main"), std::nullopt);
  loaded.Placements.Find("main")->State.Lock()->Value().Placed = true;
  for (int x = 0; x < 5; ++x) RecordWindowMove(shell, runtime, loaded.Placements, "main", {x, 9});
  // Five moves give revision 5, which also shows that the move before placement was not counted.
  EXPECT_EQ(loaded.Placements.Find("main")->State.Lock()->Value().MoveRevision, 5u);
  shell.Windows["main"].Minimized = true;
  // Had this move been recorded, it would be the latest one and its coordinates would end up in
  // the file.
  RecordWindowMove(shell, runtime, loaded.Placements, "main", {-32000, -32000});  // Minimised: ignored.
  // Each move's task waits 500 ms; only the last one writes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polling ends as soon as the file can be read; the long deadline only matters on a slow
  // machine, and the check below then fails if there is still no file.
  while (!ReadJson("WindowPosition.json.gz") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadJson("WindowPosition.json.gz"), R"({"X":4,"Y":9})");
  FlushWindowPosition(shell, runtime, loaded.Placements, "main");
  // Flushing also clears Placed, so later moves are ignored until the window is placed again.
  EXPECT_FALSE(loaded.Placements.Find("main")->State.Lock()->Value().Placed);
  EXPECT_TRUE(shell.Events.empty());
}

}  // namespace
}  // namespace Desktop::WindowPositions
