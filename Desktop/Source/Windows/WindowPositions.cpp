// WindowPositions: loading, recording and writing the saved window positions.

#include "Desktop/Source/Windows/WindowPositions.hpp"

#include "Tracking/Source/Pages/CommandErrorText.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"
#include "Tracking/Source/Storage/StoreFiles.hpp"

namespace Desktop::WindowPositions {

namespace {

namespace fs = std::filesystem;
namespace Json = Tracking::Json;
namespace JsonRecords = Tracking::JsonRecords;
using Platform::PoisonMutex::WindowEffectErrorFromPoison;
using Platform::Runtime::Task;

// The order matters: DecodeSavedPosition takes field 0 as X and the other as Y.
constexpr JsonRecords::Field kPositionFields[] = {{"X"}, {"Y"}};
constexpr JsonRecords::RecordShape kSavedPosition{"SavedPosition", kPositionFields,
                                                  JsonRecords::UnknownKeys::Ignore};

void EmitTrackingError(Platform::Shell::Shell& shell, const Logic::CommandError& error) {
  Logic::IgnoreError(shell.EmitAll("tracking-error", Tracking::CommandErrorText::CommandErrorJson(error)),
                     "events to windows are fire-and-forget");
}

// The entry is held by shared pointer and taken by value, so it outlives the suspensions. The
// shell and runtime are plain references and must outlive the task. Without a revision the save
// can't be superseded.
Task<void> SavePosition(Platform::Shell::Shell& shell, Platform::Runtime::Runtime& runtime,
                        std::shared_ptr<PlacementEntry> entry, std::optional<uint64_t> revision, bool delayed) {
  if (delayed) {
    const Platform::Runtime::Duration delay = kMoveSaveDelay;
    co_await Platform::Runtime::Sleep(delay);
  }
  auto persist = [entry, revision] { return PersistWindowPosition(*entry, revision); };
  auto saved = co_await runtime.RunBlocking(std::move(persist));
  // The task is spawned and nobody awaits its result, so an event to the windows is how a failed
  // save gets reported.
  if (!saved) EmitTrackingError(shell, saved.error());
}

}  // namespace

Logic::Expected<Position, Json::Error> DecodeSavedPosition(const Json::Value& value) {
  Position position;
  TRY_VOID(JsonRecords::DecodeRecord(value, kSavedPosition,
                                     [&](size_t field, const Json::Value& item) -> JsonRecords::Decoded<void> {
                                       (field == 0 ? position.X : position.Y) = TRY(JsonRecords::ReadI32(item));
                                       return {};
                                     }));
  return position;
}

LoadedPositions LoadWindowPositions(const fs::path& folder) {
  LoadedPositions loaded;
  // Each label gets an entry whatever happens to its file. An unreadable or undecodable file adds
  // an error and leaves the position empty, so the window is later centred.
  for (std::string_view label : {"main", "spots", "report"}) {
    const fs::path path = folder / *WindowPlacement::PositionFileName(label);
    std::optional<Position> position;
    std::optional<std::string> problem;
    auto document = Tracking::StoreFiles::ReadGzipJson(path, Tracking::StoreFiles::kWindowPositionLimits);
    if (document) {
      auto decoded = DecodeSavedPosition(*document);
      if (decoded) position = *decoded;
      else problem = decoded.error().Message;
    } else {
      const auto* io = document.error().AsIo();
      if (io == nullptr || io->Kind != Platform::IoError::IoErrorKind::NotFound)
        problem = Tracking::StorageError::StorageErrorText(document.error());
    }
    if (problem) loaded.Errors.push_back(Logic::WindowEffectError(std::string(label) + ": " + *problem));
    // The loaded position becomes both the current and the persisted one, so a window that never
    // moves causes no write.
    loaded.Placements.Entries.emplace(std::string(label), std::make_shared<PlacementEntry>(path, position));
  }
  return loaded;
}

Logic::Expected<void> PersistWindowPosition(PlacementEntry& entry, std::optional<uint64_t> expected_revision) {
  // Held until the function returns, so writes to one file can't overlap and Persisted can't
  // change between the comparison and the update. State is locked only for the copy, so recording
  // a move never waits for the disk.
  auto save_lock = entry.SaveLock.Lock();
  if (!save_lock) return Logic::Unexpected(WindowEffectErrorFromPoison(std::move(save_lock).error()));
  std::optional<Position> position;
  {
    auto state = entry.State.Lock();
    if (!state) return Logic::Unexpected(WindowEffectErrorFromPoison(std::move(state).error()));
    // Each move spawns its own delayed save. If moves 4 and 5 come within the delay, the save for
    // 4 finds revision 5 and stops, and the save for 5 writes.
    if (expected_revision && *expected_revision != state->Value().MoveRevision) return {};
    position = state->Value().Position;
  }
  // Nothing is written while no position is known or when the file already holds it. This also
  // makes a delayed save harmless after a flush has written the same position.
  if (!position || save_lock->Value().Persisted == position) return {};
  const Position pair = *position;
  auto written = Tracking::StoreFiles::WriteGzipJsonAtomically(
      entry.Path,
      [pair](Json::Writer& writer) {
        writer.StartObject();
        writer.Key("X");
        writer.Signed(pair.X);
        writer.Key("Y");
        writer.Signed(pair.Y);
        writer.EndObject();
      },
      Tracking::StoreFiles::kWindowPositionLimits);
  if (!written) return Logic::Unexpected(Logic::WindowEffectError(Tracking::StorageError::StorageErrorText(written.error())));
  // Updated only after a successful write, so after a failure the next save of the same position
  // tries again.
  save_lock->Value().Persisted = pair;
  return {};
}

void RecordWindowMove(Platform::Shell::Shell& shell, Platform::Runtime::Runtime& runtime,
                      const PlacementSet& placements, std::string_view label, Position position) {
  // Moves of a minimized window are not recorded, so its last normal position survives. If the
  // query fails, the move is dropped silently too.
  auto minimized = shell.IsMinimized(label);
  if (!minimized || *minimized) return;
  const std::shared_ptr<PlacementEntry> entry = placements.Find(label);
  if (!entry) return;
  uint64_t revision = 0;
  {
    auto state = entry->State.Lock();
    if (!state) {
      EmitTrackingError(shell, WindowEffectErrorFromPoison(std::move(state).error()));
      return;
    }
    WindowPlacement::PlacementState& fields = state->Value();
    // Moves before PlaceWindow has finished, or after a flush, must not replace the remembered
    // position. A repeated position would only cause a needless save.
    if (!fields.Placed || fields.Position == position) return;
    fields.Position = position;
    // Raised under the same lock that stores the position, so a revision always belongs to a
    // definite position. The first recorded move gets 1.
    revision = ++fields.MoveRevision;
  }
  runtime.Spawn(SavePosition(shell, runtime, entry, revision, true));
}

void FlushWindowPosition(Platform::Shell::Shell& shell, Platform::Runtime::Runtime& runtime,
                         const PlacementSet& placements, std::string_view label) {
  const std::shared_ptr<PlacementEntry> entry = placements.Find(label);
  if (!entry) return;
  {
    auto state = entry->State.Lock();
    if (!state) EmitTrackingError(shell, WindowEffectErrorFromPoison(std::move(state).error()));
    else state->Value().Placed = false;
  }
  // No revision and no delay: the save takes whatever position the entry holds, even if delayed
  // saves are still waiting.
  runtime.Spawn(SavePosition(shell, runtime, entry, std::nullopt, false));
}

}  // namespace Desktop::WindowPositions
