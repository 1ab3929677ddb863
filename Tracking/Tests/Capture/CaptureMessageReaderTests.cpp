// The message reader's framing and limits, and the protocol checks.

#include "Tracking/Source/Capture/CaptureChecks.hpp"
#include "Tracking/Source/Capture/CaptureMessageReader.hpp"

#include <gtest/gtest.h>

namespace Tracking::CaptureMessageReader {
namespace {

using namespace CaptureProtocol;
using Logic::CommandError;

// Exercises the capture message reader with raw text chunks, then the protocol checks with
// ready-built structures. Line turns a message into the text form the reader consumes, one JSON
// text ended by a line feed, and the framing tests cut, pad or damage such lines. The check tables
// skip the text and call the validators directly. In each table a row without a failure must be
// accepted, and a row with one must produce exactly that error, code and message alike.
std::string Line(const CaptureWorkerMessage& message) {
  std::string out;
  WriteCaptureWorkerMessage(message, out);
  return out + "\n";
}

// A small valid line to build others from: version 4, run "r" and an event without fields. It is
// initialised after Line is defined and is only read by the tests.
const std::string kReady = Line(CaptureEnvelope{4, "r", ReadyEvent{}});

// A valid event line of exactly `size` bytes (without its line feed), padded
// with blanks inside the JSON text.
std::string LineOfSize(size_t size) {
  // With the brace and line feed gone, blanks fill up to size - 1 and the brace makes the last
  // byte: for 65,536 that is 65,535 bytes plus one. The size must be at least kReady.size() - 1,
  // or the unsigned subtraction below wraps round.
  std::string line = kReady.substr(0, kReady.size() - 2);  // Without "}" and "\n".
  line.append(size - line.size() - 1, ' ');
  return line + "}";
}

CommandError Error(std::string_view code, std::string_view message) {
  return Logic::NewCommandError(code, message);
}

TEST(CaptureMessageReaderTest, HoldsAnUnfinishedLineUntilTheNextChunk) {
  CaptureMessageReader reader;
  const std::string third = Line(CaptureEnvelope{4, "r", StatusEvent{"3"}});
  // Two whole lines and the first 10 bytes of a third: the whole ones are returned at once and the
  // 10 bytes stay buffered.
  auto first = reader.Feed(kReady + kReady + third.substr(0, 10));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 2u);
  EXPECT_EQ(reader.BufferedBytes(), 10u);
  auto second = reader.Feed(third.substr(10));
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ(std::get<CaptureEnvelope>((*second)[0]).Event, CaptureEvent(StatusEvent{"3"}));
  // The second chunk brought the line feed, so no partial line is left over at the end.
  EXPECT_TRUE(reader.EndedCleanly());
}

// The chunks are fed in order to one reader, and only the result of the last one is judged. A row
// without a failure must succeed.
struct FramingCase {
  const char* Name;
  std::vector<std::string> Chunks;
  std::optional<CommandError> Failure;  // of the last chunk
};

TEST(CaptureMessageReaderTest, FramingTable) {
  // A finished line that is too long and an empty one share this text. An unfinished line that
  // outgrows the limit has a shorter text of its own, so the table tells the two paths apart.
  const CommandError empty_or_long = Error("CaptureMessage", "Capture message exceeded its limit or was empty.");
  const CommandError invalid = Error("CaptureMessage", "Invalid capture message.");
  // Exactly the line limit with no line feed, so it is still allowed to wait; a single further
  // byte that does not end the line breaks the limit.
  const std::string held(65536, ' ');
  // The buffer limit counts held bytes plus the new chunk and is tested before any line is split.
  // 65,536 held plus 983,041 new is 1,048,577, one too many, so CaptureBuffer wins over the faulty
  // lines inside. One byte fewer in total just fits, and then the line itself, 1,048,575 bytes, is
  // refused as too long. A lone carriage return counts as content, so it fails as invalid rather
  // than empty, while one after the closing brace is accepted.
  const std::vector<FramingCase> cases = {
      {"line of 65,536 bytes", {LineOfSize(65536) + "\n"}, std::nullopt},
      {"line of 65,537 bytes", {LineOfSize(65537) + "\n"}, empty_or_long},
      {"incomplete line of 65,536 bytes held", {held}, std::nullopt},
      {"incomplete line growing past 65,536", {held, " "}, Error("CaptureMessage", "Capture message exceeded its limit.")},
      {"incomplete line of 65,537 in one chunk", {std::string(65537, ' ')}, Error("CaptureMessage", "Capture message exceeded its limit.")},
      {"empty line", {kReady + "\n"}, empty_or_long},
      {"carriage return alone", {"\r\n"}, invalid},
      {"blanks alone", {"   \n"}, invalid},
      {"CR LF ending", {kReady.substr(0, kReady.size() - 1) + "\r\n"}, std::nullopt},
      {"chunk past 1 MiB", {held, std::string(1048576 - 65536 + 1, '\n')}, Error("CaptureBuffer", "Capture output exceeded its buffer limit.")},
      {"chunk reaching exactly 1 MiB", {held, std::string(1048576 - 65536 - 1, ' ') + "\n"}, empty_or_long},
  };
  for (const auto& row : cases) {
    // A fresh reader for each row, because a failed reader refuses everything after it.
    CaptureMessageReader reader;
    Logic::Expected<std::vector<CaptureWorkerMessage>> result;
    for (const auto& chunk : row.Chunks) result = reader.Feed(chunk);
    if (row.Failure) {
      ASSERT_FALSE(result) << row.Name;
      EXPECT_EQ(result.error(), *row.Failure) << row.Name;
      EXPECT_TRUE(reader.HasFailed()) << row.Name;
      // A failure also discards what was held, so a broken stream keeps no memory occupied.
      EXPECT_EQ(reader.BufferedBytes(), 0u) << row.Name;
    } else {
      EXPECT_TRUE(result) << row.Name << ": " << result.error().Message;
    }
  }
}

TEST(CaptureMessageReaderTest, AFaultDropsTheWholeChunkAndTheReaderStaysFailed) {
  CaptureMessageReader reader;
  // The two valid messages ahead of the garbage are lost with it: Feed returns either all messages
  // of a chunk or an error, never a part.
  auto result = reader.Feed(kReady + kReady + "garbage\n" + kReady);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error("CaptureMessage", "Invalid capture message."));
  const CommandError failed = Error("CaptureProtocol", "Capture message reader has failed.");
  EXPECT_EQ(reader.Feed(kReady).error(), failed);
  // Even an empty chunk reports the failure, and with a different error from the one that caused
  // it, so the first error must be kept by whoever received it.
  EXPECT_EQ(reader.Feed("").error(), failed);
  EXPECT_FALSE(reader.EndedCleanly());
}

TEST(CaptureMessageReaderTest, AChecksFailureEndsTheReaderWithItsOwnError) {
  CaptureMessageReader reader;
  // The line is well-formed JSON, so it gets past parsing and is stopped by the checks. Their
  // error comes through unchanged instead of becoming "Invalid capture message."
  auto result = reader.Feed(Line(CaptureEnvelope{3, "", ReadyEvent{}}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error("CaptureVersion", "Unsupported capture protocol version."));
}

// --- Checks -------------------------------------------------------------------

using CaptureChecks::ValidateCaptureWorkerMessage;
using CaptureChecks::ValidateCaptureWorkerRequest;

// One message for the validator and the error it must give; no failure means it must pass.
struct CheckCase {
  const char* Name;
  CaptureWorkerMessage Message;
  std::optional<CommandError> Failure;
};

// Repeats one identical entry count times, so the accepted row of 128 also shows that repeated
// items within a pickup are allowed.
PickupEvent Pickup(std::string sequence, PickupBoundary boundary, size_t count, uint32_t item = 1,
                   std::string quantity = "1") {
  return PickupEvent{std::move(sequence), boundary, std::vector<PickupEntry>(count, PickupEntry{item, quantity})};
}

std::vector<CaptureAdapter> Adapters(size_t count) {
  std::vector<CaptureAdapter> adapters;
  // Numbered ids "a0", "a1" and so on are distinct, so a long list can fail on its length alone
  // and not as duplicates.
  for (size_t i = 0; i < count; ++i) adapters.push_back({"a" + std::to_string(i), "", true, false});
  return adapters;
}

TEST(CaptureChecksTest, MessageTable) {
  const auto V = PickupBoundary::VerifiedInstance;
  const auto U = PickupBoundary::UngroupedEntry;
  // One error covers a zero sequence and a wrong number of entries. A sequence of "0" is a proper
  // decimal and lands here, while "007" is refused earlier for its shape.
  const CommandError count = Error("CapturePickup", "Invalid pickup sequence or entry count.");
  const CommandError positive = Error("CapturePickup", "Pickup identity and quantity must be positive.");
  const CommandError shape = Error("InvalidDecimal", "Use an unsigned whole number without leading zeros.");
  const CommandError reply_identity = Error("CaptureReply", "Invalid capture reply identity or version.");
  const CommandError failure_reply = Error("CaptureReply", "Invalid capture failure reply.");
  const CommandError failure_detail = Error("CaptureFailure", "Invalid capture failure detail.");
  // The longest identity allowed, for runs and replies alike; adding one character gives the
  // refused 81.
  const std::string id80(80, 'i');
  // Rows with two faults fix the order of the checks. Version 3 with an empty run reports the
  // version, and a repeated adapter id with a control character in its description reports the
  // description. The U+0085 row is a control character written as two bytes, so looking for ASCII
  // controls alone would let it through. Zero is fine for status and health counters but not for
  // pickup sequences, item ids or quantities.
  const std::vector<CheckCase> cases = {
      {"pickup ok", CaptureEnvelope{4, "r", Pickup("1", V, 1)}, std::nullopt},
      {"sequence 0", CaptureEnvelope{4, "r", Pickup("0", V, 1)}, count},
      {"sequence 007", CaptureEnvelope{4, "r", Pickup("007", V, 1)}, shape},
      {"128 entries", CaptureEnvelope{4, "r", Pickup("1", V, 128)}, std::nullopt},
      {"129 entries", CaptureEnvelope{4, "r", Pickup("1", V, 129)}, count},
      {"no entries", CaptureEnvelope{4, "r", Pickup("1", V, 0)}, count},
      {"ungrouped with 2", CaptureEnvelope{4, "r", Pickup("1", U, 2)}, count},
      {"ungrouped with 1", CaptureEnvelope{4, "r", Pickup("1", U, 1)}, std::nullopt},
      {"item 0", CaptureEnvelope{4, "r", Pickup("1", V, 1, 0)}, positive},
      {"quantity 0", CaptureEnvelope{4, "r", Pickup("1", V, 1, 5, "0")}, positive},
      {"quantity +1", CaptureEnvelope{4, "r", Pickup("1", V, 1, 5, "+1")}, shape},
      {"version tested first", CaptureEnvelope{3, "", ReadyEvent{}}, Error("CaptureVersion", "Unsupported capture protocol version.")},
      {"empty run", CaptureEnvelope{4, "", ReadyEvent{}}, Error("CaptureRun", "Invalid capture run identity.")},
      {"run of 80", CaptureEnvelope{4, id80, ReadyEvent{}}, std::nullopt},
      {"run of 81", CaptureEnvelope{4, id80 + "i", ReadyEvent{}}, Error("CaptureRun", "Invalid capture run identity.")},
      {"run with a tab", CaptureEnvelope{4, "a\tb", ReadyEvent{}}, Error("CaptureRun", "Invalid capture run identity.")},
      {"run with U+0085", CaptureEnvelope{4, "a\xc2\x85", ReadyEvent{}}, Error("CaptureRun", "Invalid capture run identity.")},
      {"status 0", CaptureEnvelope{4, "r", StatusEvent{"0"}}, std::nullopt},
      {"status blank", CaptureEnvelope{4, "r", StatusEvent{""}}, shape},
      {"health 8", CaptureEnvelope{4, "r", HealthEvent{8, "0", "0", std::nullopt}}, std::nullopt},
      {"health 9", CaptureEnvelope{4, "r", HealthEvent{9, "0", "0", std::nullopt}}, Error("CaptureHealth", "Invalid productive connection count.")},
      {"health age 01", CaptureEnvelope{4, "r", HealthEvent{1, "0", "0", "01"}}, shape},
      {"failure empty", CaptureEnvelope{4, "r", FailureEvent{false, ""}}, failure_detail},
      {"failure 513", CaptureEnvelope{4, "r", FailureEvent{false, std::string(513, 'd')}}, failure_detail},
      {"failure 512", CaptureEnvelope{4, "r", FailureEvent{true, std::string(512, 'd')}}, std::nullopt},
      {"reply version 3", CaptureReply{3, "1", AcknowledgedResult{}}, reply_identity},
      {"reply id 81", CaptureReply{4, id80 + "i", AcknowledgedResult{}}, reply_identity},
      {"reply shutdown", CaptureReply{4, "shutdown", AcknowledgedResult{}}, std::nullopt},
      {"signature 0", CaptureReply{4, "1", SignatureResult{0}}, Error("CaptureSignature", "Invalid signature version.")},
      {"signature 1", CaptureReply{4, "1", SignatureResult{1}}, std::nullopt},
      {"256 adapters", CaptureReply{4, "1", AdaptersResult{Adapters(256)}}, std::nullopt},
      {"257 adapters", CaptureReply{4, "1", AdaptersResult{Adapters(257)}}, Error("CaptureAdapters", "Adapter list exceeds its limit.")},
      {"ids differing in case", CaptureReply{4, "1", AdaptersResult{{{"A", "", true, false}, {"a", "", true, false}}}}, std::nullopt},
      {"duplicate ids", CaptureReply{4, "1", AdaptersResult{{{"a", "", true, false}, {"a", "", true, false}}}}, Error("CaptureAdapters", "Duplicate adapter identity.")},
      {"description before uniqueness", CaptureReply{4, "1", AdaptersResult{{{"a", "", true, false}, {"a", "\x01", true, false}}}}, Error("CaptureAdapter", "Invalid adapter description.")},
      {"probe empty detail", CaptureReply{4, "1", ProbeResult{std::nullopt, "0", ""}}, std::nullopt},
      {"probe empty adapter", CaptureReply{4, "1", ProbeResult{"", "0", ""}}, Error("CaptureProbe", "Invalid adapter probe result.")},
      {"probe detail 513", CaptureReply{4, "1", ProbeResult{"a", "0", std::string(513, 'd')}}, Error("CaptureProbe", "Invalid adapter probe result.")},
      {"probe packets 01", CaptureReply{4, "1", ProbeResult{"a", "01", ""}}, shape},
      {"failure reply empty code", CaptureReply{4, "1", FailureResult{"", "d", false}}, failure_reply},
      {"failure reply control detail", CaptureReply{4, "1", FailureResult{"C", "a\nb", false}}, failure_reply},
      {"failure reply ok", CaptureReply{4, "1", FailureResult{"C", "d", true}}, std::nullopt},
  };
  for (const auto& row : cases) {
    auto result = ValidateCaptureWorkerMessage(row.Message);
    if (row.Failure) {
      // Stops the test here if the row was wrongly accepted, since the next line reads an error
      // that would not exist.
      ASSERT_FALSE(result) << row.Name;
      EXPECT_EQ(result.error(), *row.Failure) << row.Name;
    } else {
      // The streamed text is evaluated only when the expectation fails, so error() is not read on
      // a success.
      EXPECT_TRUE(result) << row.Name << ": " << result.error().Message;
    }
  }
}

TEST(CaptureChecksTest, RequestTable) {
  const CommandError identity = Error("CaptureRequest", "Invalid capture request version or identity.");
  const CommandError run = Error("CaptureRun", "Invalid capture run identity.");
  // The adapter id has a longer limit than the run: 256 characters pass and 257 fail, against 80
  // for a run.
  const CommandError adapter = Error("CaptureAdapter", "Adapter identity exceeds the supported storage contract.");
  const std::vector<std::pair<CaptureWorkerRequest, std::optional<CommandError>>> cases = {
      {{4, "1", ListAdaptersCommand{}}, std::nullopt},
      {{4, "shutdown", ShutdownCommand{}}, std::nullopt},
      {{5, "1", ListAdaptersCommand{}}, identity},
      {{4, "", ListAdaptersCommand{}}, identity},
      {{4, "1", StartCommand{"", "eth0", false}}, run},
      {{4, "1", StartCommand{"r", "", false}}, adapter},
      {{4, "1", StartCommand{"r", std::string(257, 'a'), false}}, adapter},
      {{4, "1", StartCommand{"r", "e\x7f", false}}, adapter},
      {{4, "1", StartCommand{"r", std::string(256, 'a'), false}}, std::nullopt},
      {{4, "1", StopCommand{std::string(81, 'r')}}, run},
  };
  for (const auto& [request, failure] : cases) {
    auto result = ValidateCaptureWorkerRequest(request);
    EXPECT_EQ(result.has_value(), !failure.has_value()) << request.RequestId;
    // The expectation above does not end the test on a mismatch, so the error is read only when
    // there is one.
    if (failure && !result) {
      EXPECT_EQ(result.error(), *failure);
    }
  }
}

}  // namespace
}  // namespace Tracking::CaptureMessageReader
