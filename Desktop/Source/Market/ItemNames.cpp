// ItemNames: the item-name task's cycles and lookups.

#include "Desktop/Source/Market/ItemNames.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "Tracking/Source/Catalogue/IconKeys.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"

namespace Desktop::ItemNames {

namespace {

using Platform::Runtime::SteadyTime;

// Waits while a close is under way; false when the pace ends the task.
Task<bool> WaitWhileLatched(const NameTaskServices& services) {
  for (;;) {
    if (!services.Latch->IsSet()) co_return true;
    const bool go_on = co_await services.LatchPause();
    if (!go_on) co_return false;
  }
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// One id: its page fetched and read, the name saved and handed to the worker.
// Any failure skips the id until its next minute. True when a close began
// meanwhile: the name is dropped and the cycle ends.
Task<bool> LookUpName(NameTaskServices& services, const MarketHttp::MetadataHttpClient& client,
                      const MarketHttp::CancelReceiver& cancel, AttemptTimes& attempts, std::uint32_t id) {
  attempts[id] = services.Clock->Now();
  const auto page_source = Tracking::IconKeys::ResolveIconPath(Tracking::IconKeys::ItemIconPath(id));
  if (!page_source) co_return false;
  MarketHttp::SourceRequest request{.Url = page_source->Url, .Timeout = kPageTimeout, .ByteLimit = kMaxPageBytes};
  Logic::Expected<std::string> page = co_await MarketHttp::FetchSource(client, std::move(request), cancel);
  if (!page) co_return false;
  Logic::Expected<std::string> name = Tracking::ItemNames::ParseItemNamePage(*page, id);
  if (!name) co_return false;
  if (services.Latch->IsSet()) co_return true;
  if (services.CacheFolder) {
    auto save = [folder = *services.CacheFolder, id, text = *name] {
      return Tracking::ItemNames::SaveItemName(folder, id, text);
    };
    // A name that cannot be cached is still shown until the next rebuild.
    (void)co_await services.Runtime.RunBlocking(std::move(save));
  }
  // A full queue or a lost reply only costs this name its republication.
  (void)co_await services.Worker.NotifyItemNameLearned(id, std::move(*name));
  co_return false;
}

#pragma GCC diagnostic pop

}  // namespace

NamePace PauseFor(Platform::Runtime::Duration duration) {
  return [duration]() -> Task<bool> {
    co_await Platform::Runtime::Sleep(duration);
    co_return true;
  };
}

std::vector<std::uint32_t> DueItemIds(const std::vector<Tracking::PageRecords::LootRow>& loot,
                                      const AttemptTimes& attempts, SteadyTime now) {
  std::set<std::uint32_t> unnamed;
  for (const Tracking::PageRecords::LootRow& row : loot)
    if (!row.Name && row.ItemId != 0) unnamed.insert(row.ItemId);
  std::vector<std::uint32_t> due;
  for (const std::uint32_t id : unnamed) {
    const auto tried = attempts.find(id);
    // Tried again once more than 59 whole seconds have passed.
    if (tried != attempts.end() &&
        std::chrono::duration_cast<std::chrono::seconds>(now - tried->second) < kRetryInterval)
      continue;
    due.push_back(id);
    if (due.size() == kMaxLookupsPerCycle) break;
  }
  return due;
}

Task<void> UpdateItemNames(NameTaskServices services) {
  Logic::Expected<MarketHttp::MetadataHttpClient> client = services.BuildClient();
  if (!client) co_return;
  // Nothing cancels a page fetch: the task keeps the sender and never sets it.
  auto watch = Platform::Channels::MakeWatch<bool>(false);
  const MarketHttp::CancelReceiver cancel = std::move(watch.second);
  AttemptTimes attempts;
  for (;;) {
    const bool open = co_await WaitWhileLatched(services);
    if (!open) co_return;
    Tracking::Requests::CommandRequest read = Tracking::Requests::Read{};
    auto snapshot = co_await services.Worker.SendTrackingCommand(std::move(read));
    if (!snapshot && snapshot.error().Code == "WorkerStopped") co_return;
    // Any other failure (a full queue) skips this cycle.
    if (snapshot) {
      const std::vector<std::uint32_t> due = DueItemIds(snapshot->Loot, attempts, services.Clock->Now());
      for (const std::uint32_t id : due) {
        const bool closing = co_await LookUpName(services, *client, cancel, attempts, id);
        if (closing) break;
      }
    }
    const bool again = co_await services.CyclePause();
    if (!again) co_return;
  }
}

}  // namespace Desktop::ItemNames
