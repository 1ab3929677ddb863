#pragma once
// LocalSourceServer: a local HTTPS server standing in for every host the
// program downloads from (the resource host, both price services and the
// item database), for the download tests. cpp-httplib's SSLServer on
// 127.0.0.1 and a free port, with a test CA and a server certificate naming
// the configured hosts. Each test scripts its answers by URL: status,
// headers, body, a body in pieces with pauses, chunked, a body cut short
// after a longer Content-Length, a head or the rest of a body held back
// until the test releases it; requests nobody scripted get the fallback's
// answer (BuiltInWorldSite.hpp serves the built-in world) or 404. Every
// request is recorded.
// MakeTestClient builds the program's client routed here. Test code only;
// the server's threads are its own and joined when it goes.
//
//   LocalSourceServer server;
//   server.Script("https://item-database.dravel.invalid/us/item/7/", {.Body = page});
//   auto client = MakeTestClient(server);
//   ... FetchSource(client, request, cancel) ...
//   EXPECT_EQ(server.Requests().size(), 1u);

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Desktop/Source/Market/MarketHttp.hpp"
#include "Desktop/Tests/Market/TestCertificates.hpp"
#include "Logic/Source/AsciiText.hpp"
#include "Platform/Source/CurlClient.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"

namespace Desktop::LocalSourceServer {

using Fields = std::vector<std::pair<std::string, std::string>>;

using Logic::AsciiText::EqualsIgnoringAsciiCase;

// One scripted answer.
struct Answer {
  int Status = 200;
  Fields Headers;  // Sent as given; a Content-Type among them is the body's type.
  std::string Body;
  std::size_t PieceBytes = 0;                 // The body in pieces of this size; 0: one piece.
  std::chrono::milliseconds Pause{0};         // After each piece.
  bool Chunked = false;                       // Transfer-Encoding chunked instead of Content-Length.
  std::optional<std::size_t> DeclaredLength;  // Announced; the connection closes after Body (cut short).
  bool HoldHead = false;                      // The head waits for Release().
  std::optional<std::size_t> HoldAfter;       // The body waits for Release() after this many bytes.
};

// One request as the server saw it.
struct SeenRequest {
  std::string Method;
  std::string Url;  // "https://" + Host + path and query.
  std::string Body;
  Fields Headers;  // By name (the server does not keep their order).

  std::optional<std::string> Header(std::string_view name) const {
    for (const auto& [key, value] : Headers)
      if (EqualsIgnoringAsciiCase(key, name)) return value;
    return std::nullopt;
  }
};

// Answers what no script names; nothing: 404.
using Fallback = std::function<std::optional<Answer>(std::string_view url)>;
// Answers one URL by what the request carries.
using Responder = std::function<Answer(const SeenRequest& request)>;

// The host names of the configured services.
inline std::vector<std::string> ConfiguredHosts() {
  std::vector<std::string> hosts;
  for (std::string_view base : {Tracking::HostSettings::ResourceHostBase(), Tracking::HostSettings::GrindTrackerBase(),
                                Tracking::HostSettings::MarketDataBase(), Tracking::HostSettings::ItemDatabaseBase(),
                                Tracking::HostSettings::IconHostBase()}) {
    const auto authority = Platform::CurlClient::ParseUrlAuthority(base);
    if (!authority) TestCertificates::Abort("a configured host cannot be read");
    if (std::find(hosts.begin(), hosts.end(), authority->Host) == hosts.end()) hosts.push_back(authority->Host);
  }
  return hosts;
}

class LocalSourceServer {
 public:
  LocalSourceServer() {
    server_.set_keep_alive_timeout(1);
    // As many requests on one connection as real hosts allow, not
    // cpp-httplib's 5, so that connections are not made again and again.
    server_.set_keep_alive_max_count(100);
    // Without it the last short piece of an answer waits for the client's
    // delayed ACK (Nagle's rule), about 40 ms, as real servers do not.
    server_.set_tcp_nodelay(true);
    server_.Get(".*",
                [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); });
    server_.Post(".*",
                 [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); });
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) TestCertificates::Abort("the local server cannot listen");
    port_ = static_cast<std::uint16_t>(port);
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running()) {
      if (std::chrono::steady_clock::now() > end) TestCertificates::Abort("the local server did not start");
      std::this_thread::yield();
    }
  }
  ~LocalSourceServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
    listener_.join();
  }
  LocalSourceServer(const LocalSourceServer&) = delete;
  LocalSourceServer& operator=(const LocalSourceServer&) = delete;

  std::uint16_t Port() const { return port_; }
  const std::filesystem::path& CaFile() const { return authority_.CaFile; }

  // Each configured host's port 443 goes to this server.
  std::vector<Platform::CurlClient::ConnectTo> ConnectTable() const {
    std::vector<Platform::CurlClient::ConnectTo> table;
    for (const std::string& host : ConfiguredHosts())
      table.push_back({.Host = host, .Port = 443, .ToHost = "127.0.0.1", .ToPort = port_});
    return table;
  }

  // Every later request for `url` (absolute, with its query) gets `answer`.
  void Script(std::string url, Answer answer) {
    std::lock_guard lock(mutex_);
    scripts_[std::move(url)] = std::move(answer);
  }
  // Every later request for `url` gets what `responder` makes of it.
  void ScriptBy(std::string url, Responder responder) {
    std::lock_guard lock(mutex_);
    responders_[std::move(url)] = std::move(responder);
  }
  // What answers the requests no script names.
  void SetFallback(Fallback fallback) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(fallback);
  }

  std::vector<SeenRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> RequestedUrls() const {
    std::vector<std::string> urls;
    for (const SeenRequest& request : Requests()) urls.push_back(request.Url);
    return urls;
  }
  // TLS handshakes begun: one per connection made.
  std::size_t Connections() const { return connections_.load(); }

  // Blocks until `count` requests were seen, at most `limit`.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }
  // Blocks until `count` answers reached their hold, at most `limit`.
  bool WaitForHeld(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_ >= count; });
  }
  // Lets every held answer go on, and every later one pass its hold.
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  // The state of one answer's body while it is sent.
  struct Sending {
    Answer Script;
    bool HoldPassed = false;
  };

  static void OnTlsInfo(const SSL* ssl, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
    auto* self = static_cast<LocalSourceServer*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    ++self->connections_;
  }

  bool SetUpTls(SSL_CTX& context) {
    if (SSL_CTX_use_certificate(&context, authority_.ServerCertificate.get()) != 1 ||
        SSL_CTX_use_PrivateKey(&context, authority_.ServerKey.get()) != 1)
      return false;
    SSL_CTX_set_app_data(&context, this);
    SSL_CTX_set_info_callback(&context, &LocalSourceServer::OnTlsInfo);
    return true;
  }

  void WaitForRelease() {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ || stopping_; });
  }
  // False once the server stops.
  bool PauseFor(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    if (pause.count() > 0) changed_.wait_for(lock, pause, [&] { return stopping_; });
    return !stopping_;
  }

  std::optional<Answer> AnswerFor(const SeenRequest& request) {
    const std::string& url = request.Url;
    Fallback fallback;
    Responder responder;
    {
      std::lock_guard lock(mutex_);
      if (const auto found = scripts_.find(url); found != scripts_.end()) return found->second;
      if (const auto found = responders_.find(url); found != responders_.end()) responder = found->second;
      fallback = fallback_;
    }
    if (responder) return responder(request);
    if (fallback) return fallback(url);
    return std::nullopt;
  }

  void Handle(const httplib::Request& request, httplib::Response& response) {
    SeenRequest seen{.Method = request.method,
                     .Url = "https://" + request.get_header_value("Host") + request.target,
                     .Body = request.body};
    for (const auto& [name, value] : request.headers) seen.Headers.emplace_back(name, value);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(seen);
    }
    changed_.notify_all();
    std::optional<Answer> answer = AnswerFor(seen);
    if (!answer) {
      response.status = 404;
      return;
    }
    if (answer->HoldHead) WaitForRelease();
    Respond(std::move(*answer), response);
  }

  // One piece of the body from `offset`: false ends the answer early.
  bool SendPiece(Sending& state, std::size_t offset, httplib::DataSink& sink) {
    const Answer& script = state.Script;
    if (script.HoldAfter && !state.HoldPassed && offset >= *script.HoldAfter) {
      state.HoldPassed = true;
      WaitForRelease();
    }
    if (offset >= script.Body.size()) return false;  // Only a cut-short body runs out.
    const std::size_t left = script.Body.size() - offset;
    const std::size_t piece = script.PieceBytes == 0 ? left : std::min(script.PieceBytes, left);
    if (!sink.write(script.Body.data() + offset, piece)) return false;
    return PauseFor(script.Pause);
  }

  void Respond(Answer answer, httplib::Response& response) {
    response.status = answer.Status;
    std::string type = "application/octet-stream";
    for (const auto& [name, value] : answer.Headers) {
      if (EqualsIgnoringAsciiCase(name, "Content-Type")) {
        type = value;
      } else {
        response.set_header(name, value);
      }
    }
    const bool streamed = answer.PieceBytes > 0 || answer.Chunked || answer.DeclaredLength || answer.HoldAfter;
    if (!streamed) {
      response.set_content(answer.Body, type);
      return;
    }
    auto state = std::make_shared<Sending>(Sending{.Script = std::move(answer)});
    if (state->Script.Chunked) {
      response.set_chunked_content_provider(type, [this, state](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= state->Script.Body.size() && !state->Script.DeclaredLength) {
          sink.done();
          return true;
        }
        return SendPiece(*state, offset, sink);
      });
      return;
    }
    const std::size_t length = state->Script.DeclaredLength.value_or(state->Script.Body.size());
    response.set_content_provider(length, type,
                                  [this, state](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    return SendPiece(*state, offset, sink);
                                  });
  }

  Platform::TestFolder::TestFolder folder_;
  TestCertificates::Authority authority_ = TestCertificates::MakeAuthority(folder_.Path(), ConfiguredHosts());
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Answer> scripts_;  // Guarded by mutex_.
  std::map<std::string, Responder> responders_;  // Guarded by mutex_.
  Fallback fallback_;                      // Guarded by mutex_.
  std::vector<SeenRequest> requests_;      // Guarded by mutex_.
  std::size_t held_ = 0;                   // Guarded by mutex_.
  bool released_ = false;                  // Guarded by mutex_.
  bool stopping_ = false;                  // Guarded by mutex_.
  std::atomic<std::size_t> connections_{0};
  std::uint16_t port_ = 0;
  httplib::SSLServer server_{[this](SSL_CTX& context) { return SetUpTls(context); }};
  std::thread listener_;  // Last: joined in the destructor.
};

// The header blocks the client sent, in order (libcurl's own record).
class SentHeaders {
 public:
  void Add(std::string_view block) {
    std::lock_guard lock(mutex_);
    blocks_.emplace_back(block);
  }
  std::vector<std::string> Blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> blocks_;  // Guarded by mutex_.
};

// The program's client, its connections routed to `server` and its CA trusted;
// the addresses keep the configured hosts.
inline MarketHttp::MetadataHttpClient MakeTestClient(const LocalSourceServer& server,
                                                     std::shared_ptr<SentHeaders> sent = nullptr) {
  Platform::CurlClient::ClientOptions options = MarketHttp::MetadataClientOptions();
  Platform::CurlClient::TestRouting routing{.Table = server.ConnectTable(), .CaFile = server.CaFile()};
  if (sent) routing.SentHeaders = [sent](std::string_view block) { sent->Add(block); };
  options.Routing = std::move(routing);
  auto client = MarketHttp::BuildMetadataHttpClient(std::move(options));
  if (!client) TestCertificates::Abort("the test client cannot be built");
  return std::move(*client);
}

}  // namespace Desktop::LocalSourceServer
