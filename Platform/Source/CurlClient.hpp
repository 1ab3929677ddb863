#pragma once
// CurlClient: the program's HTTPS client over libcurl's multi interface, the
// only place that calls libcurl. A client is one multi handle (its connection
// pool) and its driver thread "VenkHttp", which sleeps in curl_multi_poll and
// is woken by curl_multi_wakeup, so no task ever blocks in libcurl. An
// exchange is one request in flight: the driver hands it the response head,
// then the whole body at the end; a task polls it after each wake-up. Dropping
// an exchange ends its transfer. The thread is joined when the last client
// copy and the last exchange are gone. Thread: any (the driver thread runs
// every transfer).
//
//   auto client = TRY(HttpClient::Create({.UserAgent = "Dravel/0.3.10"}));
//   auto exchange = client.Start({.Url = url, .Headers = {"Accept: text/html"}, .BodyLimit = limit});
//   exchange->AttachWake(wake);
//   for (;;) { if (auto head = exchange->TryHead()) ...; co_await wake.Wait(); }
//   ... then exchange->TakeBody() the same way.
//
// Every transfer is HTTPS only, follows no redirect (a 3xx is the answer),
// speaks HTTP/1.1, leaves the body as sent (nothing is decoded), has no
// overall time-out (callers bound it) and trusts the system's roots unless
// the test routing names a CA file. The header callback ends an answer whose
// status is outside 200-299 before its body (one announcing an empty body
// finishes, keeping its connection for reuse); the write callback refuses a
// chunk that would take the body past its limit before keeping it, so the
// body never holds more than its limit.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Logic/Source/Expected.hpp"
#include "Platform/Source/Notification.hpp"

namespace Platform::CurlClient {

inline constexpr std::string_view kDriverThreadName = "VenkHttp";
// Header bytes of one answer kept at most; more fails the exchange.
inline constexpr std::size_t kMaxHeaderBytes = 262'144;

// One line of the test routing: connections to Host:Port go to ToHost:ToPort.
struct ConnectTo {
  std::string Host;
  std::uint16_t Port = 443;
  std::string ToHost;
  std::uint16_t ToPort = 0;
};

// Tests only: the addresses keep their hosts while the connections go to a
// local server whose certificate the CA file vouches for.
struct TestRouting {
  std::vector<ConnectTo> Table;
  std::filesystem::path CaFile;
  // Each header block as sent (libcurl's debug callback); on the driver thread.
  std::function<void(std::string_view)> SentHeaders;
};

struct ClientOptions {
  std::string UserAgent;
  std::chrono::milliseconds ConnectTimeout{10'000};  // Establishing the connection only.
  std::optional<TestRouting> Routing;
};

struct HeaderField {
  std::string Name;   // As received.
  std::string Value;  // Without the blanks around it.
};

struct ResponseHead {
  std::uint16_t Status = 0;
  std::vector<HeaderField> Fields;  // In the order received.
};

enum class ExchangeFailure {
  Unreachable,    // No response head: lookup, connection, TLS, scheme, a broken line.
  Interrupted,    // The body broke off after the head.
  LimitExceeded,  // The body would have passed its limit.
};

struct ExchangeRequest {
  std::string Url;
  std::optional<std::string> PostBody;  // Present: a POST of these bytes; absent: a GET.
  std::vector<std::string> Headers;     // "Name: value" lines, sent in this order.
  std::uint64_t BodyLimit = 0;          // Most body bytes accepted.
};

class Driver;
struct Transfer;

// One request in flight. Move-only; dropping it ends the transfer and frees
// what it received. Thread: one task at a time.
class Exchange {
 public:
  Exchange(std::shared_ptr<Driver> driver, std::shared_ptr<Transfer> transfer);
  Exchange(Exchange&&) noexcept = default;
  Exchange& operator=(Exchange&&) noexcept;
  Exchange(const Exchange&) = delete;
  ~Exchange();

  // Makes `wake` the notification the driver signals on every change; it is
  // signalled once at once, so nothing that came before is missed.
  void AttachWake(const Runtime::Notification& wake);
  // The head once it came; the failure when the transfer ended before it;
  // nothing while it is awaited.
  std::optional<Logic::Expected<ResponseHead, ExchangeFailure>> TryHead();
  // Once the transfer has ended after a 2xx head: the whole body (taken, so
  // only once), or how it broke off; nothing while it runs.
  std::optional<Logic::Expected<std::string, ExchangeFailure>> TakeBody();

 private:
  void Release();
  std::shared_ptr<Driver> driver_;
  std::shared_ptr<Transfer> transfer_;
};

// A shared handle: copies use one connection pool and one driver thread.
class HttpClient {
 public:
  // Fails ("HttpClient" with the reason) when libcurl or the thread cannot
  // be set up.
  static Logic::Expected<HttpClient> Create(ClientOptions options);

  // Starts one exchange. Fails at once, before any lookup, with Unreachable
  // for an address libcurl cannot parse and for a host under the reserved
  // ".invalid" domain that the test routing does not map (such names never
  // resolve).
  Logic::Expected<Exchange, ExchangeFailure> Start(ExchangeRequest request) const;

 private:
  explicit HttpClient(std::shared_ptr<Driver> driver) : driver_(std::move(driver)) {}
  std::shared_ptr<Driver> driver_;
};

// Loads libcurl and does its process-wide set-up, once (thread-safe); false
// when it cannot. Create calls it; the program has it done on a thread of
// its own while its first window is made.
bool InitializeCurl();

struct UrlAuthority {
  std::string Host;  // As libcurl reads it (IPv6 in brackets).
  std::uint16_t Port = 0;
};

// The host and port (the scheme's default when none is written) of an
// absolute URL, as libcurl parses it; nothing when it cannot.
std::optional<UrlAuthority> ParseUrlAuthority(std::string_view url);

}  // namespace Platform::CurlClient
