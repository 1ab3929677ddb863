// The capture worker protocol: request lines as written, worker lines as decoded.

#include "Tracking/Source/Capture/CaptureProtocol.hpp"

#include <gtest/gtest.h>

namespace Tracking::CaptureProtocol {
namespace {

// Runs the request writer into an empty string and hands back the whole line, so a test can
// compare it as one value. The exact-text test checks the result directly, and the request round
// trip feeds it to the decoder.
std::string Written(CaptureWorkerRequest request) {
  std::string out;
  WriteCaptureWorkerRequest(request, out);
  return out;
}

// Whole-line comparison pins everything at once: no spaces, Version before RequestId before
// Command, and Operation ahead of the command's own fields. Moving a field in a command changes
// the text and fails here, even though the decoder would still take the line.
TEST(CaptureProtocolTest, WritesEveryRequestCompactlyInDeclarationOrder) {
  const std::string run = "0f4c2b6e-9a1d-4e7b-8c3f-5d2a7e9b1c40";
  EXPECT_EQ(Written({4, "2", ProbeAdapterCommand{false}}),
            R"({"Version":4,"RequestId":"2","Command":{"Operation":"ProbeAdapter","ExitLag":false}})");
  EXPECT_EQ(Written({4, "3", StopCommand{run}}),
            R"({"Version":4,"RequestId":"3","Command":{"Operation":"Stop","RunId":")" + run + R"("}})");
  EXPECT_EQ(Written({4, "shutdown", ShutdownCommand{}}),
            R"({"Version":4,"RequestId":"shutdown","Command":{"Operation":"Shutdown"}})");
  EXPECT_EQ(Written({4, "1", StartCommand{"r", "eth\"0\\\t\x01\x7f\xc3\xa9", true}}),
            "{\"Version\":4,\"RequestId\":\"1\",\"Command\":{\"Operation\":\"Start\",\"RunId\":\"r\","
            "\"Adapter\":\"eth\\\"0\\\\\\t\\u0001\x7f\xc3\xa9\",\"ExitLag\":true}}");
  // A command without fields still writes an object holding its Operation, as Shutdown does above.
  EXPECT_EQ(Written({4, "4", ListAdaptersCommand{}}),
            R"({"Version":4,"RequestId":"4","Command":{"Operation":"ListAdapters"}})");
  EXPECT_EQ(Written({4, "5", ReadSignatureCommand{}}),
            R"({"Version":4,"RequestId":"5","Command":{"Operation":"ReadSignature"}})");
}

// The Message tag names the kind of line: Reply has its payload under "Reply", Event under
// "Envelope". std::get throws when the decoded variant holds the other kind, so a wrong kind fails
// the test as well as a wrong value.
TEST(CaptureProtocolTest, DecodesTheExampleLines) {
  auto reply = DecodeCaptureWorkerMessage(
      R"({"Message":"Reply","Reply":{"Version":4,"RequestId":"2","Result":{"Outcome":"Acknowledged"}}})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(std::get<CaptureReply>(*reply), (CaptureReply{4, "2", AcknowledgedResult{}}));

  // Sequence and Quantity travel as JSON strings and stay strings once decoded, while ItemId is a
  // JSON number.
  auto event = DecodeCaptureWorkerMessage(
      R"({"Message":"Event","Envelope":{"Version":4,"RunId":"r1","Event":{"Kind":"Pickup","Sequence":"12",)"
      R"("Boundary":"VerifiedInstance","Entries":[{"ItemId":101,"Quantity":"2"},{"ItemId":202,"Quantity":"1"}]}}})");
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<CaptureEnvelope>(*event),
            (CaptureEnvelope{4, "r1", PickupEvent{"12", PickupBoundary::VerifiedInstance, {{101, "2"}, {202, "1"}}}}));
}

// Every kind of message survives the worker's writer and our decoder.
TEST(CaptureProtocolTest, MessagesRoundTrip) {
  // Optional fields appear both ways, ProbeResult with and without an adapter and HealthEvent with
  // and without an age, because an absent value must come back as absent and not as an empty
  // string. The adapter list adds a non-ASCII name and an empty one. A new message kind needs a
  // row here to be covered.
  const std::vector<CaptureWorkerMessage> messages = {
      CaptureReply{4, "1", SignatureResult{7}},
      CaptureReply{4, "2", AdaptersResult{{{"a", "Ethernet \xc3\xa9", true, false}, {"b", "", false, true}}}},
      CaptureReply{4, "3", ProbeResult{std::nullopt, "0", ""}},
      CaptureReply{4, "4", ProbeResult{"a", "12", "Found traffic."}},
      CaptureReply{4, "5", FailureResult{"SignatureInvalid", "Bad.", true}},
      CaptureEnvelope{4, "r", ReadyEvent{}},
      CaptureEnvelope{4, "r", StatusEvent{"9"}},
      CaptureEnvelope{4, "r", HealthEvent{2, "0", "1", std::nullopt}},
      CaptureEnvelope{4, "r", HealthEvent{2, "0", "1", "250"}},
      CaptureEnvelope{4, "r", FailureEvent{false, "Lost."}},
      CaptureEnvelope{4, "r", StoppedEvent{}},
      CaptureEnvelope{4, "r", PickupEvent{"1", PickupBoundary::UngroupedEntry, {{5, "1"}}}},
  };
  for (const auto& message : messages) {
    std::string line;
    WriteCaptureWorkerMessage(message, line);
    auto decoded = DecodeCaptureWorkerMessage(line);
    // Stops before the dereference below, and prints the written line so a failure shows which
    // message broke.
    ASSERT_TRUE(decoded) << line;
    EXPECT_EQ(*decoded, message) << line;
  }
}

TEST(CaptureProtocolTest, RequestsRoundTripForTheWorker) {
  // Start is used because it carries two strings and a flag besides the tag.
  const CaptureWorkerRequest request{4, "9", StartCommand{"run", "eth0", true}};
  auto decoded = DecodeCaptureWorkerRequest(Written(request));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, request);
  // Stop needs its RunId; a known Operation with a missing field is refused, not filled with a
  // default.
  EXPECT_FALSE(DecodeCaptureWorkerRequest(R"({"Version":4,"RequestId":"1","Command":{"Operation":"Stop"}})"));
}

// One row of the decoding table. Only acceptance is checked, not the decoded value. Line is a
// std::string because many rows are joined from pieces at run time.
struct LineCase {
  const char* Name;
  std::string Line;
  bool Decodes;
};

// Wraps a result in an otherwise valid reply, so that a refusal can only come from the result
// under test. The argument is pasted in as raw JSON, without quoting.
std::string Reply(const std::string& result) {
  return R"({"Message":"Reply","Reply":{"Version":4,"RequestId":"1","Result":)" + result + "}}";
}
// Does the same for events: the envelope around the pasted JSON is valid, so the row tests the
// event alone.
std::string Event(const std::string& event) {
  return R"({"Message":"Event","Envelope":{"Version":4,"RunId":"r","Event":)" + event + "}}";
}

TEST(CaptureProtocolTest, DecodingRulesTable) {
  // The refused rows pin strictness: duplicate or undeclared keys, tags in another case, and
  // numbers and strings swapped. Optional fields may be missing or null, but not of another type.
  // Integers must be written plainly, so 4.0 and 4e0 fail although they equal 4. The range rows
  // sit one past the limit: 65536 is 2^16 and 4294967296 is 2^32. Version 5 decodes, so whoever
  // uses the message has to compare the version itself.
  const std::vector<LineCase> cases = {
      {"keys in any order, CR LF", R"({"Reply":{"Result":{"Outcome":"Acknowledged"},"RequestId":"1","Version":4},"Message":"Reply"})" "\r", true},
      {"surrounding whitespace", " \t" + Reply(R"({"Outcome":"Acknowledged"})") + " ", true},
      {"undeclared key in a keyless variant", Reply(R"({"Outcome":"Acknowledged","Note":"x"})"), false},
      {"Message twice", R"({"Message":"Reply","Message":"Reply","Reply":{"Version":4,"RequestId":"1","Result":{"Outcome":"Acknowledged"}}})", false},
      {"RunId twice", R"({"Message":"Event","Envelope":{"Version":4,"RunId":"r","RunId":"r","Event":{"Kind":"Ready"}}})", false},
      {"no tag", R"({"Reply":{"Version":4,"RequestId":"1","Result":{"Outcome":"Acknowledged"}}})", false},
      {"tag in another case", Event(R"({"Kind":"pickup","Sequence":"1","Boundary":"VerifiedInstance","Entries":[]})"), false},
      {"tag as a number", R"({"Message":1,"Reply":{}})", false},
      {"Health without the age", Event(R"({"Kind":"Health","ProductiveConnections":1,"ProductiveClosed":"0","ProductiveReplaced":"0"})"), true},
      {"Health with a null age", Event(R"({"Kind":"Health","ProductiveConnections":1,"ProductiveClosed":"0","ProductiveReplaced":"0","LastProductivePacketAgeMilliseconds":null})"), true},
      {"Health with a numeric age", Event(R"({"Kind":"Health","ProductiveConnections":1,"ProductiveClosed":"0","ProductiveReplaced":"0","LastProductivePacketAgeMilliseconds":5})"), false},
      {"entry with Id", Event(R"({"Kind":"Pickup","Sequence":"1","Boundary":"VerifiedInstance","Entries":[{"Id":1,"Quantity":"1"}]})"), false},
      {"ItemId as a string", Event(R"({"Kind":"Pickup","Sequence":"1","Boundary":"VerifiedInstance","Entries":[{"ItemId":"101","Quantity":"1"}]})"), false},
      {"Quantity as a number", Event(R"({"Kind":"Pickup","Sequence":"1","Boundary":"VerifiedInstance","Entries":[{"ItemId":101,"Quantity":2}]})"), false},
      {"ItemId beyond 32 bits", Event(R"({"Kind":"Pickup","Sequence":"1","Boundary":"VerifiedInstance","Entries":[{"ItemId":4294967296,"Quantity":"1"}]})"), false},
      {"unknown boundary", Event(R"({"Kind":"Pickup","Sequence":"1","Boundary":"Other","Entries":[{"ItemId":1,"Quantity":"1"}]})"), false},
      {"Version as a string", R"({"Message":"Event","Envelope":{"Version":"4","RunId":"r","Event":{"Kind":"Ready"}}})", false},
      {"Version as 4.0", R"({"Message":"Event","Envelope":{"Version":4.0,"RunId":"r","Event":{"Kind":"Ready"}}})", false},
      {"Version as 4e0", R"({"Message":"Event","Envelope":{"Version":4e0,"RunId":"r","Event":{"Kind":"Ready"}}})", false},
      {"Version beyond 16 bits", R"({"Message":"Event","Envelope":{"Version":65536,"RunId":"r","Event":{"Kind":"Ready"}}})", false},
      {"Version 5 decodes", R"({"Message":"Event","Envelope":{"Version":5,"RunId":"r","Event":{"Kind":"Ready"}}})", true},
      {"trailing garbage", Reply(R"({"Outcome":"Acknowledged"})") + "x", false},
      {"bad UTF-8", Event(R"({"Kind":"Failure","Permanent":false,"Detail":")" "\xc3\x28" R"("})"), false},
      {"an array", "[1]", false},
      {"a carriage return alone", "\r", false},
      {"Probe without Adapter", Reply(R"({"Outcome":"Probe","Packets":"1","Detail":""})"), true},
      {"Probe missing Detail", Reply(R"({"Outcome":"Probe","Adapter":null,"Packets":"1"})"), false},
      {"flag as a number", Reply(R"({"Outcome":"Failure","Code":"X","Detail":"d","Permanent":1})"), false},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each broken row by its name.
  for (const auto& row : cases)
    EXPECT_EQ(DecodeCaptureWorkerMessage(row.Line).has_value(), row.Decodes) << row.Name;
}

TEST(CaptureProtocolTest, KeepsTheEntriesInTheSet) {
  const std::vector<PickupEntry> entries = {{7, "1"}, {8, "2"}};
  // No set at all and an empty set both keep nothing. An absent set must not be read as "no
  // filter", which would let both entries through.
  EXPECT_TRUE(KeepEntriesInSet(entries, std::nullopt).empty());
  EXPECT_TRUE(KeepEntriesInSet(entries, std::set<std::uint32_t>{}).empty());
  // Only item 8 is in the set, so item 7 drops out and the kept entry retains its quantity.
  EXPECT_EQ(KeepEntriesInSet(entries, std::set<std::uint32_t>{8}), (std::vector<PickupEntry>{{8, "2"}}));
}

TEST(CaptureProtocolTest, WritesPickupEntries) {
  // No entries still give a valid JSON array, not an empty string.
  EXPECT_EQ(WritePickupEntriesJson({}), "[]");
  // Uses the same shape as the entries of a pickup event: ItemId as a number, Quantity as a
  // string, in the order given.
  EXPECT_EQ(WritePickupEntriesJson({{7, "12"}, {8, "1"}}), R"([{"ItemId":7,"Quantity":"12"},{"ItemId":8,"Quantity":"1"}])");
}

}  // namespace
}  // namespace Tracking::CaptureProtocol
