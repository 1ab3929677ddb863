// ApplicationTests: the page's reactive core and application layer, natively,
// against a fake host and a fake document.

#include "Frontend/Source/Application.hpp"

#include "Frontend/Tests/SnapshotSamples.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Frontend::Application {
namespace {

using DesktopBridge::HostReply;
using SnapshotSamples::Copy;
using SnapshotSamples::SnapshotJson;

// The effect runs once when built. Set(1) equals the held value and returns before notifying,
// Set(5) causes run 2 with 5 + 2 = 7, and the batch causes run 3 with 10 + 20 = 30.
TEST(ReactiveTests, EffectsRerunOncePerChangeAndOncePerBatch) {
  Reactive::Scope scope;
  Reactive::Signal<int> a(scope, 1);
  Reactive::Signal<int> b(scope, 2);
  int runs = 0;
  int sum = 0;
  Reactive::Effect effect(scope, [&] {
    ++runs;
    sum = a.Get() + b.Get();
  });
  EXPECT_EQ(runs, 1);
  a.Set(1);  // Unchanged: no rerun.
  EXPECT_EQ(runs, 1);
  a.Set(5);
  EXPECT_EQ(sum, 7);
  // Each Set queues the effect, but Flush returns while BatchDepth is 1, and the second Set finds
  // the effect already in Pending. It therefore runs once, after both values are in place.
  scope.Batch([&] {
    a.Set(10);
    b.Set(20);
  });
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(sum, 30);
}

// Records what the application sends and never answers by itself. A test plays the host by passing
// a recorded id back through app.Bridge(), so requests stay in flight until the test replies.
struct FakeHost final : DesktopBridge::HostPort {
  struct Call {
    uint32_t Id;
    std::string Command, Arguments;
  };
  void Invoke(uint32_t id, std::string_view command, std::string_view arguments) override {
    Calls.push_back({id, std::string(command), std::string(arguments)});
    Sequence.push_back("call " + std::string(command));
  }
  void Listen(uint32_t id, std::string_view event) override {
    Listens.emplace_back(id, std::string(event));
    Sequence.push_back("listen " + std::string(event));
  }
  std::vector<std::string> Commands() const {
    std::vector<std::string> names;
    for (const Call& call : Calls) names.push_back(call.Command);
    return names;
  }
  std::vector<std::string> Events() const {
    std::vector<std::string> names;
    for (const auto& listen : Listens) names.push_back(listen.second);
    return names;
  }
  // Searches from the newest call back, so after a repeated command it gives the latest id. With
  // no match it records a test failure and returns a static empty call, which keeps the reference
  // valid. A found reference points into Calls and can dangle once another call is recorded.
  const Call& Last(std::string_view command) const {
    for (auto it = Calls.rbegin(); it != Calls.rend(); ++it) {
      if (it->Command == command) return *it;
    }
    static const Call kNone{0, "", ""};
    ADD_FAILURE() << "no call of " << command;
    return kNone;
  }
  // Gives the id of the first subscription to `event`, or records a test failure and returns 0.
  // Looking up by name keeps a test independent of the order of subscriptions.
  uint32_t Subscription(std::string_view event) const {
    for (const auto& listen : Listens) {
      if (listen.second == event) return listen.first;
    }
    ADD_FAILURE() << "no subscription to " << event;
    return 0;
  }
  std::vector<Call> Calls;
  // Calls and Listens each keep only their own order; this list shows how the two interleave.
  std::vector<std::string> Sequence;  // listens and calls, in the order sent
  std::vector<std::pair<uint32_t, std::string>> Listens;
};

struct FakeDocument final : DocumentPort {
  // With `Host` unset the count is 0 whatever was sent, so SentBeforeSetup only means something
  // when the test has set `Host`.
  void Setup(std::string_view role) override {
    SetupRole = role;
    SentBeforeSetup = Host ? Host->Sequence.size() : 0;
  }
  void Deliver(std::string_view name, std::string_view value) override {
    Deliveries.emplace_back(std::string(name), std::string(value));
  }
  std::vector<std::pair<std::string, std::string>> Deliveries;
  // The role is not recorded. The views are copied into strings because the test reads them after
  // the call has returned.
  void Render(std::string_view, std::string_view snapshot, std::string_view editor, std::string_view error,
              bool busy) override {
    Renders.push_back({std::string(snapshot), std::string(editor), std::string(error), busy,
                       Host ? Host->Sequence.size() : 0});
  }
  struct Rendered {
    std::string Snapshot, Editor, Error;
    bool Busy;
    size_t SentBefore;  // How many listens and calls the host had by then (with `Host` set).
  };
  // Optional: only the start test sets it, to learn how far the host traffic had come at each
  // document call.
  const FakeHost* Host = nullptr;
  size_t SentBeforeSetup = 0;
  std::string SetupRole;
  std::vector<Rendered> Renders;
};

// GoogleTest builds a new fixture for each test, so no recorded call carries over. The application
// is a local of the test body and is destroyed before these members, which it is built on.
class ApplicationTests : public ::testing::Test {
 protected:
  Reactive::Scope scope;
  FakeHost host;
  FakeDocument document;
};

// Follows the main window from start to its first snapshot, then through an error event and a
// newer snapshot. The unknown role also shows that NormaliseRole falls back to "main".
TEST_F(ApplicationTests, MainWindowReadsTheTrackerAndFollowsItsEvents) {
  Application app(scope, host, document, "unknown-role");
  app.Start();
  EXPECT_EQ(document.SetupRole, "main");
  // The order matters to these tests: several use Listens[0] as "tracking-state", and this one
  // uses Listens[1] as "tracking-error".
  EXPECT_EQ(host.Events(), (std::vector<std::string>{"tracking-state", "tracking-error", "catalogue-updated",
                                                     "market-status", "capture-network", "activity-log"}));
  EXPECT_EQ(host.Commands(), (std::vector<std::string>{"tracking_command", "read_catalogue", "read_market_status",
                                                       "ReadActivityLog", "ReadCaptureNetwork"}));
  // Every subscription reaches the host before the first read: the catalogue
  // read starts a price refresh whose statuses may come before its reply.
  EXPECT_EQ(host.Sequence[host.Listens.size()], "call tracking_command");
  EXPECT_EQ(host.Calls[0].Arguments, R"({"request":{"Action":"Read"}})");
  // The tracker read has no reply yet, so it still counts as in flight.
  EXPECT_TRUE(document.Renders.back().Busy);

  // The document receives the host's JSON text unchanged, and the reply ends the busy state.
  app.Bridge().OnReply(host.Calls[0].Id, HostReply{true, SnapshotJson("1")});
  EXPECT_EQ(document.Renders.back().Snapshot, SnapshotJson("1"));
  EXPECT_FALSE(document.Renders.back().Busy);

  // An error event is delivered as a successful message whose payload is a CommandError. Only its
  // Message is shown, not its Code.
  app.Bridge().OnEvent(host.Listens[1].first, HostReply{true, R"({"Code":"Busy","Message":"Try again."})"});
  EXPECT_EQ(document.Renders.back().Error, "Try again.");
  app.Bridge().OnEvent(host.Listens[0].first, HostReply{true, SnapshotJson("2")});
  EXPECT_EQ(document.Renders.back().Snapshot, SnapshotJson("2"));
}

// Covers the sources of the error text: a failed reply with no readable CommandError, a failed
// subscription, and refused commands that carry their own message.
TEST_F(ApplicationTests, FailuresBecomeTheErrorText) {
  Application app(scope, host, document, "main");
  app.Start();
  // The payload is a plain JSON string, which ReadHostError does not take for a CommandError, so
  // the general text is shown instead.
  app.Bridge().OnReply(host.Calls[0].Id, HostReply{false, "\"text\""});
  EXPECT_EQ(document.Renders.back().Error, "Desktop request failed.");
  // The host's reason, "refused", is not shown; a fixed text takes its place.
  app.Bridge().OnListenFailed(host.Listens[0].first, "refused");
  EXPECT_EQ(document.Renders.back().Error, "Invalid event subscription.");
  app.Dispatch("command", R"({"Action":"Start"})", "");
  app.Bridge().OnReply(host.Calls.back().Id, HostReply{false, R"({"Code":"CaptureBusy","Message":"Capture is busy."})"});
  EXPECT_EQ(document.Renders.back().Error, "Capture is busy.");
  // The bridge's own failures arrive as CommandErrors too.
  app.Dispatch("command", R"({"Action":"Start"})", "");
  app.Bridge().OnReply(host.Calls.back().Id,
                       HostReply{false, R"({"Code":"BridgeError","Message":"Desktop connection unavailable."})"});
  EXPECT_EQ(document.Renders.back().Error, "Desktop connection unavailable.");
}

// A snapshot can fail in the record reader or in the value rules. Either way the error text gives
// the reason after the common prefix, and the last accepted snapshot, revision 3, stays on the
// page.
TEST_F(ApplicationTests, ARefusedSnapshotIsNotShownAndSaysWhy) {
  Application app(scope, host, document, "main");
  app.Start();
  app.Bridge().OnReply(host.Calls[0].Id, HostReply{true, SnapshotJson("3")});
  // This JSON parses but lacks fields, so the message comes from the record reader, which names
  // the missing one.
  app.Bridge().OnEvent(host.Listens[0].first, HostReply{true, R"({"Revision":"4","Phase":"Idle"})"});
  EXPECT_EQ(document.Renders.back().Error, "Invalid backend snapshot: missing field `AutoSpotEnabled`");
  EXPECT_EQ(document.Renders.back().Snapshot, SnapshotJson("3"));
  auto broken = SnapshotSamples::SampleSnapshot("5");
  // 61 points is one more than kMaxTrendPoints (60). The record is otherwise complete, so it reads
  // back well and is refused by the limit rule.
  broken.Trend.Points.assign(61, Copy(broken.Trend.Points[0]));
  app.Bridge().OnEvent(host.Listens[0].first, HostReply{true, Tracking::SnapshotJson::RecordJson(broken)});
  EXPECT_EQ(document.Renders.back().Error, "Invalid backend snapshot: HUD trend limits exceeded.");
  EXPECT_EQ(document.Renders.back().Snapshot, SnapshotJson("3"));
  // A tracker reply that passes clears the error.
  app.Dispatch("command", R"({"Action":"Read"})", "");
  app.Bridge().OnReply(host.Calls.back().Id, HostReply{true, SnapshotJson("6")});
  EXPECT_EQ(document.Renders.back().Error, "");
  EXPECT_EQ(document.Renders.back().Snapshot, SnapshotJson("6"));
}

// Walks the loot editor through open, type, commit, refusal, success and cancel, checking both the
// command sent and the draft shown after each step.
TEST_F(ApplicationTests, DispatchesBecomeCommandsOrEditorChanges) {
  Application app(scope, host, document, "main");
  app.Start();
  auto snapshot = SnapshotSamples::SampleSnapshot();
  auto overridden = SnapshotSamples::SampleRow(77);
  // This is 2^64 - 1, the largest unsigned 64-bit value. Quantities stay text all the way, so the
  // digits must come through exactly; a script number would round them.
  overridden.Quantity = "18446744073709551615";
  overridden.UnitPrice = "250";
  overridden.HasPriceOverride = true;
  snapshot.Loot.push_back(overridden);
  // Kept for reuse: the same accepted snapshot later answers the commits, so the rows stay the
  // same while the editor opens and closes.
  const std::string json = Tracking::SnapshotJson::RecordJson(snapshot);
  app.Bridge().OnReply(host.Calls[0].Id, HostReply{true, json});
  // A window action passes its payload on as the arguments unchanged, without the "request"
  // wrapper that tracker commands get.
  app.Dispatch("window", R"({"action":"drag","id":null})", "");
  EXPECT_EQ(host.Calls.back().Command, "window_action");
  EXPECT_EQ(host.Calls.back().Arguments, R"({"action":"drag","id":null})");

  // A new draft holds the row's quantity, and its unit price only when overridden.
  const struct {
    // Item 4021 has a row with quantity 3 and no price override, so its price is blank. Item 77 is
    // overridden and shows 250. Item 42 opens with both texts blank.
    const char* Id;
    const char* Editor;
  } opened[] = {
      {"4021", R"({"ItemId":4021,"Quantity":"3","UnitPrice":""})"},
      {"77", R"({"ItemId":77,"Quantity":"18446744073709551615","UnitPrice":"250"})"},
      {"42", R"({"ItemId":42,"Quantity":"","UnitPrice":""})"},
  };
  for (const auto& open : opened) {
    app.Dispatch("edit", open.Id, "");
    EXPECT_EQ(document.Renders.back().Editor, open.Editor) << open.Id;
  }
  // Opening an item replaces the current draft, here the one left by item 42. The emptied price is
  // sent as null rather than as an empty text, while the quantity 1.5 goes out as typed, leaving
  // its refusal to the host.
  app.Dispatch("edit", "4021", "");
  app.Dispatch("quantity", "\"1.5\"", "1.5");
  app.Dispatch("price", "\"\"", "");
  app.Dispatch("commit", "false", "");
  EXPECT_EQ(host.Calls.back().Arguments,
            R"({"request":{"Action":"EditLoot","ItemId":4021,"Quantity":"1.5","UnitPrice":null}})");
  // Busy: cancel is ignored until the reply; a refusal keeps the draft open.
  app.Dispatch("cancel", "null", "");
  EXPECT_NE(document.Renders.back().Editor, "null");
  // The refusal ends the busy state but leaves the typed texts in the draft, so the user can
  // correct the quantity and commit again.
  app.Bridge().OnReply(host.Calls.back().Id,
                       HostReply{false, R"({"Code":"InvalidDecimal","Message":"Use an unsigned whole number without leading zeros."})"});
  EXPECT_EQ(document.Renders.back().Error, "Use an unsigned whole number without leading zeros.");
  EXPECT_EQ(document.Renders.back().Editor, R"({"ItemId":4021,"Quantity":"1.5","UnitPrice":""})");
  app.Dispatch("quantity", "\"4\"", "4");
  // The user typed 1"0. The draft holds the plain text, and the quote must be escaped again in the
  // command, or the arguments would not be valid JSON.
  app.Dispatch("price", "\"1\\\"0\"", "1\"0");
  app.Dispatch("commit", "false", "");
  EXPECT_EQ(host.Calls.back().Arguments,
            R"({"request":{"Action":"EditLoot","ItemId":4021,"Quantity":"4","UnitPrice":"1\"0"}})");
  // A success closes the editor.
  app.Bridge().OnReply(host.Calls.back().Id, HostReply{true, json});
  EXPECT_EQ(document.Renders.back().Editor, "null");
  app.Dispatch("edit", "77", "");
  // Committing with true sends null for both values, although the draft holds a quantity and the
  // price 250.
  app.Dispatch("commit", "true", "");
  EXPECT_EQ(host.Calls.back().Arguments,
            R"({"request":{"Action":"EditLoot","ItemId":77,"Quantity":null,"UnitPrice":null}})");
  app.Bridge().OnReply(host.Calls.back().Id, HostReply{true, json});
  EXPECT_EQ(document.Renders.back().Editor, "null");
  app.Dispatch("edit", "4021", "");
  app.Dispatch("cancel", "null", "");
  EXPECT_EQ(document.Renders.back().Editor, "null");
  // 4294967296 is 2^32, one more than a uint32_t ItemId can hold. It must be refused and not wrap
  // to item 0, so no editor opens.
  app.Dispatch("edit", "4294967296", "");
  EXPECT_EQ(document.Renders.back().Editor, "null");
}

// The two market failures differ: a failed status read shows the host's own message, while a
// failed refresh replaces it with a fixed text that says the saved prices are unchanged. Both are
// delivered as a JSON string under "marketError".
TEST_F(ApplicationTests, AFailedPriceRefreshRequestIsTheMarketPanelsFixedText) {
  Application app(scope, host, document, "main");
  app.Start();
  app.Bridge().OnReply(host.Last("read_market_status").Id,
                       HostReply{false, R"({"Code":"UnknownCommand","Message":"Command read_market_status not found."})"});
  EXPECT_EQ(document.Deliveries.back(),
            (std::pair<std::string, std::string>{"marketError", R"("Command read_market_status not found.")"}));
  app.Dispatch("market-refresh", "{}", "");
  app.Bridge().OnReply(host.Last("refresh_market").Id, HostReply{false, R"({"Code":"MarketData","Message":"No."})"});
  EXPECT_EQ(document.Deliveries.back(),
            (std::pair<std::string, std::string>{
                "marketError", R"("Could not refresh item prices. Previous saved prices are unchanged. Try again.")"}));
}

// A reply that passes the capture checks: one adapter, a selected adapter that names it, and a
// positive signature version. NpcapRunning is null, which the checks accept too.
constexpr std::string_view kCaptureNetwork =
    R"({"Revision":"3","Adapters":[{"Id":"eth0","Name":"Ethernet","Up":true,"Loopback":false}],)"
    R"("SelectedAdapter":"eth0","ExitLag":false,"Busy":false,"Available":true,"Detail":"Capture ready.",)"
    R"("SignatureVersion":"12","NpcapInstalled":true,"NpcapRunning":null})";

// Checked replies reach the document under a name of their own and with the host's text unchanged.
// Values that fail become an error text or a failure delivery instead.
TEST_F(ApplicationTests, TheMainWindowHandsCheckedHostValuesToTheDocument) {
  Application app(scope, host, document, "main");
  app.Start();
  app.Bridge().OnReply(host.Last("ReadCaptureNetwork").Id, HostReply{true, std::string(kCaptureNetwork)});
  ASSERT_FALSE(document.Deliveries.empty());
  EXPECT_EQ(document.Deliveries.back(), (std::pair<std::string, std::string>{"CaptureStatus", std::string(kCaptureNetwork)}));
  std::string twice(kCaptureNetwork);
  // The first "]" closes the Adapters list, so this adds a second adapter with the id eth0. The
  // names differ, which shows that the id alone decides a duplicate.
  twice.replace(twice.find("]"), 1, R"(,{"Id":"eth0","Name":"Again","Up":true,"Loopback":false}])");
  app.Bridge().OnEvent(host.Subscription("capture-network"), HostReply{true, twice});
  EXPECT_EQ(document.Renders.back().Error, "Duplicate adapter identity.");
  // Still one delivery: the refused event did not replace the good capture status.
  EXPECT_EQ(document.Deliveries.size(), 1u);

  // A failed log read is delivered as an object with an Error text, so the log's own place can
  // show it. A single log event arrives as an array with one entry.
  app.Bridge().OnReply(host.Last("ReadActivityLog").Id, HostReply{false, R"({"Code":"Busy","Message":"Busy."})"});
  EXPECT_EQ(document.Deliveries.back(), (std::pair<std::string, std::string>{"ActivityLogStatus", R"({"Error":"Busy."})"}));
  app.Bridge().OnEvent(host.Subscription("activity-log"), HostReply{true, R"({"Sequence":"1"})"});
  EXPECT_EQ(document.Deliveries.back().second, R"([{"Sequence":"1"}])");
  // The catalogue failure is delivered with null and no message. A reply that succeeds but does
  // not read as a CatalogueReply, further down, ends the same way.
  app.Bridge().OnReply(host.Last("read_catalogue").Id, HostReply{false, "\"no catalogue\""});
  EXPECT_EQ(document.Deliveries.back(), (std::pair<std::string, std::string>{"catalogueFailure", "null"}));
  // Sends a second read_catalogue. Last() then finds this newer call, so the reply below answers
  // the new request and not the finished one.
  app.Dispatch("catalogue-refresh", "{}", "");
  const std::string catalogue = Tracking::SnapshotJson::RecordJson(Tracking::ReplyRecords::CatalogueReply{.Status = "Ready."});
  app.Bridge().OnReply(host.Last("read_catalogue").Id, HostReply{true, catalogue});
  EXPECT_EQ(document.Deliveries.back(), (std::pair<std::string, std::string>{"catalogue", catalogue}));
  app.Dispatch("catalogue-refresh", "{}", "");
  app.Bridge().OnReply(host.Last("read_catalogue").Id, HostReply{true, R"({"Spots":[]})"});
  EXPECT_EQ(document.Deliveries.back(), (std::pair<std::string, std::string>{"catalogueFailure", "null"}));
  // The event's payload carries no catalogue; it only makes the page read the catalogue again.
  app.Bridge().OnEvent(host.Subscription("catalogue-updated"), HostReply{true, "null"});
  EXPECT_EQ(host.Commands().back(), "read_catalogue");
}

// Maps each settings action to its host command and arguments. No replies come during the loop, so
// these commands go out even while earlier ones are unanswered.
TEST_F(ApplicationTests, SettingsDispatchesBecomeTheirCommands) {
  Application app(scope, host, document, "main");
  app.Start();
  // Where a command takes a value, the payload is placed under the key it expects: true becomes
  // {"probe":true}, and a null adapter is passed on as null.
  const struct {
    const char* Kind;
    const char* Payload;
    const char* Command;
    const char* Arguments;
  } cases[] = {
      {"diagnostics", "{}", "RunDiagnostics", "{}"},
      {"signature-fetch", "{}", "FetchLatestSignature", "{}"},
      {"market-refresh", "{}", "refresh_market", "{}"},
      {"capture-refresh", "true", "RefreshCaptureAdapters", R"({"probe":true})"},
      {"capture-exitlag", "false", "SetCaptureExitLag", R"({"enabled":false})"},
      {"capture-select", R"("eth0")", "SelectCaptureAdapter", R"({"adapter":"eth0"})"},
      {"capture-select", "null", "SelectCaptureAdapter", R"({"adapter":null})"},
      {"catalogue-refresh", "{}", "read_catalogue", "{}"},
      {"hud-drag", "{}", "hud_drag", "{}"},
  };
  for (const auto& test : cases) {
    app.Dispatch(test.Kind, test.Payload, "");
    EXPECT_EQ(host.Calls.back().Command, test.Command) << test.Kind;
    EXPECT_EQ(host.Calls.back().Arguments, test.Arguments) << test.Kind;
  }
  // Payloads of the wrong type send nothing: an adapter must be a text or null, so 5 is dropped,
  // and the probe flag must be a boolean, so "yes" is dropped.
  const size_t calls = host.Calls.size();
  app.Dispatch("capture-select", "5", "");
  app.Dispatch("capture-refresh", R"("yes")", "");
  EXPECT_EQ(host.Calls.size(), calls);
  // A failed diagnostics run is reported in its own delivery, while a refused capture setting
  // becomes the page's general error text.
  app.Bridge().OnReply(host.Last("RunDiagnostics").Id, HostReply{false, R"({"Code":"X","Message":"No report."})"});
  EXPECT_EQ(document.Deliveries.back(), (std::pair<std::string, std::string>{"DiagnosticStatus", R"({"Error":"No report."})"}));
  app.Bridge().OnReply(host.Last("SetCaptureExitLag").Id, HostReply{false, R"({"Code":"PauseRequired","Message":"Pause first."})"});
  EXPECT_EQ(document.Renders.back().Error, "Pause first.");
}

// The report window's only command is the read of its saved session. The quotes in the id show
// that it is escaped in the arguments.
TEST_F(ApplicationTests, TheReportWindowReadsItsSavedSession) {
  Application app(scope, host, document, "report", "a&b \"c\"");
  app.Start();
  EXPECT_EQ(host.Commands(), (std::vector<std::string>{"read_saved_report"}));
  EXPECT_EQ(host.Calls[0].Arguments, R"({"id":"a&b \"c\""})");
  // An empty Session lacks required fields, so the report is refused: an error is shown and
  // nothing is delivered.
  app.Bridge().OnReply(host.Calls[0].Id, HostReply{true, R"({"Session":{}})"});
  EXPECT_TRUE(document.Deliveries.empty());
  EXPECT_TRUE(document.Renders.back().Error.starts_with("Invalid backend snapshot: missing field")) << document.Renders.back().Error;

  // The second application shares the fakes with the first, so Calls.back() is its own read, and
  // the reply must go through its own bridge.
  Application again(scope, host, document, "report", "s-1");
  again.Start();
  Tracking::ReplyRecords::SavedSessionReport saved;
  saved.Session = SnapshotSamples::SampleSnapshot();
  // The first text is an unsigned decimal, and the second may carry a sign, so a negative value
  // such as -5 passes the check.
  saved.SilverPerHourGraph = {{"60000", "-5"}};
  const std::string report = Tracking::SnapshotJson::RecordJson(saved);
  again.Bridge().OnReply(host.Calls.back().Id, HostReply{true, report});
  EXPECT_EQ(document.Deliveries.back(), (std::pair<std::string, std::string>{"report", report}));
}

// The start mounts the document before anything reaches the host, then sends
// every subscription and first read, and renders once, with the reads in flight.
TEST_F(ApplicationTests, StartRendersOnceAfterItsFirstRequests) {
  struct Case {
    std::string_view Role;
    size_t Sent;
    bool Busy;
  };
  // `Sent` counts subscriptions and commands together: main has 6 + 5 = 11 and the HUD 1 + 1 = 2.
  // The report window is not busy although its read is still unanswered, so that read does not
  // count as a tracker command in flight.
  const Case cases[] = {{"main", 11, true}, {"spots", 5, true}, {"report", 3, false}, {"hud", 2, true}};
  for (const Case& start : cases) {
    // Each role gets new fakes, so the counts start from zero. They are declared before the
    // application and so outlive it.
    Reactive::Scope case_scope;
    FakeHost case_host;
    FakeDocument case_document;
    case_document.Host = &case_host;
    Application app(case_scope, case_host, case_document, start.Role, "saved-1");
    app.Start();
    EXPECT_EQ(case_document.SentBeforeSetup, 0u) << start.Role;
    EXPECT_EQ(case_host.Sequence.size(), start.Sent) << start.Role;
    // ASSERT stops the test here if nothing was rendered, since the lines below index Renders[0].
    // A second render would fail too: the start's state changes must reach the document as one.
    ASSERT_EQ(case_document.Renders.size(), 1u) << start.Role;
    // Equal counts mean that the render came after the last subscription and command, not between
    // them.
    EXPECT_EQ(case_document.Renders[0].SentBefore, start.Sent) << start.Role;
    EXPECT_EQ(case_document.Renders[0].Busy, start.Busy) << start.Role;
    EXPECT_EQ(case_document.Renders[0].Snapshot, "null") << start.Role;
  }
}

// The HUD has one subscription and one read, and takes only a HudSnapshot.
TEST_F(ApplicationTests, HudReadsItsOwnSnapshot) {
  Application app(scope, host, document, "hud");
  app.Start();
  ASSERT_EQ(host.Listens.size(), 1u);
  EXPECT_EQ(host.Listens[0].second, "hud-state");
  EXPECT_EQ(host.Calls[0].Command, "read_hud");
  // A full tracker snapshot is refused here: the reader rejects a field that a HudSnapshot does
  // not have instead of skipping it.
  app.Bridge().OnReply(host.Calls[0].Id, HostReply{true, SnapshotJson()});
  EXPECT_TRUE(document.Renders.back().Error.starts_with("Invalid backend snapshot: unknown field `AssetStatus`"));
  const std::string hud = Tracking::SnapshotJson::RecordJson(SnapshotSamples::SampleHud());
  // A HudSnapshot that arrives as an event is accepted even though the first read was refused, so
  // the window recovers without a new request.
  app.Bridge().OnEvent(host.Listens[0].first, HostReply{true, hud});
  EXPECT_EQ(document.Renders.back().Snapshot, hud);
}

}  // namespace
}  // namespace Frontend::Application
