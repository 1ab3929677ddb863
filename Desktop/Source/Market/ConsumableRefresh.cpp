// ConsumableRefresh: the consumable job's supervisor, its fetches and its save.

#include "Desktop/Source/Market/ConsumableRefresh.hpp"

#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Desktop/Source/Market/RegionalRefresh.hpp"
#include "Logic/Source/DecimalText.hpp"
#include "Tracking/Source/Catalogue/PriceServices.hpp"

namespace Desktop::MarketRefresh {

namespace {

using Logic::ErrorCodes::kMarketData;
using MarketHttp::IsCancelled;
using MarketHttp::kCancelledCode;
using Tracking::ConsumablePrices::BuffCandidate;
using Tracking::ConsumablePrices::BuffQuote;
using Tracking::ConsumablePrices::ConsumableDescriptor;
using Tracking::ConsumablePrices::ResponseMode;
using Descriptors = std::vector<ConsumableDescriptor>;
using QuoteSet = std::map<std::uint32_t, BuffQuote>;

// What the job reads of the cache at its start.
struct CachedQuotes {
  // Stays as it was read for the whole job; RefreshConsumablePrices compares the merged Working
  // with it at the end.
  std::optional<BuffCandidate> Old;  // None: missing or unusable.
  BuffCandidate Working;
};

// A small file (at most 1 MiB), read on the job's own task.
Logic::Expected<CachedQuotes> ReadCache(const std::filesystem::path& folder, const std::string& region) {
  CachedQuotes cached;
  // A cache that does not load is no error: Old stays empty and the job builds a new one. Only a
  // failure of NewConsumableCache leaves through TRY.
  if (auto loaded = Tracking::ConsumablePrices::LoadConsumableCache(folder, region)) cached.Old = std::move(*loaded);
  // Working is a copy of Old, so merging quotes into it cannot disturb the later comparison.
  cached.Working = cached.Old ? *cached.Old : TRY(Tracking::ConsumablePrices::NewConsumableCache(region));
  return cached;
}

// In catalogue order: no quote, another name, or a stale quote.
Descriptors NeedingQuotes(const Descriptors& catalogue, const BuffCandidate& working,
                          const Tracking::Rfc3339::Rfc3339Time& now) {
  Descriptors needing;
  for (const ConsumableDescriptor& descriptor : catalogue) {
    const auto cached = working.Items.find(descriptor.ItemId);
    // The end check has to come first, as the other two tests read through the iterator. A name
    // that differs from the catalogue's asks for a new quote even when the cached one is fresh.
    if (cached == working.Items.end() || cached->second.Name != descriptor.Name || !IsFreshQuote(cached->second, now))
      needing.push_back(descriptor);
  }
  return needing;
}

// One fetch and its parse; any failure is nothing.
Task<std::optional<std::vector<BuffQuote>>> FetchQuotes(const OwnerHandle& owner, MarketHttp::SourceRequest request,
                                                         const Descriptors& descriptors, const std::string& region,
                                                         std::string retrieved_at, ResponseMode mode,
                                                         const CancelReceiver& cancel) {
  // Every error becomes nothing, whatever its code, so the result cannot tell a cancellation from
  // a plain failure. FetchItemQuotes and RefreshConsumablePrices test the receiver themselves for
  // that reason. The reference parameters must outlive the awaits; the callers await this task at
  // once, which keeps them alive.
  const Logic::Expected<std::string> body = co_await MarketHttp::FetchSource(owner->Client(), std::move(request), cancel);
  if (!body) co_return std::nullopt;
  auto quotes = Tracking::ConsumablePrices::ParseConsumableQuotes(*body, descriptors, region, retrieved_at, mode);
  if (!quotes) co_return std::nullopt;
  co_return std::move(*quotes);
}

// Adds quotes by item id; a later quote for the same id replaces the earlier one, so the set holds
// one quote per item.
void Collect(QuoteSet& quotes, std::vector<BuffQuote> found) {
  for (BuffQuote& quote : found) quotes.insert_or_assign(quote.ItemId, std::move(quote));
}

// Asks for the whole region in one request. A failed fetch or parse still counts as success and
// leaves `quotes` as it was, so FetchItemQuotes then asks for everything; only a URL that cannot
// be built ends the job.
Task<Logic::Expected<void>> FetchPlannerQuotes(const OwnerHandle& owner, const std::string& region,
                                               const Descriptors& needing, const std::string& taken_at,
                                               const CancelReceiver& cancel, QuoteSet& quotes) {
  auto url = Tracking::PriceServices::BuildConsumablesUrl(region);
  if (!url) co_return Logic::Unexpected(url.error());
  MarketHttp::SourceRequest request{.Url = std::move(*url), .Timeout = kConsumableTimeout, .ByteLimit = kConsumableByteLimit};
  auto found = co_await FetchQuotes(owner, std::move(request), needing, region, taken_at, ResponseMode::Planner, cancel);
  if (found) Collect(quotes, std::move(*found));
  co_return Logic::Expected<void>{};
}

// The item service, batch by batch; a failing batch comes back as two halves
// in front, a failing single item is dropped.
Task<Logic::Expected<void>> FetchItemQuotes(const OwnerHandle& owner, const std::string& region,
                                            const Descriptors& needing, CancelReceiver& cancel, QuoteSet& quotes) {
  std::deque<Descriptors> batches;
  Descriptors remaining;
  // Only what the planner answer left open goes to the item service.
  for (const ConsumableDescriptor& descriptor : needing)
    if (!quotes.contains(descriptor.ItemId)) remaining.push_back(descriptor);
  // Cuts the rest into runs of at most 20, in order: 45 items give batches of 20, 20 and 5. With
  // nothing remaining there is no batch and no request.
  for (std::size_t at = 0; at < remaining.size(); at += kConsumableBatchSize) {
    const std::size_t end = std::min(remaining.size(), at + kConsumableBatchSize);
    batches.emplace_back(remaining.begin() + static_cast<std::ptrdiff_t>(at), remaining.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // Counts the retries of split batches too. A batch of 20 in which every request fails costs 39
  // of them: 20 single items and the 19 larger batches above them.
  std::size_t requests = 0;
  while (!batches.empty()) {
    Descriptors batch = std::move(batches.front());
    batches.pop_front();
    // Tested before each request, because a cancelled fetch comes back as nothing and would
    // otherwise be split and tried again.
    if (IsCancelled(cancel)) co_return Logic::Fail(kCancelledCode, "Consumable refresh cancelled.");
    // Reaching the limit is no error: the quotes found so far are kept and the batches still
    // queued are given up for this job.
    if (requests == kMaxItemRequests) break;
    ++requests;
    std::vector<std::uint32_t> ids;
    for (const ConsumableDescriptor& descriptor : batch) ids.push_back(descriptor.ItemId);
    auto request = ValidateConsumableBatch(region, ids);
    if (!request) co_return Logic::Unexpected(request.error());
    // Read anew for each batch, so its quotes carry the time of their own request and not that of
    // the job's start.
    std::string now = RefreshTime(*owner->Options().Clock);
    auto found = co_await FetchQuotes(owner, std::move(*request), batch, region, std::move(now),
                                      ResponseMode::RegionalRecords, cancel);
    // An answer that parses settles the whole batch; nothing here compares its quotes with the ids
    // asked for.
    if (found) {
      Collect(quotes, std::move(*found));
      continue;
    }
    if (batch.size() < 2) continue;
    // Halving isolates an item that spoils its batch. If only the first of 20 does, batches of 20,
    // 10, 5, 2 and 1 fail, then those of 1, 3, 5 and 10 succeed: nine requests, one item lost.
    const auto half = static_cast<std::ptrdiff_t>(batch.size() / 2);
    // The back half is pushed first, so that the front half ends up ahead of it and the original
    // order holds. An odd batch of 5 becomes 2 and 3.
    batches.emplace_front(batch.begin() + half, batch.end());
    batches.emplace_front(batch.begin(), batch.begin() + half);
  }
  co_return Logic::Expected<void>{};
}

Task<Logic::Expected<void>> SaveQuotes(const RefreshOwner& owner, std::filesystem::path folder, BuffCandidate& working,
                                       const QuoteSet& quotes) {
  std::vector<BuffQuote> ordered;
  // The map yields the quotes in ascending item id, without duplicates.
  for (const auto& [id, quote] : quotes) ordered.push_back(quote);
  auto merged = Tracking::ConsumablePrices::MergeConsumableQuotes(working, ordered);
  if (!merged) co_return Logic::Unexpected(merged.error());
  working = std::move(*merged);
  // The closure owns the folder and a copy of the cache, so the blocking work does not depend on
  // this coroutine's variables.
  auto save = [folder = std::move(folder), candidate = working] {
    return Tracking::ConsumablePrices::SaveConsumableCache(folder, candidate);
  };
  // Two results are nested here: the outer one tells whether the work ran to its end, the inner
  // one whether the save succeeded.
  const auto saved = co_await owner.RunTime().TryRunBlocking(std::move(save));
  if (!saved) co_return Logic::Fail(kMarketData, "Consumable save stopped.");
  co_return *saved;
}

// The worker's parameters are values, so the spawned task holds all it needs. If it ends without
// reaching Send, the supervisor receives nothing and reports the job as stopped.
Task<void> RunConsumableTask(std::string region, OwnerHandle owner, CancelReceiver cancel,
                             Platform::Channels::OneShotSender<Logic::Expected<bool>> result) {
  Logic::Expected<bool> outcome = co_await RefreshConsumablePrices(std::move(region), std::move(owner), std::move(cancel));
  result.Send(std::move(outcome));
}

}  // namespace

Tracking::Rfc3339::Rfc3339Time InstantOf(Platform::Runtime::WallTime time) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  std::int64_t seconds = since_epoch / 1'000'000'000;
  std::int64_t nanoseconds = since_epoch % 1'000'000'000;
  // Integer division rounds towards zero, so times before 1970 need a borrow to keep the
  // nanoseconds from 0 to 999,999,999. For -1.5 s the division gives -1 and -500,000,000, which
  // becomes -2 and 500,000,000.
  if (nanoseconds < 0) {
    nanoseconds += 1'000'000'000;
    --seconds;
  }
  return Tracking::Rfc3339::Rfc3339Time{.UnixSeconds = seconds, .Nanoseconds = static_cast<std::uint32_t>(nanoseconds)};
}

bool IsFreshQuote(const BuffQuote& quote, const Tracking::Rfc3339::Rfc3339Time& now) {
  const auto retrieved = Tracking::Rfc3339::ParseRfc3339(quote.RetrievedAt);
  // A time that does not parse or lies ahead of `now` counts as stale, so a quote stamped in the
  // future is fetched again instead of staying fresh until the clock catches up.
  if (!retrieved || *retrieved > now) return false;
  Tracking::Rfc3339::Rfc3339Time hour_ago = now;
  hour_ago.UnixSeconds -= std::chrono::duration_cast<std::chrono::seconds>(kQuoteFreshness).count();
  // The comparison is strict: at 10:00:00 a quote from 09:00:00 is stale and one from 09:00:01 is
  // fresh.
  return *retrieved > hour_ago;
}

Logic::Expected<MarketHttp::SourceRequest> ValidateConsumableBatch(std::string_view region,
                                                                   std::span<const std::uint32_t> item_ids) {
  const bool has_zero = std::find(item_ids.begin(), item_ids.end(), 0u) != item_ids.end();
  // Checked before any URL is built, so a refused list costs no request.
  if (item_ids.empty() || item_ids.size() > kConsumableBatchSize || has_zero)
    return Logic::Fail(kMarketData, "Invalid consumable batch.");
  std::string base = TRY(Tracking::PriceServices::BuildMarketItemUrl(region));
  MarketHttp::SourceRequest request{.Timeout = kConsumableTimeout, .ByteLimit = kConsumableByteLimit};
  if (item_ids.size() == 1) {
    request.Url = std::move(base) + "&id=" + Logic::DecimalText::FormatDecimalU64(item_ids.front());
    return request;
  }
  // The ids keep their order, and duplicates are not removed: 12 and 7 give "[12,7]".
  std::string body = "[";
  for (const std::uint32_t id : item_ids) {
    // Before the first id the body holds just the bracket, so its size of 1 means that no comma is
    // due.
    if (body.size() > 1) body += ',';
    body += Logic::DecimalText::FormatDecimalU64(id);
  }
  body += ']';
  request.Url = std::move(base);
  request.JsonBody = std::move(body);
  return request;
}

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<Logic::Expected<bool>> RefreshConsumablePrices(std::string region, OwnerHandle owner, CancelReceiver cancel) {
  if (!owner->CacheFolder()) co_return Logic::Fail(kMarketData, "Assets unavailable.");
  const std::filesystem::path folder = *owner->CacheFolder();
  const auto entries = co_await owner->Tracker().RequestBuffCatalogue();
  if (!entries) co_return Logic::Unexpected(entries.error());
  Descriptors catalogue;
  for (const auto& [id, name] : *entries) catalogue.push_back({.ItemId = id, .Name = name});
  auto cached = ReadCache(folder, region);
  if (!cached) co_return Logic::Unexpected(cached.error());
  if (auto valid = Tracking::ConsumablePrices::ValidateConsumableCatalogue(catalogue); !valid)
    co_return Logic::Unexpected(valid.error());
  // One reading serves both the freshness test and the planner quotes' retrieval time, so the two
  // cannot drift apart during the job.
  const Platform::Runtime::WallTime now = owner->Options().Clock->WallNow();
  const Descriptors needing = NeedingQuotes(catalogue, cached->Working, InstantOf(now));
  // When every quote is current, the job sends no price request and writes no file.
  if (!needing.empty()) {
    QuoteSet quotes;
    const std::string taken_at = Tracking::Rfc3339::FormatSystemTimeUtc(now);
    if (auto planned = co_await FetchPlannerQuotes(owner, region, needing, taken_at, cancel, quotes); !planned)
      co_return Logic::Unexpected(planned.error());
    if (auto fetched = co_await FetchItemQuotes(owner, region, needing, cancel, quotes); !fetched)
      co_return Logic::Unexpected(fetched.error());
    // A cancellation during the fetches may show only as missing quotes; without this test a
    // partial set would be saved.
    if (IsCancelled(cancel)) co_return Logic::Fail(kCancelledCode, "Consumable refresh cancelled before save.");
    // Having needed quotes and found none is an error rather than "unchanged", so that the
    // supervisor puts a warning on the region.
    if (quotes.empty()) co_return Logic::Fail(kMarketData, "No new consumable quotes available; cached costs retained.");
    if (auto saved = co_await SaveQuotes(*owner, folder, cached->Working, quotes); !saved)
      co_return Logic::Unexpected(saved.error());
  }
  if (!cached->Old) co_return true;
  // Only the items are compared; a difference elsewhere in the cache does not count as a change.
  co_return cached->Working.Items != cached->Old->Items;
}
#pragma GCC diagnostic pop

Task<void> ReportConsumableRefreshOutcome(std::string region, OwnerHandle owner, CancelReceiver cancel) {
  // The registration ends however the supervisor ends.
  struct JobEnd {
    RefreshOwner& Owner;
    const std::string& Region;
    ~JobEnd() { Owner.EndConsumableJob(Region); }
  } end{*owner, region};
  auto [result_to, result] = Platform::Channels::MakeOneShot<Logic::Expected<bool>>();
  // The worker gets copies of the region and the owner, since `end` and the reports below still
  // use them here.
  owner->Spawn(RunConsumableTask(region, owner, cancel, std::move(result_to)));
  // Waits for the worker even after a cancellation, so the registration is not ended while a
  // worker that will still report is running.
  const std::optional<Logic::Expected<bool>> outcome = co_await result.Receive();
  // Comes before the outcome is looked at: a cancelled job adds no warning and sends no
  // notification, whatever the worker returned.
  if (IsCancelled(cancel)) co_return;
  if (!outcome) {
    owner->AddRegionWarning(region, kConsumableStoppedWarning);
  } else if (!*outcome) {
    owner->AddRegionWarning(region, outcome->error().Message);
  } else if (**outcome) {
    const Logic::Expected<bool> taken = co_await owner->Tracker().NotifyBuffPricesChanged(region);
    // The revision moves only when the tracker answers true; an error or a false answer leaves it
    // alone without a warning.
    if (taken && *taken) owner->BumpRegionRevision(region);
  }
}

}  // namespace Desktop::MarketRefresh
