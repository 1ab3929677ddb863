#pragma once
// ActivityLog: the user-facing journal of the desktop host, the last 500
// dated lines in memory, with keyed appends that write a line only when a
// reported value changes. One shared service; copies of the handle share the
// log and its change notifier. Thread: any (one mutex guards the record).
//
//   ActivityLog log(EmitActivityLog);
//   log.AppendActivity("Info", "Tracker is ready.");
//   log.AppendActivityIfChanged("Adapter", id, "Info", "Network adapter selected.");
//   std::vector<ActivityEntry> lines = log.SnapshotActivityLog();  // oldest first

#include "Logic/Source/CommandError.hpp"
#include "Logic/Source/Expected.hpp"
#include "Logic/Source/SessionLedger.hpp"
#include "Platform/Source/Runtime.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Desktop::ActivityLog {

inline constexpr size_t kMaxEntries = 500;
inline constexpr size_t kMaxMessageCharacters = 512;

// One line. All four are texts; Sequence is the decimal running number.
struct ActivityEntry {
  std::string Sequence;
  std::string Timestamp;  // UTC, RFC 3339, "+00:00".
  std::string Level;      // "Info", "Warning" or "Error".
  std::string Message;    // At most 512 characters, no control characters.
  friend bool operator==(const ActivityEntry&, const ActivityEntry&) = default;
};

// Called with a copy of each new entry, outside the lock, on the appending
// thread. Setup installs the "activity-log" emitter.
using ActivityNotifier = std::function<void(const ActivityEntry&)>;

// What LogTrackerStatus reads of a tracker snapshot.
struct TrackerStatus {
  Logic::SessionLedger::TrackingPhase Phase = Logic::SessionLedger::TrackingPhase::Idle;
  std::optional<std::string> SessionStorageError;
  std::optional<std::string> PreferenceStorageError;
  std::optional<std::string> CaptureDetail;
};

// What LogCaptureNetworkStatus reads of the capture status.
struct CaptureNetworkStatus {
  std::optional<bool> NpcapInstalled;
  std::optional<bool> NpcapRunning;
  std::optional<std::string> SignatureVersion;
  std::string Detail;
  std::optional<std::string> SelectedAdapter;
};

// What LogMarketStatus reads of a region's refresh status.
struct MarketStatusLines {
  std::string Region;
  std::string_view Phase;  // "Idle", "Downloading", "Saving", "Updating", "Complete", "Failed", "Cancelled".
  uint64_t ItemCount = 0;
  std::string Message;
  std::vector<std::string> Warnings;
};

// The first 512 characters (scalar values) with U+0000..U+001F and
// U+007F..U+009F turned into spaces; nothing else changes.
std::string SanitizeActivityMessage(std::string_view message);

class ActivityLog {
 public:
  // The clock's calendar time stamps the lines; tests pass a fixed one.
  explicit ActivityLog(ActivityNotifier notifier,
                       std::shared_ptr<const Platform::Runtime::Clock> clock =
                           std::make_shared<Platform::Runtime::SystemClock>());

  // Appends unconditionally. None of these report a failure.
  void AppendActivity(std::string_view level, std::string_view message) const;
  // Appends only when `value` differs from the one last stored under `key`
  // (or the key is new); an empty message stores the value silently.
  void AppendActivityIfChanged(std::string_view key, std::string_view value, std::string_view level,
                               std::string_view message) const;
  // Copies of all entries, oldest first.
  std::vector<ActivityEntry> SnapshotActivityLog() const;

  // "{context} {text}" at level "Error", the text chosen by the error's code.
  void LogActivityError(std::string_view context, const Logic::CommandError& error) const;
  void LogTrackerStatus(const TrackerStatus& status) const;
  void LogCaptureNetworkStatus(const CaptureNetworkStatus& status) const;
  void LogMarketStatus(const MarketStatusLines& status) const;

 private:
  struct Record;
  std::shared_ptr<Record> record_;
};

// The body of the ReadActivityLog command: only the window "main" may read.
Logic::Expected<std::vector<ActivityEntry>> ReadActivityLog(std::string_view window_label,
                                                            const ActivityLog& log);

// The entries as a JSON array of {Sequence, Timestamp, Level, Message}.
std::string WriteActivityEntriesJson(const std::vector<ActivityEntry>& entries);
// One entry as that object (the "activity-log" payload).
std::string ActivityEntryJson(const ActivityEntry& entry);

}  // namespace Desktop::ActivityLog
