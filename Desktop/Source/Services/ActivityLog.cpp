// ActivityLog: circular list, keyed appends and the status reporters.

#include "Desktop/Source/Services/ActivityLog.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Logic/Source/TextChecks.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/Rfc3339.hpp"

#include <deque>
#include <limits>
#include <map>
#include <mutex>

namespace Desktop::ActivityLog {

// Keeps the newest 500 user-facing lines in memory and turns status reports into such lines. The
// reporters choose a key, a value and a text for AppendActivityIfChanged, which compares the value
// with the one last stored under that key and passes the text on to AppendActivity only after a
// change. AppendActivity cleans the text, numbers and stamps the entry under the mutex, and calls
// the notifier after unlocking. Copies of the log share this record, so numbering and remembered
// values are common to them. The JSON writers turn snapshots and single entries into text.
struct ActivityLog::Record {
  Record(ActivityNotifier notifier, std::shared_ptr<const Platform::Runtime::Clock> clock)
      : Notifier(std::move(notifier)), Clock(std::move(clock)) {}
  const ActivityNotifier Notifier;
  const std::shared_ptr<const Platform::Runtime::Clock> Clock;
  std::mutex Mutex;
  std::deque<ActivityEntry> Entries;                       // Guarded by Mutex. Oldest first.
  uint64_t Sequence = 0;                                   // Guarded by Mutex.
  std::map<std::string, std::string, std::less<>> Values;  // Guarded by Mutex. Never pruned.
};

namespace {

// Byte length of the UTF-8 sequence that starts with `lead`; a stray byte
// counts as a character of its own so that no input is lost or misread.
size_t SequenceLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 1;
  // 0xC0, 0xC1 and anything above 0xF4 never start valid UTF-8, so they keep length 1, as does a
  // continuation byte without a lead.
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else if (lead >= 0xE0) length = lead <= 0xEF ? 3 : 1;
  else if (lead >= 0xC2) length = 2;
  // A sequence cut off by the end of the text counts as single bytes, which also keeps the loop
  // below inside the view.
  if (at + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  return length;
}

char32_t DecodeScalar(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return lead;
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. For C2 85 the lead gives 2, and (2 << 6) | 5 is U+0085, a control character.
  char32_t value = lead & (0x7F >> bytes.size());
  for (size_t i = 1; i < bytes.size(); ++i) value = (value << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return value;
}

std::string_view OrEmpty(const std::optional<std::string>& text) { return text ? std::string_view(*text) : ""; }

}  // namespace

std::string SanitizeActivityMessage(std::string_view message) {
  std::string clean;
  // A character takes at most four bytes, so 2048 bytes hold the longest result without a
  // reallocation.
  clean.reserve(std::min(message.size(), kMaxMessageCharacters * 4));
  size_t characters = 0;
  // The limit counts characters, not bytes, and a sequence is copied whole or not at all, so the
  // cut never splits a character.
  for (size_t at = 0; at < message.size() && characters < kMaxMessageCharacters; ++characters) {
    const size_t length = SequenceLength(message, at);
    const std::string_view bytes = message.substr(at, length);
    // A multi-byte control character becomes one space, so the result can be shorter in bytes but
    // has the same number of characters.
    if (Logic::TextChecks::IsControlCharacter(DecodeScalar(bytes))) clean.push_back(' ');
    else clean.append(bytes);
    at += length;
  }
  return clean;
}

ActivityLog::ActivityLog(ActivityNotifier notifier, std::shared_ptr<const Platform::Runtime::Clock> clock)
    : record_(std::make_shared<Record>(std::move(notifier), std::move(clock))) {}

void ActivityLog::AppendActivity(std::string_view level, std::string_view message) const {
  std::string clean = SanitizeActivityMessage(message);
  ActivityEntry copy;
  {
    // Number, time and insertion share one lock, so the order of the entries matches their
    // sequence numbers even when threads append together.
    std::lock_guard lock(record_->Mutex);
    // At the largest number the line is dropped, since another increment would wrap to 0 and
    // repeat numbers already given out.
    if (record_->Sequence == std::numeric_limits<uint64_t>::max()) return;
    ++record_->Sequence;
    ActivityEntry entry{.Sequence = Logic::DecimalText::FormatDecimalU64(record_->Sequence),
                        .Timestamp = Tracking::Rfc3339::FormatSystemTimeUtc(record_->Clock->WallNow()),
                        .Level = std::string(level),
                        .Message = std::move(clean)};
    // Dropping the oldest first keeps the list at 500 or fewer. The numbering goes on regardless:
    // after 501 appends the list holds 2 to 501.
    if (record_->Entries.size() >= kMaxEntries) record_->Entries.pop_front();
    record_->Entries.push_back(entry);
    copy = std::move(entry);
  }
  // The mutex is free here, so a notifier may read or append to the same log without a deadlock.
  // An empty notifier is skipped.
  if (record_->Notifier) record_->Notifier(copy);
}

// The value decides whether a line is written, and the message is only what the line says. A new
// key counts as a change, even with an empty value.
void ActivityLog::AppendActivityIfChanged(std::string_view key, std::string_view value, std::string_view level,
                                          std::string_view message) const {
  {
    std::lock_guard lock(record_->Mutex);
    auto found = record_->Values.find(key);
    if (found != record_->Values.end()) {
      if (found->second == value) return;
      found->second = std::string(value);
    } else {
      record_->Values.emplace(std::string(key), std::string(value));
    }
  }
  // The lock must have ended by now, because AppendActivity takes the same non-recursive mutex.
  if (!message.empty()) AppendActivity(level, message);
}

std::vector<ActivityEntry> ActivityLog::SnapshotActivityLog() const {
  std::lock_guard lock(record_->Mutex);
  return {record_->Entries.begin(), record_->Entries.end()};
}

// The signature text replaces the error's own message, while the capture text only adds a hint to
// it. The joined line still passes through the 512-character limit.
void ActivityLog::LogActivityError(std::string_view context, const Logic::CommandError& error) const {
  std::string text;
  if (error.Code == ErrorCodes::kSignatureInvalid) {
    text = "Couldn't load signature.sigx. Fetch the latest signature in Settings, then restart Dravel.";
  } else if (error.Code == ErrorCodes::kCaptureUnavailable) {
    text = error.Message + " Check that Capture.exe is in the app folder and that Windows hasn't blocked it.";
  } else {
    text = error.Message;
  }
  AppendActivity("Error", std::string(context) + " " + text);
}

void ActivityLog::LogTrackerStatus(const TrackerStatus& status) const {
  using Logic::SessionLedger::TrackingPhase;
  // Idle keeps this text; the other phases replace it.
  std::string_view message = "Tracker is ready.";
  switch (status.Phase) {
    case TrackingPhase::Running: message = "Tracking started."; break;
    case TrackingPhase::Paused: message = "Tracking paused."; break;
    case TrackingPhase::Recovering: message = "Connection lost. Trying to reconnect."; break;
    case TrackingPhase::Idle: break;
  }
  AppendActivityIfChanged("Tracking", Logic::SessionLedger::TrackingPhaseName(status.Phase), "Info", message);
  // An absent error is stored as an empty value without a line. So an error that appears, clears
  // and comes back is written twice, while one that merely persists is written once.
  const std::string_view session = OrEmpty(status.SessionStorageError);
  AppendActivityIfChanged("SessionSave", session, "Error", session);
  const std::string_view settings = OrEmpty(status.PreferenceStorageError);
  AppendActivityIfChanged("SettingsSave", settings, "Error", settings);
  const std::string_view detail = OrEmpty(status.CaptureDetail);
  AppendActivityIfChanged("TrackingDetail", detail, "Warning", detail);
}

void ActivityLog::LogCaptureNetworkStatus(const CaptureNetworkStatus& status) const {
  // An unset flag leaves the stored value alone, so true, unknown, true writes one line.
  if (status.NpcapInstalled) {
    if (*status.NpcapInstalled) AppendActivityIfChanged("NpcapInstalled", "true", "Info", "Npcap is installed.");
    else AppendActivityIfChanged("NpcapInstalled", "false", "Error", "Npcap wasn't found. Install Npcap to use tracking.");
  }
  if (status.NpcapRunning) {
    if (*status.NpcapRunning) AppendActivityIfChanged("NpcapRunning", "true", "Info", "Npcap is running.");
    else AppendActivityIfChanged("NpcapRunning", "false", "Warning", "Npcap isn't running.");
  }
  const std::string_view version = OrEmpty(status.SignatureVersion);
  AppendActivityIfChanged("Signature", version, "Info",
                          version.empty() ? std::string() : "Signature version " + std::string(version) + " loaded.");
  // Both branches store the raw detail under the same key, so moving between this failure and any
  // other detail is seen as a change.
  if (status.Detail == "Pickup signature is missing, damaged, or unsupported.") {
    AppendActivityIfChanged("Connection", status.Detail, "Error",
                            "Couldn't load signature.sigx. Fetch the latest signature in Settings, then restart Dravel.");
  } else {
    AppendActivityIfChanged("Connection", status.Detail, "Info", status.Detail);
  }
  const std::string_view adapter = OrEmpty(status.SelectedAdapter);
  // The value is the adapter itself, so switching from one to another writes the line again
  // although its text is the same.
  AppendActivityIfChanged("Adapter", adapter, "Info", adapter.empty() ? "" : "Network adapter selected.");
}

namespace {

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement containing the searched text is
  // not replaced again. The searched text must not be empty, or the loop would never end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

void ActivityLog::LogMarketStatus(const MarketStatusLines& status) const {
  const std::string key = "Market:" + status.Region;
  // The item count is not part of the value: a new count with the same phase and message writes
  // nothing.
  const std::string value = std::string(status.Phase) + ":" + status.Message;
  const std::string_view phase = status.Phase;
  if (phase == "Downloading") {
    AppendActivityIfChanged(key, value, "Info", "Downloading item prices for " + status.Region + ".");
  } else if (phase == "Saving") {
    AppendActivityIfChanged(key, value, "Info", "Saving item prices.");
  } else if (phase == "Updating") {
    AppendActivityIfChanged(key, value, "Info", "Updating the item list.");
  } else if (phase == "Complete") {
    AppendActivityIfChanged(key, value, "Info",
                            "Item prices updated. " + Logic::DecimalText::FormatDecimalU64(status.ItemCount) +
                                " prices saved for " + status.Region + ".");
  } else if (phase == "Failed") {
    const std::string message =
        ReplaceAll(status.Message, "Previous usable caches retained.", "Your saved prices are unchanged.");
    AppendActivityIfChanged(key, value, "Error", "Couldn't update item prices for " + status.Region + ". " + message);
  } else if (phase == "Cancelled") {
    AppendActivityIfChanged(key, value, "Warning", "Item price download cancelled.");
  } else {
    // Other phases, such as "Idle", are remembered silently, so a "Complete" after them is written
    // again even if it equals the previous one.
    AppendActivityIfChanged(key, value, "Info", "");
  }
  const std::string warning_key = "MarketWarning:" + status.Region;
  for (const std::string& warning : status.Warnings) AppendActivityIfChanged(warning_key, warning, "Warning", warning);
}

Logic::Expected<std::vector<ActivityEntry>> ReadActivityLog(std::string_view window_label, const ActivityLog& log) {
  if (window_label != "main") return Logic::Fail(ErrorCodes::kCommandRejected, "Capture settings are restricted to the main window.");
  return log.SnapshotActivityLog();
}

static void WriteActivityEntry(Tracking::Json::Writer& writer, const ActivityEntry& entry) {
  writer.StartObject();
  writer.Key("Sequence");
  // Written as a JSON string, the number keeps all its digits even for readers that hold numbers
  // as doubles, which are exact only up to 2^53.
  writer.String(entry.Sequence);
  writer.Key("Timestamp");
  writer.String(entry.Timestamp);
  writer.Key("Level");
  writer.String(entry.Level);
  writer.Key("Message");
  writer.String(entry.Message);
  writer.EndObject();
}

// Elements have the same shape as the single-entry payload because both go through
// WriteActivityEntry; an empty list gives an empty array.
std::string WriteActivityEntriesJson(const std::vector<ActivityEntry>& entries) {
  std::string out;
  Tracking::Json::Writer writer(out);
  writer.StartArray();
  for (const ActivityEntry& entry : entries) WriteActivityEntry(writer, entry);
  writer.EndArray();
  return out;
}

std::string ActivityEntryJson(const ActivityEntry& entry) {
  std::string out;
  Tracking::Json::Writer writer(out);
  WriteActivityEntry(writer, entry);
  return out;
}

}  // namespace Desktop::ActivityLog
