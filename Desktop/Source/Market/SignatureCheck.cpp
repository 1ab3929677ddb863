// SignatureCheck: the capture worker's verdict on a staged loot signature.

#include "Desktop/Source/Market/SignatureCheck.hpp"

#include <algorithm>
#include <optional>
#include <random>

#include "Desktop/Source/Services/ErrorCodes.hpp"
#include "Platform/Source/ChildProcess.hpp"

namespace Desktop::HostedResources {
namespace {

using Logic::Expected;
using Platform::ChildProcess::Child;

// The child gives no wake-up of its own that could join the cancellation's,
// so the wait looks at both this often.
constexpr std::chrono::milliseconds kPollSlice{20};

bool CoinFlip() {
  thread_local std::minstd_rand bits{std::random_device{}()};
  return (bits() & 1U) != 0;
}

bool IsCancelled(CancelReceiver& cancel) { return cancel.IsSenderGone() || cancel.Borrow(); }

Logic::Unexpected<Logic::CommandError> Cancelled() {
  return Logic::Fail(ErrorCodes::kCancelled, "Signature validation cancelled.");
}
Logic::Unexpected<Logic::CommandError> Unavailable() {
  return Logic::Fail(ErrorCodes::kHostedResources,
                     "Native signature validation unavailable; previous resources retained.");
}

Expected<void> Verdict(const Child& child) {
  const std::optional<int> code = child.ExitCode();
  if (code && *code == 0) return {};
  const auto status = child.Status();
  if (!status || status->Code == 0) return Unavailable();  // Code 0: the wait itself failed.
  return Logic::Fail(ErrorCodes::kHostedResources, "Native signature validation failed; previous resources retained.");
}

}  // namespace

// g++ 12 calls the delete of an inlined Asio coroutine frame mismatched (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

Task<Expected<void>> AwaitSignatureValidation(Platform::ChildProcess::SpawnOptions process,
                                              Platform::Runtime::SteadyTime deadline, CancelReceiver cancel) {
  if (IsCancelled(cancel)) co_return Cancelled();
  auto spawned = Child::Spawn(co_await Platform::Runtime::CurrentExecutor(), process);
  if (!spawned) co_return Unavailable();
  std::optional<Child> child(std::move(*spawned));
  Expected<void> outcome;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto slice = std::min<Duration>(kPollSlice, std::max<Duration>(deadline - now, Duration::zero()));
    const bool exited = co_await child->WaitForExit(slice);
    const bool cancelled = IsCancelled(cancel);
    if (exited && cancelled) {
      outcome = CoinFlip() ? Verdict(*child) : Expected<void>(Cancelled());
      break;
    }
    if (exited || cancelled) {
      outcome = exited ? Verdict(*child) : Expected<void>(Cancelled());
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      outcome = Logic::Fail(ErrorCodes::kHostedResources, "Native signature validation timed out.");
      break;
    }
  }
  // Dropped here rather than with the frame, which may outlive the answer:
  // a child still running is killed and reaped before anyone hears the outcome.
  child.reset();
  co_return outcome;
}

Task<Expected<void>> ValidateLootSignature(const HostedSeams& seams, std::filesystem::path signature,
                                           CancelReceiver cancel) {
  Expected<std::filesystem::path> program = seams.LocateCaptureExecutable();
  if (!program) co_return Logic::Unexpected(std::move(program).error());
  Platform::ChildProcess::SpawnOptions process{
      .Program = program->string(),
      .Arguments = {std::string(kValidateSignatureOption), signature.string()},
      .Environment = {},
      .Streams = Platform::ChildProcess::StandardStreams::NullDevice};
  // Taken before the spawn, so that starting the worker counts against it.
  const Platform::Runtime::SteadyTime deadline = std::chrono::steady_clock::now() + seams.SignatureDeadline;
  co_return co_await AwaitSignatureValidation(std::move(process), deadline, std::move(cancel));
}

#pragma GCC diagnostic pop

}  // namespace Desktop::HostedResources
