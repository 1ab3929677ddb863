// MarketHttpTests: source requests against the local HTTPS server (byte
// limits, answers outside 2xx, cancellation, schemes and reserved hosts,
// content coding, cut-off bodies, validators, time-outs, the header lines
// sent), the hosted-resource rule and its conditional exchange, the
// cancellation waits and the client's own thread.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Desktop/Source/Market/MarketHttp.hpp"
#include "Desktop/Tests/Market/LocalSourceServer.hpp"
#include "Platform/Source/Runtime.hpp"
#include "Platform/Tests/ThreadNames.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"

namespace Desktop::MarketHttp {
namespace {

using namespace std::chrono_literals;
using LocalSourceServer::Answer;
using Platform::Channels::MakeWatch;
using Platform::Channels::Semaphore;
using Platform::Runtime::Duration;

using Response = Logic::Expected<SourceResponse>;

// These texts have the form ErrorText builds, the code, a space and the message, so they compare
// directly with what Outcome returns.
constexpr std::string_view kCannotReach = "MarketData Could not reach metadata source.";
constexpr std::string_view kOverLimit = "HttpLimit Source response exceeds its size limit.";
constexpr std::string_view kCancelled = "Cancelled Refresh cancelled.";
constexpr std::string_view kInterrupted = "MarketData Metadata response interrupted.";
constexpr std::string_view kEncoded = "MarketData Unsupported encoded HTTP response.";

std::string ResourceUrl(std::string_view path) {
  return std::string(Tracking::HostSettings::ResourceHostBase()) + std::string(path);
}

// The default limit is 1,048,576 bytes, well above the small bodies in these tests, so only tests
// that pass a limit of their own meet it.
SourceRequest Get(std::string url, std::uint64_t limit = 1 << 20, Duration timeout = 30s) {
  return SourceRequest{.Url = std::move(url), .Timeout = timeout, .ByteLimit = limit};
}

std::string ErrorText(const Logic::CommandError& error) { return error.Code + " " + error.Message; }

// "ok <status> <body bytes>" or the error's code and message.
std::string Outcome(const Response& response) {
  // "ok" means that an answer came back, whatever its status: a refused request reads "ok 503 0"
  // here. Only the FetchSource results, read by the other overload, turn such a status into an
  // error.
  if (!response) return ErrorText(response.error());
  return "ok " + std::to_string(response->Status) + " " + std::to_string(response->Body.size());
}

std::string Outcome(const Logic::Expected<std::string>& body) {
  return body ? "ok " + std::to_string(body->size()) : ErrorText(body.error());
}

using ResponseSlot = std::shared_ptr<std::optional<Response>>;

// Everything is taken by value because the coroutine runs on after the spawning statement has
// ended. The slot is shared with the test: still empty means the request has not finished, while a
// cancelled request leaves an error in it.
Task<void> SendInto(MetadataHttpClient client, SourceRequest request, CancelReceiver cancel, ResponseSlot slot) {
  *slot = co_await SendSourceRequest(std::move(client), std::move(request), std::move(cancel));
}

// Members are built in order: the client takes its routes and CA file from server_ and reports to
// sent_, so it has to be declared after both.
class MarketHttpTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Locals of the test body are already destroyed here, so this drops the last handle outside
    // the runtime. The order matters: handle, then runtime, then the check for the thread.
    client_.reset();
    // A request's frame, holding its own copy of the client, may still be
    // going away on a worker after BlockOn has handed over the answer.
    runtime_.Join();
    // The last handle joined the client's thread.
    EXPECT_FALSE(Platform::Testing::ThreadNamedExists(Platform::CurlClient::kDriverThreadName));
  }

  Response Send(SourceRequest request, const MetadataHttpClient& client) {
    // The whole pair stays on the stack until BlockOn returns. Keeping only the receiver would
    // drop the sender, and the request would end as cancelled.
    auto watch = MakeWatch<bool>(false);
    return runtime_.BlockOn(SendSourceRequest(client, std::move(request), watch.second));
  }
  Response Send(SourceRequest request) { return Send(std::move(request), *client_); }
  Logic::Expected<std::string> Fetch(SourceRequest request) {
    auto watch = MakeWatch<bool>(false);
    return runtime_.BlockOn(FetchSource(*client_, std::move(request), watch.second));
  }
  // A URL of its own for each row.
  std::string Scripted(Answer answer) {
    const std::string url = ResourceUrl("/Dravel/row-" + std::to_string(++rows_));
    server_.Script(url, std::move(answer));
    return url;
  }

  LocalSourceServer::LocalSourceServer server_;
  std::shared_ptr<LocalSourceServer::SentHeaders> sent_ = std::make_shared<LocalSourceServer::SentHeaders>();
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
  // Optional so that TearDown can drop the client before it looks for the client's thread.
  std::optional<MetadataHttpClient> client_ = LocalSourceServer::MakeTestClient(server_, sent_);
  int rows_ = 0;
};

// The limit is inclusive: 2,048 bytes pass and 2,049 fail. In 1 KiB pieces the longer body leaves
// the server as 1,024, 1,024 and 1 bytes, so the excess is a single byte in the last piece. A
// piece size of 0 sends the body whole.
TEST_F(MarketHttpTest, ABodyOfTheLimitPassesAndOneByteMoreFailsHoweverItIsCut) {
  constexpr std::uint64_t kLimit = 2'048;
  const std::string exact = "ok 200 2048";
  struct Row {
    const char* Name;
    std::size_t Bytes;
    std::size_t Piece;
    std::string Outcome;
  } rows[] = {
      {"the limit in 1-byte pieces", kLimit, 1, exact},
      {"the limit in 1 KiB pieces", kLimit, 1'024, exact},
      {"the limit at once", kLimit, 0, exact},
      {"one more in 1-byte pieces", kLimit + 1, 1, std::string(kOverLimit)},
      {"one more in 1 KiB pieces", kLimit + 1, 1'024, std::string(kOverLimit)},
      {"one more at once", kLimit + 1, 0, std::string(kOverLimit)},
  };
  for (const Row& row : rows) {
    const std::string url = Scripted({.Body = std::string(row.Bytes, 'b'), .PieceBytes = row.Piece});
    EXPECT_EQ(Outcome(Send(Get(url, kLimit))), row.Outcome) << row.Name;
  }
}

TEST_F(MarketHttpTest, AnAnswerOutsideTwoHundredsKeepsItsStatusAndReadsNoBody) {
  // The body is 10,485,760 bytes against a limit of 1,024. Had it been counted, the result would
  // be the limit error, so "ok 503 0" shows that the status settles the matter first.
  const std::string url = Scripted({.Status = 503, .Body = std::string(10 * 1024 * 1024, 'x')});
  EXPECT_EQ(Outcome(Send(Get(url, 1'024))), "ok 503 0");
  // The same answer through FetchSource becomes an error, since that call hands back only a body
  // and has no place for a status.
  EXPECT_EQ(Outcome(Fetch(Get(url, 1'024))), "HttpStatus Source returned HTTP 503.");
}

// An answer outside 2xx that announces an empty body leaves its connection to
// the next request; one with a body still ends at its head, unread, closing
// it, so the next request makes a new connection. A client of its own for
// each row, so every row starts with no connection.
TEST_F(MarketHttpTest, OnlyAnAnswerOutsideTwoHundredsWithAnEmptyBodyKeepsItsConnection) {
  // Each row sends three requests: this one, the refusal, and this one again. A count of 1 means
  // that all three shared a connection; 2 means that the refusal ended the first one and the last
  // request had to open another.
  const std::string fine = Scripted({.Body = "fine"});
  struct Row {
    const char* Name;
    Answer Refusal;
    std::string Outcome;
    std::size_t Connections;
  } rows[] = {
      {"an empty 404", {.Status = 404}, "ok 404 0", 1},
      {"an empty 429", {.Status = 429, .Headers = {{"Retry-After", "60"}}}, "ok 429 0", 1},
      {"a 503 with a body", {.Status = 503, .Body = std::string(64 * 1024, 'x')}, "ok 503 0", 2},
      {"a 404 with a chunked body", {.Status = 404, .Body = "missing", .Chunked = true}, "ok 404 0", 2},
  };
  // Not const, because the scripted answer is moved out of the row.
  for (Row& row : rows) {
    const std::string refused = Scripted(std::move(row.Refusal));
    const MetadataHttpClient client = LocalSourceServer::MakeTestClient(server_);
    // The server counts handshakes over its whole life, so each row is measured as a difference.
    const std::size_t before = server_.Connections();
    EXPECT_EQ(Outcome(Send(Get(fine), client)), "ok 200 4") << row.Name;
    EXPECT_EQ(Outcome(Send(Get(refused, 1'024), client)), row.Outcome) << row.Name;
    EXPECT_EQ(Outcome(Send(Get(fine), client)), "ok 200 4") << row.Name;
    EXPECT_EQ(server_.Connections() - before, row.Connections) << row.Name;
  }
}

TEST_F(MarketHttpTest, NotModifiedComesBackWithItsValidatorsAndRedirectsAreNotFollowed) {
  const std::string not_modified = Scripted(
      {.Status = 304,
       .Headers = {{"ETag", "\"v7\""}, {"Last-Modified", "Tue, 01 Jul 2025 10:00:00 GMT"}, {"Retry-After", "120"}}});
  const Response response = Send(Get(not_modified));
  ASSERT_EQ(Outcome(response), "ok 304 0");
  EXPECT_EQ(response->ETag, "\"v7\"");
  EXPECT_EQ(response->LastModified, "Tue, 01 Jul 2025 10:00:00 GMT");
  // The header's text "120" arrives as a number.
  EXPECT_EQ(response->RetryAfter, 120u);
  EXPECT_EQ(Outcome(Fetch(Get(not_modified))), "HttpStatus Source returned HTTP 304.");

  // The target would answer 200, so a followed redirect would show up both as a success and as an
  // extra URL in the list below.
  const std::string target = Scripted({.Body = "followed"});
  const std::string moved = Scripted({.Status = 302, .Headers = {{"Location", target}}});
  // Not scripted, and this server has no fallback, so it answers 404.
  const std::string missing = ResourceUrl("/Dravel/nothing-here");
  // The two requests for the 304 are already recorded, so the comparison below starts at index 2.
  const std::size_t before = server_.Requests().size();
  EXPECT_EQ(Outcome(Fetch(Get(moved))), "HttpStatus Source returned HTTP 302.");
  EXPECT_EQ(Outcome(Fetch(Get(missing))), "HttpStatus Source returned HTTP 404.");
  const std::vector<std::string> urls = server_.RequestedUrls();
  EXPECT_EQ(std::vector<std::string>(urls.begin() + static_cast<long>(before), urls.end()),
            (std::vector<std::string>{moved, missing}));
}

TEST_F(MarketHttpTest, ASignalAlreadySetSendsNothing) {
  auto watch = MakeWatch<bool>(true);
  const std::string url = Scripted({.Body = "unread"});
  EXPECT_EQ(Outcome(runtime_.BlockOn(SendSourceRequest(*client_, Get(url), watch.second))), kCancelled);
  // Held outside the block so that the receiver outlives its sender, which ends with the block.
  // Such a receiver counts as cancelled although its value was never set to true.
  std::optional<CancelReceiver> orphaned;
  {
    auto dropped = MakeWatch<bool>(false);
    orphaned.emplace(std::move(dropped.second));
  }  // The sender is gone.
  EXPECT_EQ(Outcome(runtime_.BlockOn(SendSourceRequest(*client_, Get(url), *orphaned))), kCancelled);
  // No handshake was begun, so both requests ended before connecting and not merely before
  // sending.
  EXPECT_EQ(server_.Connections(), 0u);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(MarketHttpTest, ASignalSetOrASenderDroppedWhileTheBodyStreamsCancels) {
  enum class Stop { Set, Drop };
  for (const Stop stop : {Stop::Set, Stop::Drop}) {
    // The server's count of held answers only grows: the first round waits for 1 and the second
    // for 2. Without this offset the second round would be satisfied by the first round's hold.
    const std::size_t held_before = stop == Stop::Set ? 0 : 1;
    // The piece at offset 0 goes out, and the next one, at offset 1,024, waits. The client
    // therefore has its head and part of 65,536 bytes coming when the cancel arrives.
    const std::string url = Scripted({.Body = std::string(65'536, 's'), .PieceBytes = 1'024, .HoldAfter = 1'024});
    auto watch = MakeWatch<bool>(false);
    // Moved into an optional so that the Drop round can destroy the sender at a chosen moment
    // while the receiver lives on.
    std::optional<Platform::Channels::WatchSender<bool>> sender(std::move(watch.first));
    auto slot = std::make_shared<std::optional<Response>>();
    auto task = runtime_.Spawn(SendInto(*client_, Get(url), watch.second, slot));
    ASSERT_TRUE(server_.WaitForHeld(held_before + 1));
    if (stop == Stop::Set) {
      sender->Set(true);
    } else {
      sender.reset();
    }
    // The answer stays held, so the request can finish in time only through the cancel. The
    // bounded join turns a missed cancel into a failure instead of a hang.
    ASSERT_TRUE(runtime_.BlockOn(task.JoinFor(10s)));
    ASSERT_TRUE(slot->has_value());
    EXPECT_EQ(Outcome(**slot), kCancelled) << (stop == Stop::Set ? "set" : "dropped");
  }
  // Release is permanent, so it has to wait until both rounds are over. Done between them, it
  // would let the second body run to its end and race the cancel.
  server_.Release();
}

TEST_F(MarketHttpTest, OnlyHttpsIsSpokenAndUnmappedReservedHostsAreNeverLookedUp) {
  const auto resource = Platform::CurlClient::ParseUrlAuthority(Tracking::HostSettings::ResourceHostBase());
  ASSERT_TRUE(resource);
  // Even with the plain port routed to the server, http:// is refused before connecting.
  Platform::CurlClient::ClientOptions options = MetadataClientOptions();
  Platform::CurlClient::TestRouting routing{.Table = server_.ConnectTable(), .CaFile = server_.CaFile()};
  routing.Table.push_back({.Host = resource->Host, .Port = 80, .ToHost = "127.0.0.1", .ToPort = server_.Port()});
  options.Routing = std::move(routing);
  {
    const auto plain = BuildMetadataHttpClient(std::move(options));
    ASSERT_TRUE(plain);
    EXPECT_EQ(Outcome(Send(Get("http://" + resource->Host + "/Dravel/Manifest.json"), *plain)), kCannotReach);
  }
  // This host is not in the connect table, so the test routing does not cover it.
  EXPECT_EQ(Outcome(Send(Get("https://elsewhere.dravel.invalid/Dravel/Manifest.json"))), kCannotReach);
  {
    // Built with the program's own options and no test routing. The second address spells a
    // reserved host in mixed case with a trailing dot, which names the same host in DNS and must
    // be treated alike.
    const auto program = BuildMetadataHttpClient();
    ASSERT_TRUE(program);
    EXPECT_EQ(Outcome(Send(Get("https://resources.dravel.invalid/Dravel/Manifest.json"), *program)), kCannotReach);
    EXPECT_EQ(Outcome(Send(Get("https://RESOURCES.Dravel.Invalid./x"), *program)), kCannotReach);
  }
  // Text that is no URL gives the same error as a host that cannot be reached.
  EXPECT_EQ(Outcome(Send(Get("not a url"))), kCannotReach);
  // Checked once at the end, for all the requests above.
  EXPECT_EQ(server_.Connections(), 0u);
  EXPECT_TRUE(server_.Requests().empty());
}

// The value is compared exactly, case included, so "Identity" is refused. A header that is present
// but empty is refused as well, while a missing one is accepted; the optional keeps these two
// cases apart.
TEST_F(MarketHttpTest, OnlyAnIdentityBodyIsAccepted) {
  struct Row {
    std::optional<std::string> Coding;
    std::string_view Outcome;
  } rows[] = {
      {"gzip", kEncoded}, {"Identity", kEncoded}, {"", kEncoded}, {"identity", "ok 200 4"}, {std::nullopt, "ok 200 4"}};
  for (const Row& row : rows) {
    Answer answer{.Body = "data"};
    if (row.Coding) answer.Headers.emplace_back("Content-Encoding", *row.Coding);
    EXPECT_EQ(Outcome(Send(Get(Scripted(std::move(answer))))), row.Outcome) << row.Coding.value_or("none");
  }
}

// In the first two rows the server announces 4,000 bytes and closes after 1,000. In the chunked
// row the 0 is not a length: any DeclaredLength keeps the server from sending the closing chunk,
// so the body never ends properly.
TEST_F(MarketHttpTest, ABodyCutShortIsInterrupted) {
  struct Row {
    const char* Name;
    Answer Script;
  } rows[] = {
      {"shorter than its length", {.Body = std::string(1'000, 'c'), .DeclaredLength = 4'000}},
      {"in pieces, shorter than its length",
       {.Body = std::string(1'000, 'c'), .PieceBytes = 100, .DeclaredLength = 4'000}},
      {"chunked without its last chunk",
       {.Body = std::string(1'000, 'c'), .PieceBytes = 100, .Chunked = true, .DeclaredLength = 0}},
  };
  for (Row& row : rows) EXPECT_EQ(Outcome(Send(Get(Scripted(std::move(row.Script))))), kInterrupted) << row.Name;
  // The counterpart to the last row: the same chunks with a proper end are complete, even though
  // no length was announced.
  EXPECT_EQ(Outcome(Send(Get(Scripted({.Body = std::string(1'000, 'c'), .PieceBytes = 100, .Chunked = true})))),
            "ok 200 1000");
}

TEST_F(MarketHttpTest, ValidatorsAreKeptOnlyWithinTheirLengthAndWithUsableBytes) {
  // 254 characters and two quotes make 256 bytes, the longest ETag kept; one more character makes
  // 257. For Last-Modified the last length kept is 128.
  const std::string tag = "\"" + std::string(254, 'e') + "\"";
  struct Row {
    const char* Name;
    std::string Field;
    std::string Value;
    bool Kept;
  } rows[] = {
      {"ETag of 256 bytes", "ETag", tag, true},
      {"ETag of 257 bytes", "ETag", tag + "e", false},
      {"ETag with a byte 0x80", "ETag", "\"caf\x80\"", false},
      {"ETag with a tab", "ETag", "\"a\tb\"", true},
      {"empty ETag", "ETag", "", true},
      {"Last-Modified of 128 bytes", "Last-Modified", std::string(128, 'l'), true},
      {"Last-Modified of 129 bytes", "Last-Modified", std::string(129, 'l'), false},
  };
  for (const Row& row : rows) {
    // An unusable validator is dropped on its own: the answer still succeeds, with the field left
    // unset.
    const Response response = Send(Get(Scripted({.Headers = {{row.Field, row.Value}}, .Body = "v"})));
    ASSERT_TRUE(response) << row.Name;
    const std::optional<std::string>& read = row.Field == "ETag" ? response->ETag : response->LastModified;
    // For the empty ETag this expects a present, empty string, which is different from no value.
    EXPECT_EQ(read, row.Kept ? std::optional(row.Value) : std::nullopt) << row.Name;
  }
}

TEST_F(MarketHttpTest, ATrickleOutlastingItsTimeOutTimesOutAndAnUnboundedTimeOutHasNoDeadline) {
  // At 20 ms after each byte the body would take about 2,000 seconds. Bytes keep coming
  // throughout, so a limit on silence would not end it; the 300 ms must cover the whole request.
  const std::string trickle = Scripted({.Body = std::string(100'000, 't'), .PieceBytes = 1, .Pause = 20ms});
  EXPECT_EQ(Outcome(Send(Get(trickle, 1 << 20, 300ms))), "HttpTimeout Source request timed out.");
  const std::string quick = Scripted({.Body = "fine"});
  // Adding Duration::max() to the current time would overflow, so it has to be handled as having
  // no deadline.
  EXPECT_EQ(Outcome(Send(Get(quick, 1 << 20, Duration::max()))), "ok 200 4");
}

TEST_F(MarketHttpTest, APostSendsItsHeaderLinesInOrder) {
  // The query is part of the script's key, so it must match what the client sends.
  const std::string url = std::string(Tracking::HostSettings::MarketDataBase()) + "/v2/eu/item?lang=en";
  server_.Script(url, {.Body = "[]"});
  SourceRequest request = Get(url);
  // Setting a JSON body is what makes the request a POST; Get leaves it unset.
  request.JsonBody = "[4021,4022]";
  request.EntityTag = "\"tag\"";
  request.LastModified = "Tue, 01 Jul 2025 10:00:00 GMT";
  ASSERT_EQ(Outcome(Send(std::move(request))), "ok 200 2");
  const std::vector<std::string> blocks = sent_->Blocks();
  // One block means that the request went out once, so the order checked below belongs to a single
  // set of headers.
  ASSERT_EQ(blocks.size(), 1u);
  const std::string& sent = blocks[0];
  EXPECT_TRUE(sent.starts_with("POST /v2/eu/item?lang=en HTTP/1.1\r\n")) << sent;
  // The request line sits at position 0, so the first header found has to be beyond it. Each later
  // one must follow the one before, though other lines may stand between them.
  std::size_t last = 0;
  for (const char* line :
       {"Content-Type: application/json\r\n", "If-None-Match: \"tag\"\r\n",
        "If-Modified-Since: Tue, 01 Jul 2025 10:00:00 GMT\r\n",
        "Accept: application/json,image/webp,image/png,text/html\r\n", "Accept-Encoding: identity\r\n"}) {
    const std::size_t at = sent.find(line);
    ASSERT_NE(at, std::string::npos) << line << sent;
    EXPECT_GT(at, last) << line << sent;
    last = at;
  }
  EXPECT_NE(sent.find("User-Agent: Dravel/0.3.10\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Cache-Control"), std::string::npos) << sent;
  // libcurl can add "Expect: 100-continue" to a POST by itself, which makes it wait for an interim
  // answer before it sends the body.
  EXPECT_EQ(sent.find("Expect"), std::string::npos) << sent;
  const auto seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Method, "POST");
  EXPECT_EQ(seen[0].Body, "[4021,4022]");
}

TEST_F(MarketHttpTest, AValidatorThatCouldEndItsLineIsNotSent) {
  const std::string url = Scripted({.Body = "x"});
  SourceRequest request = Get(url);
  // The CR and LF would end the header line and turn the rest into a header of its own. The whole
  // validator is left out, not cut at the break, and the request is still sent. An empty
  // Last-Modified sends no line either.
  request.EntityTag = "\"a\"\r\nX-Injected: 1";
  request.LastModified = "";
  ASSERT_EQ(Outcome(Send(std::move(request))), "ok 200 1");
  const auto seen = server_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].Header("X-Injected"));
  EXPECT_FALSE(seen[0].Header("If-None-Match"));
  EXPECT_FALSE(seen[0].Header("If-Modified-Since"));
}

TEST_F(MarketHttpTest, OnlyTheManifestAsksForAFreshCopyAndA304WithoutETagHasNone) {
  server_.Script(ResourceUrl("/Dravel/Manifest.json"), {.Status = 304});
  server_.Script(ResourceUrl("/Dravel/Icons/Index.json"), {.Body = "{}"});
  // Both requests come from the same function with the same limit, so the no-cache header seen
  // below depends on the path.
  auto manifest = ResolveHostedResourceUrl("/Dravel/Manifest.json", 262'144, "\"m1\"");
  auto index = ResolveHostedResourceUrl("/Dravel/Icons/Index.json", 262'144, std::nullopt);
  ASSERT_TRUE(manifest && index);
  const Response not_modified = Send(std::move(*manifest));
  ASSERT_EQ(Outcome(not_modified), "ok 304 0");
  // The tag that was sent, "m1", is not copied into the answer: without an ETag header from the
  // server the field stays unset.
  EXPECT_EQ(not_modified->ETag, std::nullopt);
  ASSERT_EQ(Outcome(Send(std::move(*index))), "ok 200 2");
  const auto seen = server_.Requests();
  ASSERT_EQ(seen.size(), 2u);
  // Send blocks until its answer is in, so the first recorded request is the manifest and the
  // second the index.
  EXPECT_EQ(seen[0].Header("Cache-Control"), "no-cache");
  EXPECT_EQ(seen[0].Header("If-None-Match"), "\"m1\"");
  EXPECT_EQ(seen[1].Header("Cache-Control"), std::nullopt);
  EXPECT_EQ(seen[1].Header("If-None-Match"), std::nullopt);
}

TEST(ResolveHostedResourceUrl, AcceptsOnlyPlainPathsUnderTheProductFolder) {
  // The bare folder, a name that starts with a dot and a doubled slash all pass; single dots and
  // empty segments are no reason for refusal.
  for (const std::string_view path : {"/Dravel/", "/Dravel/.x", "/Dravel//x", "/Dravel/Manifest.json",
                                      "/Dravel/Icons/Index.json", "/Dravel/Resources/ab-c_d/reference.qxdata"}) {
    const auto request = ResolveHostedResourceUrl(path, 4'096, "\"e\"");
    ASSERT_TRUE(request) << path;
    EXPECT_EQ(request->Url, std::string(Tracking::HostSettings::ResourceHostBase()) + std::string(path));
    EXPECT_EQ(request->EntityTag, "\"e\"");
    // The unset fields matter: with neither a body nor a date, the result is a plain GET whose
    // only condition is the entity tag.
    EXPECT_EQ(request->LastModified, std::nullopt);
    EXPECT_EQ(request->JsonBody, std::nullopt);
    EXPECT_EQ(request->Timeout, 30s);
    EXPECT_EQ(request->ByteLimit, 4'096u);
  }
  // The prefix must match in case and include its closing slash. Two dots in a row are refused
  // even inside a name, as in "a..b". Percent signs are refused too, so "%41" cannot serve as a
  // second spelling of "A".
  for (const std::string_view path : {"/dravel/Manifest.json", "Dravel/Manifest.json", "/Dravel", "", "/Other/x",
                                      "/Dravel/a..b", "/Dravel/../x", "/Dravel/a b", "/Dravel/%41", "/Dravel/x?y",
                                      "/Dravel/x#y", "/Dravel/x:y", "/Dravel/x\\y", "/Dravel/caf\xc3\xa9"}) {
    const auto request = ResolveHostedResourceUrl(path, 4'096, "\"e\"");
    ASSERT_FALSE(request) << path;
    EXPECT_EQ(ErrorText(request.error()), "MarketData Untrusted hosted resource URL.") << path;
  }
}

// ---- The cancellation waits ----

using OutcomeSlot = std::shared_ptr<std::optional<RaceOutcome>>;
using PermitSlot = std::shared_ptr<std::optional<std::optional<Semaphore::Permit>>>;

Task<void> RaceInto(CancelReceiver cancel, Duration duration, OutcomeSlot slot) {
  *slot = co_await RaceCancellation(std::move(cancel), duration);
}

// The slot has two layers: the outer one is empty until the wait ends, the inner one is empty when
// the cancel won. The semaphore is passed by value, yet its copies share the permits, as the
// Available checks on the test's own handle show.
Task<void> LockInto(CancelReceiver cancel, Semaphore lock, PermitSlot slot) {
  *slot = co_await RaceCancellationLocked(std::move(cancel), std::move(lock));
}

class CancellationWaitTest : public ::testing::Test {
 protected:
  Platform::Runtime::Runtime runtime_{Platform::Runtime::Runtime::Options{}};
};

TEST_F(CancellationWaitTest, WaitForCancellationEndsOnTheSignalOrWithItsSender) {
  // The signal is set before the wait begins, so the wait must look at the current value and not
  // only at later changes.
  auto set = MakeWatch<bool>(true);
  runtime_.BlockOn(WaitForCancellation(set.second));
  auto later = MakeWatch<bool>(false);
  auto task = runtime_.Spawn(WaitForCancellation(later.second));
  // A change that is still false comes first, so the waiter may wake once to a value that is no
  // cancel.
  later.first.Set(false);
  later.first.Set(true);
  EXPECT_TRUE(runtime_.BlockOn(task.JoinFor(10s)));
  std::optional<Platform::Channels::WatchSender<bool>> sender;
  // The lambda moves the sender out and returns only the receiver, which leaves the test with
  // exactly one sender to drop.
  CancelReceiver receiver = [&] {
    auto watch = MakeWatch<bool>(false);
    sender.emplace(std::move(watch.first));
    return std::move(watch.second);
  }();
  auto orphaned = runtime_.Spawn(WaitForCancellation(receiver));
  sender.reset();
  EXPECT_TRUE(runtime_.BlockOn(orphaned.JoinFor(10s)));
}

TEST_F(CancellationWaitTest, ACancelEndsALongWaitAtOnce) {
  auto watch = MakeWatch<bool>(false);
  auto slot = std::make_shared<std::optional<RaceOutcome>>();
  // 4,500 seconds is far beyond the 10-second join, so finishing in time can only be due to the
  // cancel.
  const Duration long_wait = 4'500s;
  auto task = runtime_.Spawn(RaceInto(watch.second, long_wait, slot));
  watch.first.Set(true);
  ASSERT_TRUE(runtime_.BlockOn(task.JoinFor(10s)));
  EXPECT_EQ(*slot, RaceOutcome::Cancelled);
  auto running = MakeWatch<bool>(false);
  // With no cancel, a wait of zero length ends as Elapsed at once.
  const Duration none = Duration::zero();
  EXPECT_EQ(runtime_.BlockOn(RaceCancellation(running.second, none)), RaceOutcome::Elapsed);
}

// The signal is set and the time is already up, and neither side has priority. A caller must
// therefore not assume that a set cancel is what it gets back. Were each side to win half the
// time, 200 runs without both outcomes would be practically impossible.
TEST_F(CancellationWaitTest, WhenBothAreReadyEitherMayWin) {
  auto watch = MakeWatch<bool>(true);
  int cancelled = 0;
  int elapsed = 0;
  const Duration none = Duration::zero();
  for (int run = 0; run < 200; ++run) {
    const RaceOutcome outcome = runtime_.BlockOn(RaceCancellation(watch.second, none));
    // The conditional picks one of the two counters itself, so the increment reaches the variable.
    ++(outcome == RaceOutcome::Cancelled ? cancelled : elapsed);
  }
  EXPECT_GT(cancelled, 0);
  EXPECT_GT(elapsed, 0);
}

TEST_F(CancellationWaitTest, TheLockIsTakenWhenFreeAndNotWhenTheCancelComesFirst) {
  Semaphore lock(1);
  auto running = MakeWatch<bool>(false);
  {
    // The permit lives in this variable, so the lock is free again when the block ends.
    auto taken = runtime_.BlockOn(RaceCancellationLocked(running.second, lock));
    EXPECT_TRUE(taken);
    EXPECT_EQ(lock.Available(), 0u);
  }
  EXPECT_EQ(lock.Available(), 1u);

  // The test takes the only permit itself, so the wait below can end only through the cancel.
  auto held = lock.TryAcquire();
  auto stop = MakeWatch<bool>(false);
  auto refused = std::make_shared<std::optional<std::optional<Semaphore::Permit>>>();
  auto waiting = runtime_.Spawn(LockInto(stop.second, lock, refused));
  stop.first.Set(true);
  ASSERT_TRUE(runtime_.BlockOn(waiting.JoinFor(10s)));
  ASSERT_TRUE(refused->has_value());
  EXPECT_FALSE(refused->value());
  // Still 0, because the test holds its permit; the refused wait has neither taken nor returned
  // one.
  EXPECT_EQ(lock.Available(), 0u);

  auto granted = std::make_shared<std::optional<std::optional<Semaphore::Permit>>>();
  // Waits on a signal that is never set, so it ends only when the test gives up its permit in the
  // next step.
  auto patient = runtime_.Spawn(LockInto(running.second, lock, granted));
  held.reset();
  ASSERT_TRUE(runtime_.BlockOn(patient.JoinFor(10s)));
  ASSERT_TRUE(granted->has_value());
  EXPECT_TRUE(granted->value());
  // The permit sits in the shared slot and not in the finished task, so the slot has to be emptied
  // before the lock is free.
  granted->reset();
  EXPECT_EQ(lock.Available(), 1u);

  int locked = 0;
  int cancelled = 0;
  for (int run = 0; run < 200; ++run) {
    // The signal is set and the lock is free, so either may win here too. A permit won is returned
    // at the end of each pass; otherwise later passes could only be cancelled.
    auto outcome = runtime_.BlockOn(RaceCancellationLocked(stop.second, lock));
    ++(outcome ? locked : cancelled);
  }
  EXPECT_GT(locked, 0);
  EXPECT_GT(cancelled, 0);
  EXPECT_EQ(lock.Available(), 1u);
}

// ---- The client's thread ----

TEST(MetadataHttpClient, ItsThreadLivesWhileAnyHandleOrExchangeDoesAndIsJoinedAfterTheLast) {
  const std::string_view name = Platform::CurlClient::kDriverThreadName;
  // The name is looked up among the process's threads, so a client left over from an earlier test
  // would spoil every check below.
  ASSERT_FALSE(Platform::Testing::ThreadNamedExists(name));
  LocalSourceServer::LocalSourceServer server;
  const std::string url = ResourceUrl("/Dravel/held");
  // With its head held, the exchange cannot finish by itself and so remains a holder of the client
  // for as long as the test needs.
  server.Script(url, {.Body = "late", .HoldHead = true});
  std::optional<MetadataHttpClient> client = LocalSourceServer::MakeTestClient(server);
  // No request has been made yet, so the thread starts with the client and not with its first
  // exchange.
  EXPECT_TRUE(Platform::Testing::ThreadNamedExists(name));
  std::optional<HostedExchange> exchange;
  {
    // The copy keeps the client going when the original handle is dropped on the next line. When
    // this block ends the copy goes too, and the exchange is the only holder left.
    const MetadataHttpClient copy = *client;
    client.reset();
    // Returns while the answer is still held, so starting an exchange does not wait for its head.
    auto started = FetchHostedResource(copy, Get(url));
    ASSERT_TRUE(started);
    exchange.emplace(std::move(*started));
  }
  ASSERT_TRUE(server.WaitForHeld(1));
  EXPECT_TRUE(Platform::Testing::ThreadNamedExists(name));
  // Drops an exchange in mid-flight. The check follows without any wait, so the thread must be
  // joined by the time reset returns.
  exchange.reset();
  EXPECT_FALSE(Platform::Testing::ThreadNamedExists(name));
  server.Release();
}

}  // namespace
}  // namespace Desktop::MarketHttp
