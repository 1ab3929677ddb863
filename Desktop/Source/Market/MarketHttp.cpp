// MarketHttp: the client, the exchange, the bounded request and the waits.

#include "Desktop/Source/Market/MarketHttp.hpp"

#include <algorithm>
#include <random>
#include <utility>

#include "Desktop/Source/Market/SourceHeaders.hpp"
#include "Platform/Source/FirstOf.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"

namespace Desktop::MarketHttp {

namespace {

using Logic::Expected;
using Logic::Unexpected;
using Platform::CurlClient::ExchangeFailure;
using Platform::Runtime::Duration;
using Platform::Runtime::Notification;
using Platform::Runtime::SteadyTime;

// Sends size-limited, cancellable HTTP requests and provides the waits that race a cancellation
// against a delay or a lock. A request is started as an exchange, then driven by a loop that looks
// at the cancellation, the exchange and the deadline before it sleeps on one shared notification.
// The head is read before the body, and the body is read for 2xx answers only. Transport failures
// are turned into a fixed set of command errors, so callers can tell them apart by code and
// message.
Unexpected<Logic::CommandError> Unreachable() { return Logic::Fail("MarketData", "Could not reach metadata source."); }
Unexpected<Logic::CommandError> Interrupted() { return Logic::Fail("MarketData", "Metadata response interrupted."); }
// Shared by the transport's own limit and the size check on the finished body, so both report the
// same error.
Unexpected<Logic::CommandError> OverLimit() {
  return Logic::Fail("HttpLimit", "Source response exceeds its size limit.");
}
Unexpected<Logic::CommandError> Cancelled() { return Logic::Fail(kCancelledCode, "Refresh cancelled."); }
Unexpected<Logic::CommandError> TimedOut() { return Logic::Fail("HttpTimeout", "Source request timed out."); }

bool IsSuccess(std::uint16_t status) { return status >= 200 && status <= 299; }

// Marks the latest value seen; a dropped sender counts as set.

// now + timeout, or nothing when that is past what the clock can hold.
std::optional<SteadyTime> DeadlineAfter(SteadyTime now, Duration timeout) {
  // Compares with the room left instead of adding first, because the addition itself could
  // overflow. If the clock could hold 1000 and now were 100, a timeout of 950 exceeds the 900 left
  // and gives no deadline. A negative timeout counts as zero, so its deadline is already due.
  if (timeout > Duration::zero() && timeout > SteadyTime::max() - now) return std::nullopt;
  return now + std::max(timeout, Duration::zero());
}

// Which of two branches ready at the same look wins: either, at random.
bool CoinFlip() { return (std::random_device{}() & 1U) != 0; }

std::string ManifestUrl() {
  return std::string(Tracking::HostSettings::ResourceHostBase()) + std::string(kManifestPath);
}

// Accepts a path below the hosted folder made of ASCII letters, digits and four punctuation marks.
// Percent signs, question marks, colons and backslashes therefore fail, so neither an escape nor a
// query gets through. Two dots in a row are refused anywhere, even inside a file name such as
// "a..b".
bool IsTrustedHostedPath(std::string_view path) {
  if (!path.starts_with(kHostedFolder) || path.find("..") != std::string_view::npos) return false;
  return std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_';
  });
}

// One look at the exchange: the head first, then the body of a 2xx answer.
// True once `response` is complete.
Expected<bool> DriveExchange(HostedExchange& exchange, std::uint64_t byte_limit,
                             std::optional<SourceResponse>& response) {
  // `response` belongs to the caller and outlives each look: once it holds the head, later looks
  // go straight to the body.
  if (!response) {
    auto head = exchange.TryHead(std::chrono::system_clock::now());
    if (!head) return false;
    if (!*head) return Unexpected(std::move(*head).error());
    response = std::move(**head);
    if (!IsSuccess(response->Status)) return true;  // The body is never read.
  }
  // Tried in the same look as the head, since a short answer may already be complete.
  auto body = ReadSourceBody(exchange, byte_limit);
  if (!body) return false;
  if (!*body) return Unexpected(std::move(*body).error());
  response->Body = std::move(**body);
  return true;
}

// Wraps the wait in a task with a value, so that it can take a place in the variant that FirstOf
// returns.
Task<bool> CancellationSignalled(CancelReceiver cancel) {
  co_await WaitForCancellation(std::move(cancel));
  co_return true;
}

}  // namespace

Platform::CurlClient::ClientOptions MetadataClientOptions() {
  return Platform::CurlClient::ClientOptions{.UserAgent = std::string(kUserAgent), .ConnectTimeout = kConnectTimeout};
}

Logic::CommandError ClientUnavailable() {
  return Logic::NewCommandError("MarketData", "Could not initialize metadata HTTP client.");
}

// Whatever reason the transport gives is replaced by one fixed error.
Expected<MetadataHttpClient> BuildMetadataHttpClient(Platform::CurlClient::ClientOptions options) {
  auto client = MetadataHttpClient::Create(std::move(options));
  if (!client) return Unexpected(ClientUnavailable());
  return std::move(*client);
}

// An empty optional means the head has not arrived yet; a held error is final.
std::optional<Expected<SourceResponse>> HostedExchange::TryHead(std::chrono::system_clock::time_point now) {
  auto head = exchange_.TryHead();
  if (!head) return std::nullopt;
  if (!*head) return Expected<SourceResponse>(Unreachable());
  const auto& fields = (*head)->Fields;
  // Tested before the status is considered, so an encoded error page fails with this message and
  // not with its HTTP status.
  if (!SourceHeaders::IsIdentityCoded(fields))
    return Expected<SourceResponse>(Logic::Fail("MarketData", "Unsupported encoded HTTP response."));
  SourceResponse response{
      .Status = (*head)->Status,
      .ETag = SourceHeaders::ReadValidator(fields, "ETag", SourceHeaders::kMaxEntityTagBytes),
      .LastModified = SourceHeaders::ReadValidator(fields, "Last-Modified", SourceHeaders::kMaxLastModifiedBytes)};
  // The header may hold a number of seconds or an HTTP date; the date form is why the current
  // wall-clock time is passed in.
  if (const auto* retry = SourceHeaders::FindField(fields, "Retry-After"))
    response.RetryAfter = SourceHeaders::ReadRetryAfter(retry->Value, now);
  return Expected<SourceResponse>(std::move(response));
}

Expected<HostedExchange> FetchHostedResource(const MetadataHttpClient& client, const SourceRequest& request) {
  // The manifest is recognised by an exact match of the whole URL, so the same address with
  // anything appended is treated as an ordinary resource.
  const SourceHeaders::RequestShape shape{.Post = request.JsonBody.has_value(),
                                          .EntityTag = request.EntityTag,
                                          .LastModified = request.LastModified,
                                          .Manifest = request.Url == ManifestUrl()};
  auto started = client.Start(Platform::CurlClient::ExchangeRequest{.Url = request.Url,
                                                                    .PostBody = request.JsonBody,
                                                                    .Headers = SourceHeaders::RequestHeaderLines(shape),
                                                                    .BodyLimit = request.ByteLimit});
  // A request that cannot be started gives the same error as one that fails before its head.
  if (!started) return Unreachable();
  return HostedExchange(std::move(*started));
}

std::optional<Expected<std::string>> ReadSourceBody(HostedExchange& exchange, std::uint64_t byte_limit) {
  auto body = exchange.TakeBody();
  if (!body) return std::nullopt;
  if (!*body) {
    // Going over the limit stays distinct from a broken transfer; the other failures at this stage
    // count as an interruption.
    if (body->error() == ExchangeFailure::LimitExceeded) return Expected<std::string>(OverLimit());
    return Expected<std::string>(Interrupted());
  }
  // The limit here is a separate argument from the one the exchange was started with, so it is
  // checked again. With a limit of 10, a body of 10 bytes passes and one of 11 fails.
  if ((*body)->size() > byte_limit) return Expected<std::string>(OverLimit());
  return Expected<std::string>(std::move(**body));
}

Task<Expected<SourceResponse>> SendSourceRequest(MetadataHttpClient client, SourceRequest request,
                                                 CancelReceiver cancel) {
  // A request that is already cancelled never reaches the network.
  if (IsCancelled(cancel)) co_return Cancelled();
  // Fixed once, before the start, so the timeout covers connecting, the head and the body
  // together.
  const std::optional<SteadyTime> deadline = DeadlineAfter(std::chrono::steady_clock::now(), request.Timeout);
  Notification wake;
  // The cancellation and the exchange share this notification. A wake does not say which of them
  // caused it, so each round looks at everything again.
  cancel.AttachWake(wake);
  Expected<HostedExchange> exchange = FetchHostedResource(client, request);
  if (!exchange) co_return Unexpected(std::move(exchange).error());
  exchange->AttachWake(wake);
  std::optional<SourceResponse> response;
  for (;;) {
    // The order of the looks decides ties: a cancellation beats a finished answer, and a finished
    // answer beats the deadline. With a timeout of 15 seconds, an answer found complete at 15.1
    // seconds is still returned.
    if (IsCancelled(cancel)) co_return Cancelled();
    const Expected<bool> done = DriveExchange(*exchange, request.ByteLimit, response);
    if (!done) co_return Unexpected(done.error());
    if (*done) co_return std::move(*response);
    if (deadline && std::chrono::steady_clock::now() >= *deadline) co_return TimedOut();
    if (deadline) {
      (void)co_await wake.WaitUntil(*deadline);
    } else {
      co_await wake.Wait();
    }
  }
}

Task<Expected<std::string>> FetchSource(MetadataHttpClient client, SourceRequest request, CancelReceiver cancel) {
  Expected<SourceResponse> response =
      co_await SendSourceRequest(std::move(client), std::move(request), std::move(cancel));
  if (!response) co_return Unexpected(std::move(response).error());
  // A 304 is an error here too, so a caller that sends validators and expects "not modified" needs
  // SendSourceRequest.
  if (!IsSuccess(response->Status))
    co_return Logic::Fail("HttpStatus", "Source returned HTTP " + std::to_string(response->Status) + ".");
  co_return std::move(response->Body);
}

// A dropped sender counts as a cancellation, so a caller that never wants to cancel must still
// keep its sender alive.
bool IsCancelled(CancelReceiver& cancel) { return cancel.IsSenderGone() || cancel.Borrow(); }

Task<void> WaitForCancellation(CancelReceiver cancel) {
  for (;;) {
    // Looked at before waiting, so a signal that is already set returns at once; a change that
    // leaves the value false only starts another round.
    if (IsCancelled(cancel)) co_return;
    const bool changed = co_await cancel.Changed();
    if (!changed) co_return;  // The sender is gone.
  }
}

Task<RaceOutcome> RaceCancellation(CancelReceiver cancel, Duration duration) {
  const std::optional<SteadyTime> deadline = DeadlineAfter(std::chrono::steady_clock::now(), duration);
  Notification wake;
  cancel.AttachWake(wake);
  for (;;) {
    // Both conditions are read before either is acted on, otherwise the one tested first would win
    // every tie. Without a deadline only the cancellation can end the loop.
    const bool cancelled = IsCancelled(cancel);
    const bool elapsed = deadline && std::chrono::steady_clock::now() >= *deadline;
    if (cancelled && elapsed) co_return CoinFlip() ? RaceOutcome::Cancelled : RaceOutcome::Elapsed;
    if (cancelled) co_return RaceOutcome::Cancelled;
    if (elapsed) co_return RaceOutcome::Elapsed;
    if (deadline) {
      (void)co_await wake.WaitUntil(*deadline);
    } else {
      co_await wake.Wait();
    }
  }
}

Task<std::optional<Platform::Channels::Semaphore::Permit>> RaceCancellationLocked(CancelReceiver cancel,
                                                                                  Platform::Channels::Semaphore lock) {
  using Permit = Platform::Channels::Semaphore::Permit;
  for (;;) {
    // On a tie the coin may favour the lock, so a caller can receive a permit although the
    // cancellation is already set.
    const bool cancelled = IsCancelled(cancel);
    std::optional<Permit> permit = lock.TryAcquire();
    if (cancelled && permit && CoinFlip()) co_return std::nullopt;  // The permit goes back.
    if (permit) co_return permit;
    if (cancelled) co_return std::nullopt;
    Task<bool> signalled = CancellationSignalled(cancel);
    Task<Permit> acquired = lock.Acquire();
    std::variant<bool, Permit> first = co_await Platform::Runtime::FirstOf(std::move(signalled), std::move(acquired));
    // Index 1 is the permit, following the order of the arguments to FirstOf; swapping them would
    // swap the meaning.
    if (first.index() == 1) {
      Permit taken = std::get<1>(std::move(first));
      // The cancellation may have been set by the time this resumes, so the same tie rule applies.
      // Returning nothing drops `taken`, which gives the permit back.
      if (IsCancelled(cancel) && CoinFlip()) co_return std::nullopt;
      co_return std::optional<Permit>(std::move(taken));
    }
    // The cancellation came first; the next look may still find the lock free.
  }
}

Expected<SourceRequest> ResolveHostedResourceUrl(std::string_view path, std::uint64_t byte_limit,
                                                 std::optional<std::string> entity_tag) {
  // The path is checked before it is joined to the resource host's base, so no request is built
  // from a refused one.
  if (!IsTrustedHostedPath(path)) return Logic::Fail("MarketData", "Untrusted hosted resource URL.");
  return SourceRequest{.Url = std::string(Tracking::HostSettings::ResourceHostBase()) + std::string(path),
                       .EntityTag = std::move(entity_tag),
                       .Timeout = kHostedResourceTimeout,
                       .ByteLimit = byte_limit};
}

}  // namespace Desktop::MarketHttp
