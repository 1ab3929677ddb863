// ActivityLogTests: the circular list, sanitising, keyed appends and the reporters.

#include "Desktop/Source/Services/ActivityLog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace Desktop::ActivityLog {
namespace {

using Logic::SessionLedger::TrackingPhase;
using std::chrono::system_clock;

// 2026-12-18T12:00:00Z plus the given nanoseconds.
std::shared_ptr<Platform::Runtime::FakeClock> FixedClock(int64_t nanoseconds = 0) {
  // The sum is in nanoseconds while the system clock may tick more coarsely, so it has to be cast
  // to the clock's own duration. The 5 ns case of TimestampFractionDigits needs a clock whose
  // ticks are nanoseconds.
  return std::make_shared<Platform::Runtime::FakeClock>(
      Platform::Runtime::SteadyTime(),
      system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
          std::chrono::seconds(1797595200) + std::chrono::nanoseconds(nanoseconds))));
}

// A log together with what it reported. The callback holds this object's address, so a Recorded
// must stay where it was made: a copy's log would go on writing to the first one's list.
struct Recorded {
  std::vector<ActivityEntry> Notified;
  // Stands after Notified because the callback writes into that list: it is built first and
  // destroyed last.
  ActivityLog Log{[this](const ActivityEntry& entry) { Notified.push_back(entry); }, FixedClock()};

  // Reads the messages back from the log itself, oldest first, whereas Notified shows what the
  // callback was given.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const ActivityEntry& entry : Log.SnapshotActivityLog()) messages.push_back(entry.Message);
    return messages;
  }
};

TEST(ActivityLogTests, The501stAppendRemovesTheFirstEntry) {
  Recorded recorded;
  // The list holds 500 entries, so the last of these appends pushes out number 1 and leaves 2 to
  // 501. Sequence numbers go on counting and aren't reused, and the callback still hears of all
  // 501.
  for (int i = 0; i < 501; ++i) recorded.Log.AppendActivity("Info", "line");
  const auto entries = recorded.Log.SnapshotActivityLog();
  ASSERT_EQ(entries.size(), 500u);
  EXPECT_EQ(entries.front().Sequence, "2");
  EXPECT_EQ(entries.back().Sequence, "501");
  EXPECT_EQ(recorded.Notified.size(), 501u);
}

TEST(ActivityLogTests, EntryFieldsAndTimestampOfAWholeSecond) {
  Recorded recorded;
  recorded.Log.AppendActivity("Warning", "Npcap isn't running.");
  ASSERT_EQ(recorded.Notified.size(), 1u);
  // Numbering starts at "1", and a time on a whole second is written without a fraction.
  EXPECT_EQ(recorded.Notified[0], (ActivityEntry{"1", "2026-12-18T12:00:00+00:00", "Warning", "Npcap isn't running."}));
  EXPECT_EQ(WriteActivityEntriesJson(recorded.Log.SnapshotActivityLog()),
            R"([{"Sequence":"1","Timestamp":"2026-12-18T12:00:00+00:00","Level":"Warning","Message":"Npcap isn't running."}])");
}

TEST(ActivityLogTests, TimestampFractionDigits) {
  // The fraction takes as many groups of three digits as the value needs: 5,000,000 ns gives .005,
  // 5,000 ns gives .000005 and 5 ns gives .000000005.
  const struct {
    int64_t Nanoseconds;
    const char* Expected;
  } cases[] = {{5'000'000, "2026-12-18T12:00:00.005+00:00"},
               {5'000, "2026-12-18T12:00:00.000005+00:00"},
               {5, "2026-12-18T12:00:00.000000005+00:00"}};
  for (const auto& row : cases) {
    // A log without a callback still records its entries.
    ActivityLog log(nullptr, FixedClock(row.Nanoseconds));
    log.AppendActivity("Info", "x");
    EXPECT_EQ(log.SnapshotActivityLog()[0].Timestamp, row.Expected);
  }
}

TEST(ActivityLogTests, SanitisingCountsCharactersAndBlanksControls) {
  // One character in two bytes. Cutting 600 of them must leave 512 characters, which are 1024
  // bytes; a limit counted in bytes would keep only 256.
  const std::string e_acute = "\xC3\xA9";
  std::string long_text;
  for (int i = 0; i < 600; ++i) long_text += e_acute;
  std::string exact;
  for (int i = 0; i < 512; ++i) exact += e_acute;
  const struct {
    std::string Input;
    std::string Expected;
  } cases[] = {
      {std::string(600, 'a'), std::string(512, 'a')},
      {long_text, exact},
      {exact, exact},
      {"a\tb\nc", "a b c"},
      {"x\xC2\x85y", "x y"},          // U+0085
      {"x\xC2\xA0y", "x\xC2\xA0y"},   // U+00A0 passes
      {"\x7F", " "},
      {"  kept  ", "  kept  "},
  };
  // A control character becomes one space whatever its length, so the two bytes of U+0085 shrink
  // to one. Spaces at either end stay, since nothing is trimmed.
  for (const auto& row : cases) EXPECT_EQ(SanitizeActivityMessage(row.Input), row.Expected);
}

TEST(ActivityLogTests, KeyedAppendWritesOnlyChanges) {
  Recorded recorded;
  // The log remembers the last state under each key. "a" writes "first", and the same "a" drops
  // "again". "b" has an empty message, which writes no line but is still remembered, so the return
  // to "a" counts as a change and writes "back".
  recorded.Log.AppendActivityIfChanged("K", "a", "Info", "first");
  recorded.Log.AppendActivityIfChanged("K", "a", "Info", "again");
  recorded.Log.AppendActivityIfChanged("K", "b", "Info", "");
  recorded.Log.AppendActivityIfChanged("K", "a", "Info", "back");
  EXPECT_EQ(recorded.Messages(), (std::vector<std::string>{"first", "back"}));
  EXPECT_EQ(recorded.Notified.size(), 2u);
}

TEST(ActivityLogTests, TrackerStatusWritesPhaseChangesOnly) {
  Recorded recorded;
  // The first status counts as a change, the repeated pause does not, and the two switches after
  // it do: four statuses give three lines.
  for (TrackingPhase phase : {TrackingPhase::Paused, TrackingPhase::Paused, TrackingPhase::Running, TrackingPhase::Paused})
    recorded.Log.LogTrackerStatus({.Phase = phase});
  EXPECT_EQ(recorded.Messages(), (std::vector<std::string>{"Tracking paused.", "Tracking started.", "Tracking paused."}));
}

TEST(ActivityLogTests, StorageErrorWrittenAgainAfterItCleared) {
  Recorded recorded;
  // The first status writes "Tracker is ready." ahead of its error. The second one carries no
  // error and so clears the remembered text; without it the last "T" would be taken for a repeat
  // and dropped.
  recorded.Log.LogTrackerStatus({.PreferenceStorageError = "T"});
  recorded.Log.LogTrackerStatus({});
  recorded.Log.LogTrackerStatus({.PreferenceStorageError = "T"});
  const auto entries = recorded.Log.SnapshotActivityLog();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Message, "Tracker is ready.");
  EXPECT_EQ(entries[1].Level, "Error");
  EXPECT_EQ(entries[1].Message, "T");
  EXPECT_EQ(entries[2].Message, "T");
}

TEST(ActivityLogTests, ErrorLinesByCode) {
  Recorded recorded;
  // Each line starts with the given context. CaptureUnavailable keeps its message and adds a hint,
  // SignatureInvalid puts a fixed advice in place of its message, and any other code, like "Other"
  // here, just appends the message.
  recorded.Log.LogActivityError("Could not save a window position.", {"CaptureUnavailable", "M"});
  recorded.Log.LogActivityError("Ctx.", {"SignatureInvalid", "ignored"});
  recorded.Log.LogActivityError("Ctx.", {"Other", "Plain."});
  EXPECT_EQ(recorded.Messages(),
            (std::vector<std::string>{
                "Could not save a window position. M Check that Capture.exe is in the app folder and that Windows "
                "hasn't blocked it.",
                "Ctx. Couldn't load signature.sigx. Fetch the latest signature in Settings, then restart Dravel.",
                "Ctx. Plain."}));
  EXPECT_EQ(recorded.Log.SnapshotActivityLog()[0].Level, "Error");
}

TEST(ActivityLogTests, MarketStatusLines) {
  Recorded recorded;
  // An idle message writes nothing. In the failure the sentence about retained caches is reworded
  // for the user. The second Complete adds no line although its count went from 5 to 6. The two
  // warnings are written again when the same status comes twice, which makes four lines.
  recorded.Log.LogMarketStatus({.Region = "NA", .Phase = "Idle", .Message = "Cached data; refresh on request."});
  recorded.Log.LogMarketStatus({.Region = "NA", .Phase = "Failed", .Message = "Timed out. Previous usable caches retained."});
  recorded.Log.LogMarketStatus({.Region = "NA", .Phase = "Complete", .ItemCount = 5, .Message = "Done."});
  recorded.Log.LogMarketStatus({.Region = "NA", .Phase = "Complete", .ItemCount = 6, .Message = "Done."});
  recorded.Log.LogMarketStatus({.Region = "EU", .Phase = "Idle", .Warnings = {"W1", "W2"}});
  recorded.Log.LogMarketStatus({.Region = "EU", .Phase = "Idle", .Warnings = {"W1", "W2"}});
  EXPECT_EQ(recorded.Messages(),
            (std::vector<std::string>{"Couldn't update item prices for NA. Timed out. Your saved prices are unchanged.",
                                      "Item prices updated. 5 prices saved for NA.", "W1", "W2", "W1", "W2"}));
}

TEST(ActivityLogTests, CaptureNetworkStatusLines) {
  Recorded recorded;
  // With no Npcap state set, only the detail text is written, and the same status again adds
  // nothing.
  const CaptureNetworkStatus unknown{.Detail = "Npcap: Not checked. Refresh adapters to check."};
  recorded.Log.LogCaptureNetworkStatus(unknown);
  recorded.Log.LogCaptureNetworkStatus(unknown);
  // One status can give several lines, in a fixed order: installed, running, signature version,
  // detail, adapter. The detail about the pickup signature is replaced by the advice to fetch it,
  // and the adapter's line leaves out its name.
  recorded.Log.LogCaptureNetworkStatus({.NpcapInstalled = true,
                                        .NpcapRunning = false,
                                        .SignatureVersion = "7",
                                        .Detail = "Pickup signature is missing, damaged, or unsupported.",
                                        .SelectedAdapter = "eth0"});
  EXPECT_EQ(recorded.Messages(),
            (std::vector<std::string>{
                "Npcap: Not checked. Refresh adapters to check.", "Npcap is installed.", "Npcap isn't running.",
                "Signature version 7 loaded.",
                "Couldn't load signature.sigx. Fetch the latest signature in Settings, then restart Dravel.",
                "Network adapter selected."}));
}

TEST(ActivityLogTests, ReadActivityLogOnlyFromMain) {
  Recorded recorded;
  // The window label decides before any entry is handed out. An empty log read from "main" is a
  // success with an empty list, not an error.
  const auto rejected = ReadActivityLog("report", recorded.Log);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error(), (Logic::CommandError{"CommandRejected", "Capture settings are restricted to the main window."}));
  const auto empty = ReadActivityLog("main", recorded.Log);
  ASSERT_TRUE(empty);
  EXPECT_EQ(WriteActivityEntriesJson(*empty), "[]");
}

TEST(ActivityLogTests, CopiesShareTheLog) {
  Recorded recorded;
  // The copy is const and can still append, because the entries live in state that both objects
  // share.
  const ActivityLog copy = recorded.Log;
  copy.AppendActivity("Info", "shared");
  EXPECT_EQ(recorded.Messages(), (std::vector<std::string>{"shared"}));
}

}  // namespace
}  // namespace Desktop::ActivityLog
