#pragma once
// MarketHttp: the one way the program downloads. `MetadataHttpClient` is the
// shared HTTPS client (one connection pool); `SendSourceRequest` makes one
// request bounded in time and in body bytes and cancellable at every
// wake-up; `FetchSource` is its success-only form; `ResolveHostedResourceUrl`
// turns a resource-host path into a request; and the three cancellation
// waits are shared by the background jobs. No failure here changes stored
// data: callers decide what to keep. Thread: tasks of the run time (the
// client's own thread does the transfers).
//
//   auto client = TRY(BuildMetadataHttpClient());
//   auto body = co_await FetchSource(client, std::move(request), cancel);
//
// Errors (CommandError):
//   "MarketData"  "Could not initialize metadata HTTP client."  the client cannot be built
//   "MarketData"  "Could not reach metadata source."            no response head
//   "MarketData"  "Unsupported encoded HTTP response."          a Content-Encoding but "identity"
//   "MarketData"  "Metadata response interrupted."              the body broke off
//   "MarketData"  "Untrusted hosted resource URL."              a path outside the rule
//   "HttpLimit"   "Source response exceeds its size limit."     the body would pass its limit
//   "HttpTimeout" "Source request timed out."                   the request's time-out passed
//   "Cancelled"   "Refresh cancelled."                          the signal was set or its sender dropped
//   "HttpStatus"  "Source returned HTTP <status>."              FetchSource: a status outside 200-299

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Channels.hpp"
#include "Platform/Source/CurlClient.hpp"
#include "Platform/Source/Notification.hpp"

namespace Desktop::MarketHttp {

using Platform::Runtime::Task;
using MetadataHttpClient = Platform::CurlClient::HttpClient;
// The cancellation signal of one job: false goes on, true stops; a dropped
// sender stops too. Each request or wait takes its own receiver.
using CancelReceiver = Platform::Channels::WatchReceiver<bool>;

inline constexpr std::string_view kUserAgent = "Dravel/0.3.10";
inline constexpr std::chrono::seconds kConnectTimeout{10};
inline constexpr std::chrono::seconds kHostedResourceTimeout{30};
inline constexpr std::string_view kHostedFolder = "/Dravel/";
inline constexpr std::string_view kManifestPath = "/Dravel/Manifest.json";
// The code of every cancellation error, which the jobs' reporters compare.
inline constexpr std::string_view kCancelledCode = "Cancelled";

struct SourceRequest {
  std::string Url;                          // Absolute.
  std::optional<std::string> JsonBody;      // Present: a POST of these bytes.
  std::optional<std::string> EntityTag;     // Sent as If-None-Match.
  std::optional<std::string> LastModified;  // Sent as If-Modified-Since.
  Platform::Runtime::Duration Timeout{};    // The whole exchange, body included.
  std::uint64_t ByteLimit = 0;              // Most body bytes accepted.
};

struct SourceResponse {
  std::uint16_t Status = 0;
  std::string Body;                         // Only for 200-299; empty otherwise (never read).
  std::optional<std::string> ETag;          // At most 256 usable bytes.
  std::optional<std::string> LastModified;  // At most 128 usable bytes.
  std::optional<std::uint64_t> RetryAfter;  // Seconds.
};

// The client's settings: the user agent and 10 s to connect; no overall
// time-out (each request brings its own).
Platform::CurlClient::ClientOptions MetadataClientOptions();

// One client (tests add their routing to the options).
Logic::Expected<MetadataHttpClient> BuildMetadataHttpClient(
    Platform::CurlClient::ClientOptions options = MetadataClientOptions());

// The error of a client that cannot be built.
Logic::CommandError ClientUnavailable();

// One exchange in flight, made by FetchHostedResource: its head once it
// came, then its body. Dropping it ends the transfer. Thread: its task.
class HostedExchange {
 public:
  explicit HostedExchange(Platform::CurlClient::Exchange exchange) : exchange_(std::move(exchange)) {}
  void AttachWake(const Platform::Runtime::Notification& wake) { exchange_.AttachWake(wake); }
  // The status and validators (Retry-After counted from `now`) once the
  // head came, with an empty body; nothing while it is awaited.
  std::optional<Logic::Expected<SourceResponse>> TryHead(std::chrono::system_clock::time_point now);
  // The body once the transfer has ended (see Platform::CurlClient::Exchange).
  std::optional<Logic::Expected<std::string, Platform::CurlClient::ExchangeFailure>> TakeBody() {
    return exchange_.TakeBody();
  }

 private:
  Platform::CurlClient::Exchange exchange_;
};

// Sends the request: a GET, or a POST of the JSON body, with its validators,
// Cache-Control "no-cache" for the manifest alone, the Accept list and
// Accept-Encoding "identity". Never waits.
Logic::Expected<HostedExchange> FetchHostedResource(const MetadataHttpClient& client, const SourceRequest& request);

// The body of a 2xx answer once it is whole (nothing while it streams). The
// client refused every chunk that would have taken it past `byte_limit`, so
// the body never held more than the limit; such a body, and a body that
// broke off, are errors.
std::optional<Logic::Expected<std::string>> ReadSourceBody(HostedExchange& exchange, std::uint64_t byte_limit);

// The request under its time-out and its cancellation. Every wake-up looks
// at the cancellation first, then lets the exchange move, then at the
// deadline, so an exchange that ends as the deadline passes still wins. A
// signal already set sends nothing. A time-out whose deadline cannot be
// represented means no deadline.
Task<Logic::Expected<SourceResponse>> SendSourceRequest(MetadataHttpClient client, SourceRequest request,
                                                        CancelReceiver cancel);

// SendSourceRequest's body of a 2xx answer; any other status is "HttpStatus".
Task<Logic::Expected<std::string>> FetchSource(MetadataHttpClient client, SourceRequest request, CancelReceiver cancel);

// True when the signal reads true or its sender is gone (marks it seen).
bool IsCancelled(CancelReceiver& cancel);

// Completes once the signal reads true or its sender is gone; never fails.
Task<void> WaitForCancellation(CancelReceiver cancel);

enum class RaceOutcome { Cancelled, Elapsed };

// Waits `duration` unless cancelled. When both are ready at one look, either
// may be reported (the order is random on every wake-up), so neither starves.
Task<RaceOutcome> RaceCancellation(CancelReceiver cancel, Platform::Runtime::Duration duration);

// Takes the async lock unless cancelled first (nothing: cancelled, and
// nothing is held); the same random order as RaceCancellation.
Task<std::optional<Platform::Channels::Semaphore::Permit>> RaceCancellationLocked(CancelReceiver cancel,
                                                                                  Platform::Channels::Semaphore lock);

// The request for a resource-host path: at least "/Dravel/", no ".." anywhere,
// only ASCII letters, digits, "-", ".", "/" and "_"; the host's base and the
// path unchanged, a GET with the given entity tag, 30 s and the given limit.
Logic::Expected<SourceRequest> ResolveHostedResourceUrl(std::string_view path, std::uint64_t byte_limit,
                                                        std::optional<std::string> entity_tag);

}  // namespace Desktop::MarketHttp
