#pragma once
// RegionalRefresh: the tasks around one region's market prices. The regional
// refresh task runs UpdateRuntimeResources, whose plain form is
// RunRegionalPriceRefresh: download the grind-tracker answer, parse and
// validate it, replace the region's cache file and hand the prices to the
// tracking engine. ReportRefreshOutcome turns the task's result into the
// region's final phase. RunMarketRefreshSchedule asks for a refresh of the
// tracker's region shortly after start-up and then every 75 minutes.
// Thread: tasks of the run time; parsing and saving on the blocking pool.
// None of them holds a lock of the owner while it waits.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "Desktop/Source/Market/HostedResources.hpp"
#include "Desktop/Source/Market/MarketRefresh.hpp"
#include "Desktop/Source/Services/ActivityLog.hpp"
#include "Platform/Source/Channels.hpp"

namespace Desktop::MarketRefresh {

inline constexpr std::chrono::seconds kRegionalTimeout{30};
inline constexpr std::uint64_t kRegionalByteLimit = 16'777'216;
inline constexpr std::chrono::seconds kSchedulePeriod{4'500};
inline constexpr std::chrono::seconds kScheduleFirstDelay{15};
inline constexpr std::uint64_t kScheduleDelaySpread = 46;
inline constexpr std::string_view kScheduleContext = "Resource update could not start.";
inline constexpr std::string_view kTaskStoppedMessage = "Refresh task stopped unexpectedly; previous data retained.";

// The body of every regional refresh task: the regional refresh job with the
// owner's hosted-resource updater (when configured) and the owner's steps for
// the region; without an updater the job is RunRegionalPriceRefresh alone.
Task<RefreshResult> UpdateRuntimeResources(std::string region, OwnerHandle owner, CancelReceiver cancel);

// Download, parse, save and hand over one region's prices. Cancellation is
// honoured during the download and between parsing and saving; once the save
// has begun the job runs to its end. A failure of the hand-over follows the
// written cache and is marked so.
Task<RefreshResult> RunRegionalPriceRefresh(std::string region, OwnerHandle owner, CancelReceiver cancel);

// The task RequestRegionalRefresh spawns: the body's result goes to the
// reporter; a body that does not end normally sends nothing.
Task<void> RunRegionalRefreshTask(std::string region, OwnerHandle owner, CancelReceiver cancel,
                                  Platform::Channels::OneShotSender<RefreshResult> result);

// Waits for the regional refresh task and sets the region's final phase:
// Complete, Cancelled for the code "Cancelled", Failed for any other error.
Task<void> ReportRefreshOutcome(std::string region, Platform::Channels::OneShotReceiver<RefreshResult> result,
                                OwnerHandle owner);

// The final message of a failed refresh: the error's sentence and what
// became of the cache.
std::string FailureMessage(const RefreshFailure& failure);

// The refresh time: the wall clock in UTC, "+00:00", with 0, 3, 6 or 9
// fraction digits.
std::string RefreshTime(const Platform::Runtime::Clock& clock);

// The scheduler's first wait: (process id mod 46) + 15 s.
std::chrono::seconds ScheduleStartDelay(std::uint64_t process_id);

// Runs only with a hosted-resources updater, while the owner is open, and
// once at a time; ends when the owner is cancelled or closing, or when the
// tracker cannot answer Read (nothing logged). A refused request is one
// Error line; the schedule goes on.
Task<void> RunMarketRefreshSchedule(OwnerHandle owner, ActivityLog::ActivityLog log);

// Spawns the scheduler on the owner's tasks; not awaited.
void StartMarketScheduler(const OwnerHandle& owner, const ActivityLog::ActivityLog& log);

}  // namespace Desktop::MarketRefresh
