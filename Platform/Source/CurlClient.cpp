// CurlClient: the driver thread, the transfers and their libcurl callbacks.

#include "Platform/Source/CurlClient.hpp"

#include "Platform/Source/CurlLibrary.hpp"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "Logic/Source/AsciiText.hpp"

namespace Platform::CurlClient {

namespace {

using Outcome = Logic::Expected<void, ExchangeFailure>;

// Every transfer and handle here comes from a client whose Create loaded libcurl.
const CurlLibrary::Functions& Curl() { return CurlLibrary::Loaded(); }

// The driver's longest sleep when nothing happens; libcurl's own timers and
// every wake-up cut it short.
constexpr int kIdlePollMilliseconds = 1'000;
// libcurl's receive buffer, the largest body chunk.
constexpr long kReceiveBufferBytes = 131'072;

Logic::Unexpected<ExchangeFailure> Failed(ExchangeFailure failure) {
  return Logic::Unexpected<ExchangeFailure>(failure);
}

using Logic::AsciiText::EqualsIgnoringAsciiCase;

// Names under ".invalid" never resolve (RFC 6761): no lookup is made for them.
bool IsReservedInvalidHost(std::string_view host) {
  const std::string name =
      Logic::AsciiText::AsciiLowerCase(host.ends_with('.') ? host.substr(0, host.size() - 1) : host);
  return name == "invalid" || name.ends_with(".invalid");
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

// One transfer. The set-up fields are written before the driver takes it;
// the parsing fields belong to the driver thread; the rest is shared with the
// exchange under Mutex.
struct Transfer {
  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (Easy != nullptr) Curl().EasyCleanup(Easy);
    Curl().SlistFreeAll(Headers);
  }

  CURL* Easy = nullptr;
  curl_slist* Headers = nullptr;
  std::string PostBody;
  std::uint64_t BodyLimit = 0;
  const TestRouting* Routing = nullptr;  // The driver's; it outlives every transfer.

  ResponseHead Pending;
  std::size_t HeaderBytes = 0;
  std::uint64_t Accepted = 0;  // Never above BodyLimit.
  bool HeadSent = false;
  bool EndedAtHead = false;
  bool LimitHit = false;

  std::mutex Mutex;
  std::optional<ResponseHead> Head;  // Guarded by Mutex.
  std::string Body;                  // Guarded by Mutex; at most BodyLimit bytes.
  std::optional<Outcome> End;        // Guarded by Mutex.
  Runtime::Notification Wake;        // Guarded by Mutex.

  // Applies `change` under the lock, then wakes the exchange's task.
  template <class Change>
  void Publish(Change change) {
    Runtime::Notification wake;
    {
      std::lock_guard lock(Mutex);
      change();
      wake = Wake;
    }
    wake.Notify();
  }
};

namespace {

// A header line of the answer. The head is complete at the blank line that
// ends a final (not 1xx) answer; a status outside 200-299 ends the transfer
// there, so its body is never read. Only when that answer announces an empty
// body is the transfer left to finish: there is nothing to read, and ending
// it early would close a connection the next request could use.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer.HeadSent) return bytes;  // Trailers.
  transfer.HeaderBytes += bytes;
  if (transfer.HeaderBytes > kMaxHeaderBytes) return 0;
  std::string_view line(data, bytes);
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    transfer.Pending.Fields.clear();
    return bytes;
  }
  if (!line.empty()) {
    const size_t colon = line.find(':');
    // A folded continuation or a line without a name is no field of ours.
    if (line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos) return bytes;
    transfer.Pending.Fields.push_back(
        HeaderField{std::string(line.substr(0, colon)), std::string(TrimBlanks(line.substr(colon + 1)))});
    return bytes;
  }
  long status = 0;
  Curl().EasyGetinfo(transfer.Easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) {  // An interim answer; the final one follows.
    transfer.Pending.Fields.clear();
    return bytes;
  }
  transfer.Pending.Status = static_cast<std::uint16_t>(std::min(status, 999L));
  transfer.HeadSent = true;
  transfer.EndedAtHead = status > 299;
  // Room for the announced body, never more than its limit.
  curl_off_t announced = -1;
  Curl().EasyGetinfo(transfer.Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const std::uint64_t room =
      transfer.EndedAtHead || announced < 0 ? 0 : std::min<std::uint64_t>(announced, transfer.BodyLimit);
  transfer.Publish([&] {
    transfer.Head = std::move(transfer.Pending);
    transfer.Body.reserve(static_cast<size_t>(room));
  });
  return transfer.EndedAtHead && announced != 0 ? 0 : bytes;
}

// A body chunk: refused, ending the transfer, when it would take the body
// past its limit; so at most the limit is ever held.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer.EndedAtHead) return 0;  // No byte of an answer outside 2xx is kept.
  if (bytes > transfer.BodyLimit - transfer.Accepted) {
    transfer.LimitHit = true;
    return 0;
  }
  transfer.Accepted += bytes;
  // The task looks at the body once the transfer has ended: no wake-up here.
  std::lock_guard lock(transfer.Mutex);
  transfer.Body.append(data, bytes);
  return bytes;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  const Transfer& transfer = *static_cast<const Transfer*>(user);
  if (type == CURLINFO_HEADER_OUT) transfer.Routing->SentHeaders(std::string_view(data, size));
  return 0;
}

}  // namespace

// The multi handle and its thread. Other threads only queue commands and wake
// the thread; every libcurl call on a running transfer happens on it.
class Driver {
 public:
  explicit Driver(ClientOptions options) : options_(std::move(options)) {}
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver();

  Logic::Expected<void> Open();
  bool Routes(const UrlAuthority& authority) const;
  // The easy handle of one request, every option set; false when libcurl refuses.
  bool Configure(Transfer& transfer, ExchangeRequest& request) const;
  void Add(std::shared_ptr<Transfer> transfer) { Post(Command{true, std::move(transfer)}); }
  void Remove(std::shared_ptr<Transfer> transfer) { Post(Command{false, std::move(transfer)}); }

 private:
  struct Command {
    bool Add = false;
    std::shared_ptr<Transfer> Target;
  };
  void Post(Command command);
  void Run();
  void Apply(Command& command);
  void Collect();

  const ClientOptions options_;
  curl_slist* connect_to_ = nullptr;
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::vector<Command> commands_;                                           // Guarded by mutex_; applied in order.
  bool stopping_ = false;                                                   // Guarded by mutex_.
  std::unordered_map<const Transfer*, std::shared_ptr<Transfer>> running_;  // Driver thread only.
  std::thread thread_;                                                      // Last; joined before the handles above go.
};

Driver::~Driver() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    Curl().MultiWakeup(multi_);
    thread_.join();
  }
  commands_.clear();
  if (multi_ != nullptr) Curl().MultiCleanup(multi_);
  Curl().SlistFreeAll(connect_to_);
}

Logic::Expected<void> Driver::Open() {
  multi_ = Curl().MultiInit();
  if (multi_ == nullptr) return Logic::Fail("HttpClient", "libcurl could not make a multi handle.");
  if (options_.Routing) {
    for (const ConnectTo& line : options_.Routing->Table) {
      const std::string text =
          line.Host + ":" + std::to_string(line.Port) + ":" + line.ToHost + ":" + std::to_string(line.ToPort);
      curl_slist* grown = Curl().SlistAppend(connect_to_, text.c_str());
      if (grown == nullptr) return Logic::Fail("HttpClient", "libcurl could not keep the routing table.");
      connect_to_ = grown;
    }
  }
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    return Logic::Fail("HttpClient", error.what());
  }
  // Named from here, so the name is there once the client is.
  pthread_setname_np(thread_.native_handle(), std::string(kDriverThreadName).c_str());
  return {};
}

bool Driver::Routes(const UrlAuthority& authority) const {
  if (!options_.Routing) return false;
  return std::any_of(options_.Routing->Table.begin(), options_.Routing->Table.end(), [&](const ConnectTo& line) {
    return line.Port == authority.Port && EqualsIgnoringAsciiCase(line.Host, authority.Host);
  });
}

bool Driver::Configure(Transfer& transfer, ExchangeRequest& request) const {
  transfer.Easy = Curl().EasyInit();
  if (transfer.Easy == nullptr) return false;
  transfer.BodyLimit = request.BodyLimit;
  request.Headers.emplace_back("Expect:");  // No "100 Continue" round trip before a POST body.
  for (const std::string& line : request.Headers) {
    curl_slist* grown = Curl().SlistAppend(transfer.Headers, line.c_str());
    if (grown == nullptr) return false;
    transfer.Headers = grown;
  }
  CURL* easy = transfer.Easy;
  CURLcode status = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (status == CURLE_OK) status = Curl().EasySetopt(easy, option, value);
  };
  set(CURLOPT_URL, request.Url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.ConnectTimeout.count()));
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_USERAGENT, options_.UserAgent.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HTTPHEADER, transfer.Headers);
  if (request.PostBody) {
    transfer.PostBody = std::move(*request.PostBody);
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.PostBody.size()));
    set(CURLOPT_POSTFIELDS, transfer.PostBody.data());
  }
  set(CURLOPT_HEADERFUNCTION, &OnHeader);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_WRITEFUNCTION, &OnBody);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_PRIVATE, &transfer);
  if (options_.Routing) {
    set(CURLOPT_CONNECT_TO, connect_to_);
    set(CURLOPT_CAINFO, options_.Routing->CaFile.c_str());
    set(CURLOPT_PROXY, "");  // The local server is reached directly.
    if (options_.Routing->SentHeaders) {
      transfer.Routing = &*options_.Routing;
      set(CURLOPT_DEBUGFUNCTION, &OnDebug);
      set(CURLOPT_DEBUGDATA, &transfer);
      set(CURLOPT_VERBOSE, 1L);
    }
  }
  return status == CURLE_OK;
}

void Driver::Post(Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  Curl().MultiWakeup(multi_);
}

void Driver::Run() {
  for (;;) {
    std::vector<Command> commands;
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      commands.swap(commands_);
      stopping = stopping_;
    }
    for (Command& command : commands) Apply(command);
    commands.clear();  // Removed transfers end here, on this thread.
    if (stopping) break;
    int running = 0;
    Curl().MultiPerform(multi_, &running);
    Collect();
    Curl().MultiPoll(multi_, nullptr, 0, kIdlePollMilliseconds, nullptr);
  }
  for (auto& [key, transfer] : running_) Curl().MultiRemoveHandle(multi_, transfer->Easy);
  running_.clear();
}

void Driver::Apply(Command& command) {
  Transfer& transfer = *command.Target;
  if (command.Add) {
    if (Curl().MultiAddHandle(multi_, transfer.Easy) != CURLM_OK) {
      transfer.Publish([&] { transfer.End = Failed(ExchangeFailure::Unreachable); });
      return;
    }
    running_.emplace(&transfer, command.Target);
    return;
  }
  const auto found = running_.find(&transfer);
  if (found == running_.end()) return;  // Already ended.
  Curl().MultiRemoveHandle(multi_, transfer.Easy);
  running_.erase(found);
}

// Ends every finished transfer with its outcome.
void Driver::Collect() {
  int queued = 0;
  while (CURLMsg* message = Curl().MultiInfoRead(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    const CURLcode result = message->data.result;
    char* key = nullptr;
    Curl().EasyGetinfo(message->easy_handle, CURLINFO_PRIVATE, &key);
    const auto found = running_.find(reinterpret_cast<const Transfer*>(key));
    if (found == running_.end()) continue;
    const std::shared_ptr<Transfer> transfer = std::move(found->second);
    running_.erase(found);
    Curl().MultiRemoveHandle(multi_, transfer->Easy);
    Outcome outcome;
    if (!transfer->HeadSent) {
      outcome = Failed(ExchangeFailure::Unreachable);
    } else if (transfer->EndedAtHead) {
      outcome = Outcome();
    } else if (transfer->LimitHit) {
      outcome = Failed(ExchangeFailure::LimitExceeded);
    } else if (result != CURLE_OK) {
      outcome = Failed(ExchangeFailure::Interrupted);
    }
    transfer->Publish([&] { transfer->End = outcome; });
  }
}

// ---------------------------------------------------------------------------

Exchange::Exchange(std::shared_ptr<Driver> driver, std::shared_ptr<Transfer> transfer)
    : driver_(std::move(driver)), transfer_(std::move(transfer)) {}

Exchange& Exchange::operator=(Exchange&& other) noexcept {
  if (this != &other) {
    Release();
    driver_ = std::move(other.driver_);
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

Exchange::~Exchange() { Release(); }

void Exchange::Release() {
  if (driver_ && transfer_) driver_->Remove(std::move(transfer_));
  transfer_.reset();
  driver_.reset();
}

void Exchange::AttachWake(const Runtime::Notification& wake) {
  {
    std::lock_guard lock(transfer_->Mutex);
    transfer_->Wake = wake;
  }
  wake.Notify();
}

std::optional<Logic::Expected<ResponseHead, ExchangeFailure>> Exchange::TryHead() {
  std::lock_guard lock(transfer_->Mutex);
  if (transfer_->Head) return *transfer_->Head;
  if (!transfer_->End) return std::nullopt;
  if (!transfer_->End->has_value()) return Failed(transfer_->End->error());
  return Failed(ExchangeFailure::Unreachable);
}

std::optional<Logic::Expected<std::string, ExchangeFailure>> Exchange::TakeBody() {
  std::lock_guard lock(transfer_->Mutex);
  if (!transfer_->End) return std::nullopt;
  if (!transfer_->End->has_value()) return Failed(transfer_->End->error());
  return std::move(transfer_->Body);
}

// ---------------------------------------------------------------------------

Logic::Expected<HttpClient> HttpClient::Create(ClientOptions options) {
  if (!InitializeCurl()) return Logic::Fail("HttpClient", "libcurl (libcurl.so.4) could not be loaded and set up.");
  auto driver = std::make_shared<Driver>(std::move(options));
  TRY_VOID(driver->Open());
  return HttpClient(std::move(driver));
}

Logic::Expected<Exchange, ExchangeFailure> HttpClient::Start(ExchangeRequest request) const {
  const std::optional<UrlAuthority> authority = ParseUrlAuthority(request.Url);
  if (!authority) return Failed(ExchangeFailure::Unreachable);
  if (IsReservedInvalidHost(authority->Host) && !driver_->Routes(*authority))
    return Failed(ExchangeFailure::Unreachable);
  auto transfer = std::make_shared<Transfer>();
  if (!driver_->Configure(*transfer, request)) return Failed(ExchangeFailure::Unreachable);
  driver_->Add(transfer);
  return Exchange(driver_, std::move(transfer));
}

bool InitializeCurl() { return CurlLibrary::Load() != nullptr; }

std::optional<UrlAuthority> ParseUrlAuthority(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  const CurlLibrary::Functions* curl = CurlLibrary::Load();
  if (curl == nullptr) return std::nullopt;
  const std::unique_ptr<CURLU, decltype(curl->UrlCleanup)> parsed(curl->Url(), curl->UrlCleanup);
  if (!parsed) return std::nullopt;
  if (curl->UrlSet(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  if (curl->UrlGet(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, decltype(curl->Free)> host_text(host, curl->Free);
  char* port = nullptr;
  if (curl->UrlGet(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, decltype(curl->Free)> port_text(port, curl->Free);
  const std::string_view digits(port);
  UrlAuthority authority{.Host = host};
  const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), authority.Port);
  if (read.ec != std::errc() || read.ptr != digits.data() + digits.size()) return std::nullopt;
  return authority;
}

}  // namespace Platform::CurlClient
