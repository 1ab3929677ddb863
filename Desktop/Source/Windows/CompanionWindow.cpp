// CompanionWindow: the companion's state, scenes, window and page commands.

#include "Desktop/Source/Windows/CompanionWindow.hpp"

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Desktop/Source/Services/WindowErrors.hpp"
#include "Desktop/Source/Windows/WindowReadiness.hpp"
#include "Platform/Source/UrlQuery.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Pages/SnapshotJson.hpp"

#include <charconv>
#include <limits>

namespace Desktop::CompanionWindow {

namespace {

using Logic::Expected;
using Platform::PoisonMutex::WindowEffectErrorFromPoison;
using Tracking::PageRecords::LootPreviewItem;
using WindowErrors::FromShell;

using U128 = unsigned __int128;

constexpr uint64_t kHighUnitPrice = 100'000'000;

// An optional "+" and then digits only; nothing else is a number here.
std::optional<std::string_view> UnsignedDigits(std::string_view text) {
  // A lone "+" becomes empty here and is refused by the next check, so "+7" gives "7" while "+" is
  // no number.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return text;
}

// Text that is no number and a number past 128 bits both come back as 0, so the caller cannot tell
// them from a real zero.
U128 ReadU128OrZero(std::string_view text) {
  const auto digits = UnsignedDigits(text);
  if (!digits) return 0;
  constexpr U128 kMax = ~U128(0);
  U128 value = 0;
  for (char c : *digits) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, because the product itself could wrap. With a maximum of 255 and
    // the value 25, digit 5 passes (250 / 10 = 25) and digit 6 is refused (249 / 10 = 24).
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// Digits come out lowest first, so each goes in at the front: 305 grows as "5", "05", "305". Zero
// needs its own return, as the loop would leave the text empty.
std::string U128Text(U128 value) {
  if (value == 0) return "0";
  std::string text;
  while (value != 0) {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<unsigned>(value % 10)));
    value /= 10;
  }
  return text;
}

// A unit price of at least 100,000,000 makes a pickup rare; a price that is
// absent or not an unsigned 64-bit number is not high.
bool IsHighUnitPrice(const std::optional<std::string>& price) {
  if (!price) return false;
  const auto digits = UnsignedDigits(*price);
  if (!digits) return false;
  uint64_t value = 0;
  // from_chars accepts no leading "+", which is why the stripped digits are parsed and not the
  // price itself. A value past 64 bits sets the error and so counts as not high.
  const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
  return error == std::errc() && end == digits->data() + digits->size() && value >= kHighUnitPrice;
}

// Folds a held-back pickup into the pending entry of the same ItemId, so Pending grows with
// distinct items and not with pickups. The first entry of an item is stored unchanged; the sums
// and the price test start with the second.
void MergePending(CompanionState& state, LootPreviewItem entry) {
  auto [at, inserted] = state.Pending.try_emplace(entry.ItemId, entry);
  if (inserted) return;
  LootPreviewItem& pending = at->second;
  pending.Quantity = AddDecimalTexts(pending.Quantity, entry.Quantity);
  // The gross is known only while both sides know theirs: "100" and "50" give "150", but one
  // missing gross empties it, and it stays empty for later merges until Pending is cleared.
  pending.Gross = pending.Gross && entry.Gross ? std::optional(AddDecimalTexts(*pending.Gross, *entry.Gross))
                                               : std::nullopt;
  // Has to run before the unit price is overwritten below, since the old and the new price both
  // count. An item once rare stays rare even when its latest price is low.
  pending.Rare = pending.Rare || entry.Rare || IsHighUnitPrice(pending.UnitPrice) || IsHighUnitPrice(entry.UnitPrice);
  pending.UnitPrice = std::move(entry.UnitPrice);
}

// Call only after the lock result has tested false: it reads the error out of it.
Logic::Unexpected<Logic::CommandError> Poisoned(auto&& locked) {
  return Logic::Unexpected(WindowEffectErrorFromPoison(std::move(locked).error()));
}

// Compared as text, since the page hands its generation over as text; "07" does not match 7. While
// the companion is off no generation is current, even if the number is equal.
bool IsCurrentGeneration(const CompanionState& state, std::string_view generation) {
  return state.Enabled && std::to_string(state.Generation) == generation;
}

}  // namespace

// The generation in the URL ties the page to this one build of the window; CheckCompanionDocument
// reads it back from there.
Platform::Shell::WindowSettings CompanionWindowSettings(uint64_t generation) {
  return {
      .Label = std::string(kCompanionLabel),
      .Url = "Companion.html?Generation=" + std::to_string(generation),
      .Title = std::string(kCompanionTitle),
      // Replaced at once by the monitor's size.
      .Width = 640,
      .Height = 480,
      .Resizable = false,
      .Minimizable = false,
      .Maximizable = false,
      .Closable = false,
      .Visible = false,
      .Decorations = false,
      .Shadow = false,
      .Transparent = true,
      .AlwaysOnTop = true,
      .Focusable = false,
      .SkipTaskbar = true,
  };
}

// This pace never answers false, so a loop using it ends only when its task is cancelled. The
// lambda captures nothing, so the sleeping coroutine does not depend on the closure still being
// alive.
RefitPace RefitPeriod() {
  return []() -> Platform::Runtime::Task<bool> {
    const Platform::Runtime::Duration period = kRefitPeriod;
    co_await Platform::Runtime::Sleep(period);
    co_return true;
  };
}

std::string CompanionPayloadJson(const CompanionPayload& payload) {
  std::string json;
  Tracking::Json::Writer writer(json);
  writer.StartObject();
  writer.Key("Enabled");
  writer.Bool(payload.Enabled);
  // Both 64-bit counters are written as strings: a JavaScript number is exact only up to 2^53.
  writer.Key("Generation");
  writer.String(std::to_string(payload.Generation));
  writer.Key("EventId");
  writer.String(std::to_string(payload.EventId));
  writer.Key("SessionId");
  writer.String(payload.SessionId);
  writer.Key("Entries");
  writer.StartArray();
  for (const LootPreviewItem& entry : payload.Entries) Tracking::SnapshotJson::WriteLootPreviewItem(writer, entry);
  writer.EndArray();
  writer.Key("Scale");
  writer.Unsigned(payload.Scale);
  writer.EndObject();
  return json;
}

// Copies the sequence number as it stands and does not raise it, so a caller that announces
// something new raises EventId first. The state lock must be held by the caller.
CompanionPayload BuildCompanionScene(const CompanionState& state, std::vector<LootPreviewItem> entries) {
  return {.Enabled = state.Enabled,
          .Generation = state.Generation,
          .EventId = state.EventId,
          .SessionId = state.SessionId,
          .Entries = std::move(entries),
          .Scale = state.Scale};
}

// The JSON is made now, not when the task runs, so later state changes cannot alter a scene
// already queued. The result tells only whether posting worked. `shell` is captured by reference
// and must outlive the task.
Platform::Shell::ShellResult<void> PostCompanionScene(Platform::Shell::Shell& shell, const CompanionPayload& payload) {
  return shell.PostToMain([&shell, json = CompanionPayloadJson(payload)]() mutable {
    Logic::IgnoreError(shell.Emit(kCompanionLabel, kCompanionEvent, std::move(json)),
                       "a scene for a window that is gone is dropped");
  });
}

// The sequence is raised even while the companion is off or its page has not read its scene. The
// caller holds the state lock.
bool RecordCompanionSession(CompanionState& state, const std::string& session_id) {
  if (state.SessionId == session_id) return false;
  state.SessionId = session_id;
  state.Pending.clear();
  state.EventId++;
  return true;
}

std::string AddDecimalTexts(std::string_view left, std::string_view right) {
  const U128 a = ReadU128OrZero(left);
  const U128 b = ReadU128OrZero(right);
  const U128 sum = a + b;
  // Unsigned addition wraps, and a wrapped sum is smaller than either addend. In 8 bits, 250 + 10
  // would give 4, which is below 250, so the maximum is returned.
  return U128Text(sum < a ? ~U128(0) : sum);
}

void DeliverCompanionPickup(CompanionOwner& owner, Platform::Shell::Shell& shell,
                            Tracking::PageRecords::CompanionPickupRecord pickup) {
  auto locked = owner.State.Lock();
  if (!locked) return;
  CompanionState& state = locked->Value();
  // Recorded before the check for being switched on, so the session stays up to date while the
  // companion is off. A pickup that opens a new session raises EventId twice when it is on: from 5
  // to 7.
  RecordCompanionSession(state, pickup.SessionId);
  if (!state.Enabled) return;
  state.EventId++;
  if (state.SceneRead) {
    Logic::IgnoreError(PostCompanionScene(shell, BuildCompanionScene(state, std::move(pickup.Entries))),
                       "a pickup the page cannot get is dropped");
    return;
  }
  // The page has not read its scene yet, so the entries wait in Pending for ReadCompanionScene.
  // EventId has already moved, so three held pickups reach the page as one scene with the last
  // number.
  for (LootPreviewItem& entry : pickup.Entries) MergePending(state, std::move(entry));
}

void PublishCompanionScene(CompanionOwner& owner, Platform::Shell::Shell& shell, const std::string& session_id) {
  auto locked = owner.State.Lock();
  if (!locked) return;
  CompanionState& state = locked->Value();
  // The recording must stay first in this condition: placed after the other tests, it would be
  // skipped while the companion is off or unread.
  if (RecordCompanionSession(state, session_id) && state.Enabled && state.SceneRead)
    Logic::IgnoreError(PostCompanionScene(shell, BuildCompanionScene(state, {})),
                       "a scene the page cannot get is dropped");
}

Expected<void> PresentCompanionWindow(CompanionOwner& owner, Platform::Shell::Shell& shell, bool enabled) {
  {
    auto refit = owner.RefitTask.Lock();
    if (!refit) return Poisoned(std::move(refit));
    // The exchange empties the slot, so a handle is cancelled once only. The scope then releases
    // this lock before the state lock is taken.
    if (auto running = std::exchange(refit->Value(), std::nullopt)) running->Cancel();
  }
  uint64_t generation = 0;
  {
    auto locked = owner.State.Lock();
    if (!locked) return Poisoned(std::move(locked));
    CompanionState& state = locked->Value();
    // Raised when switching off too, so page commands and queued re-fit passes of the old window
    // no longer match. SessionId, EventId and Scale carry over to the next window.
    generation = ++state.Generation;
    state.Enabled = enabled;
    state.SceneRead = false;
    state.Pending.clear();
  }
  // The old window goes first because the new one uses the same label. The state lock is already
  // released here.
  if (shell.HasWindow(kCompanionLabel)) TRY_VOID(FromShell(shell.Destroy(kCompanionLabel)));
  if (!enabled) return {};
  TRY_VOID(FromShell(shell.CreateWindow(CompanionWindowSettings(generation))));
  // Clicks go through to the windows below.
  TRY_VOID(FromShell(shell.SetIgnoreCursorEvents(kCompanionLabel, true)));
  TRY_VOID(CoverPrimaryMonitor(shell));
  if (!owner.Refit.Spawn) return {};
  RefitPace pace = owner.Refit.Pace ? owner.Refit.Pace : RefitPeriod();
  // Started last, so a failure in building or placing the window returns before any loop exists.
  Platform::Runtime::TaskHandle loop = owner.Refit.Spawn(RefitCompanionWindow(owner, shell, generation, std::move(pace)));
  auto refit = owner.RefitTask.Lock();
  if (!refit) {
    // A loop nobody can cancel later would run for the whole program.
    loop.Cancel();
    return Poisoned(std::move(refit));
  }
  refit->Value() = std::move(loop);
  return {};
}

// A missing window counts as success, which lets a re-fit pass run harmlessly after the window is
// gone.
Expected<void> CoverPrimaryMonitor(Platform::Shell::Shell& shell) {
  if (!shell.HasWindow(kCompanionLabel)) return {};
  const std::optional<Platform::Shell::Monitor> primary = TRY(FromShell(shell.PrimaryMonitor()));
  if (!primary) return Logic::Unexpected(Logic::WindowEffectError(std::string(kPrimaryDisplayUnavailable)));
  // The whole monitor, not its work area: the companion walks on the screen's edge.
  if (TRY(FromShell(shell.OuterSize(kCompanionLabel))) != primary->FullSize)
    TRY_VOID(FromShell(shell.SetSize(kCompanionLabel, primary->FullSize)));
  // Size and position are compared before they are set, so a pass that finds nothing changed moves
  // nothing.
  if (TRY(FromShell(shell.OuterPosition(kCompanionLabel))) != primary->Origin)
    TRY_VOID(FromShell(shell.SetPosition(kCompanionLabel, primary->Origin)));
  return {};
}

// The loop keeps references to `owner` and `shell` while suspended, so both must outlive it.
Platform::Runtime::Task<void> RefitCompanionWindow(CompanionOwner& owner, Platform::Shell::Shell& shell,
                                                   uint64_t generation, RefitPace pace) {
  for (;;) {
    const bool due = co_await pace();
    if (!due) break;
    // The generation is checked when the task runs, not when it is posted, since the window may be
    // replaced in between. The state lock stays held through CoverPrimaryMonitor, which takes no
    // owner lock itself.
    Logic::IgnoreError(shell.PostToMain([&owner, &shell, generation] {
                         auto locked = owner.State.Lock();
                         if (!locked || !locked->Value().Enabled || locked->Value().Generation != generation) return;
                         Logic::IgnoreError(CoverPrimaryMonitor(shell), "the next pass tries again");
                       }),
                       "a pass that cannot reach the main thread is skipped");
  }
}

// Compares the request with the window's own URL only. A page of generation 3 still passes after
// generation 4 has begun, so callers also compare with the state through IsCurrentGeneration.
Expected<void> CheckCompanionDocument(Platform::Shell::Shell& shell, std::string_view label,
                                      std::string_view generation) {
  if (label != kCompanionLabel) return Logic::Fail(ErrorCodes::kCommandRejected, kAccessRejected);
  const std::string url = TRY(FromShell(shell.Url(label)));
  const std::optional<std::string> carried = Platform::UrlQuery::QueryValue(url, "Generation");
  if (!carried || *carried != generation) return Logic::Fail(ErrorCodes::kCommandRejected, kAccessRejected);
  return {};
}

Expected<CompanionPayload> ReadCompanionScene(CompanionOwner& owner, Platform::Shell::Shell& shell,
                                              std::string_view label, std::string_view generation) {
  TRY_VOID(CheckCompanionDocument(shell, label, generation));
  auto locked = owner.State.Lock();
  if (!locked) return Poisoned(std::move(locked));
  CompanionState& state = locked->Value();
  if (!IsCurrentGeneration(state, generation)) return Logic::Fail(ErrorCodes::kWindowEffect, kDocumentInactive);
  // Set under the same lock that empties Pending: each pickup is either in this reply or posted
  // after it, never both and never lost between. The generation check above keeps an old page from
  // draining the new page's pickups.
  state.SceneRead = true;
  std::vector<LootPreviewItem> entries;
  entries.reserve(state.Pending.size());
  // The map is ordered by item id, so the entries come in that order and not in the order of
  // pickup.
  for (auto& [id, entry] : state.Pending) entries.push_back(std::move(entry));
  state.Pending.clear();
  return BuildCompanionScene(state, std::move(entries));
}

// A request that comes too early or from an outdated page succeeds without showing anything,
// whereas ReadCompanionScene answers an outdated page with an error.
Expected<void> RevealCompanion(CompanionOwner& owner, Platform::Shell::Shell& shell, std::string_view label,
                               std::string_view generation) {
  TRY_VOID(CheckCompanionDocument(shell, label, generation));
  auto locked = owner.State.Lock();
  if (!locked) return Poisoned(std::move(locked));
  const CompanionState& state = locked->Value();
  // Before its scene was read the page has nothing to show yet; it stays hidden.
  if (!state.SceneRead || !IsCurrentGeneration(state, generation)) return {};
  return WindowReadiness::ShowOverlayWindow(shell, kCompanionLabel);
}

Expected<void> ApplyCompanionPreferences(CompanionOwner& owner, Platform::Shell::Shell& shell, bool enabled,
                                         uint16_t scale) {
  std::optional<CompanionPayload> rescaled;
  {
    auto locked = owner.State.Lock();
    if (!locked) return Poisoned(std::move(locked));
    CompanionState& state = locked->Value();
    if (scale != state.Scale) {
      state.Scale = scale;
      state.EventId++;
      // Without entries, as only the scale changed. A page that has not read its scene gets the
      // new scale with that first read.
      if (state.Enabled && state.SceneRead) rescaled = BuildCompanionScene(state, {});
    }
  }
  {
    auto locked = owner.State.Lock();
    // A poisoned lock counts as switched off here; when `enabled` is true, PresentCompanionWindow
    // then meets the same lock and reports it.
    const bool current = locked && locked->Value().Enabled;
    if (current == enabled) {
      // Posted under the lock, so it keeps its place among the pickups' scenes.
      if (rescaled) TRY_VOID(FromShell(PostCompanionScene(shell, *rescaled)));
      return {};
    }
  }
  // Called with the state lock released, because it takes that lock itself. After a failed build
  // the second call leaves Enabled false, so applying the same preferences again retries the
  // build.
  auto presented = PresentCompanionWindow(owner, shell, enabled);
  if (!presented)
    Logic::IgnoreError(PresentCompanionWindow(owner, shell, false), "the build's own failure is the one to report");
  return presented;
}

Expected<void> RestoreCompanionWindow(CompanionOwner& owner, Platform::Shell::Shell& shell) {
  std::string generation;
  {
    auto locked = owner.State.Lock();
    if (!locked) return Poisoned(std::move(locked));
    if (!locked->Value().Enabled || !locked->Value().SceneRead) return {};
    // Copied out so the lock is released before the shell calls; the check below then confirms
    // that the window's URL belongs to this generation.
    generation = std::to_string(locked->Value().Generation);
  }
  if (!shell.HasWindow(kCompanionLabel)) return {};
  TRY_VOID(CheckCompanionDocument(shell, kCompanionLabel, generation));
  return WindowReadiness::ShowOverlayWindow(shell, kCompanionLabel);
}

}  // namespace Desktop::CompanionWindow
