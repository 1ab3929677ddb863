// HostedResourceUpdater: the context, its program seams and its time rules.

#include "Desktop/Source/Market/HostedResourceUpdater.hpp"

#include "Platform/Source/ProcessId.hpp"

namespace Desktop::HostedResources {

namespace {
// Builds the context for hosted-resource work and supplies its time arithmetic. ProgramSeams fills
// in the process id and the locator, and NewHostedResourceUpdater moves those seams in beside a
// fresh lock. The time functions keep no state, so a substituted clock fully decides what they
// return.
constexpr std::int64_t kPlausibilityWindow = 86'400;
}  // namespace

HostedSeams ProgramSeams(std::function<Logic::Expected<std::filesystem::path>()> locate_capture_executable) {
  HostedSeams seams;
  seams.ProcessId = Platform::ProcessId::CurrentProcessId();
  seams.LocateCaptureExecutable = std::move(locate_capture_executable);
  return seams;
}

HostedResourceUpdater NewHostedResourceUpdater(Platform::Runtime::Runtime& runtime, std::filesystem::path cache_folder,
                                               MarketHttp::MetadataHttpClient client, HostedSeams seams) {
  return HostedResourceUpdater{.Runtime = &runtime,
                               .CacheFolder = std::move(cache_folder),
                               .Client = std::move(client),
                               .Lock = UpdateStateLock{},
                               .Seams = std::move(seams)};
}

std::int64_t UnixNow(const Platform::Runtime::Clock& clock) {
  return std::chrono::floor<std::chrono::seconds>(clock.WallNow().time_since_epoch()).count();
}

std::uint32_t Jitter(const Platform::Runtime::Clock& clock, std::uint32_t process_id) {
  const auto since_epoch = clock.WallNow().time_since_epoch();
  std::uint32_t nanos = 0;
  // Before the epoch the nanoseconds stay 0: process id 1000 alone then gives 1000 % 901 = 99.
  if (since_epoch.count() >= 0) {
    const auto sub_second = since_epoch - std::chrono::floor<std::chrono::seconds>(since_epoch);
    nanos = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sub_second).count());
  }
  // The result lies in 0 to 900: id 1000 with 500 ns gives 1000 ^ 500 = 540.
  return (process_id ^ nanos) % 901;
}

// With now = 1000, times 1001 to 87,400 pass. The strict first test rejects 1000 itself, whose
// difference of 0 would pass the second.
bool InForce(std::int64_t time, std::int64_t now) {
  // The difference taken unsigned: it cannot overflow near the ends of the range.
  return time > now &&
         static_cast<std::uint64_t>(time) - static_cast<std::uint64_t>(now) <= static_cast<std::uint64_t>(kPlausibilityWindow);
}

}  // namespace Desktop::HostedResources
