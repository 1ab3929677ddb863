// Scenario: the action lines and the built-in demo.

#include "Tools/CaptureReplay/Scenario.hpp"

#include "Tools/Source/WorldModel.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <algorithm>
#include <fstream>
#include <random>

namespace Tools::Scenario {
namespace {

using namespace Tracking::CaptureProtocol;
using Tracking::Json::Value;

// Turns scenario text into the list of actions the worker plays, or makes up such a list for the
// demo. LoadScenario hands each line that is not blank to ParseAction, which picks the action kind
// by name and reads its members through the TextOr, NumberOr and FlagOr helpers. These fall back
// to a default on a missing member, while a structural fault becomes an error built here.
// BuildDemo bypasses the text and fills in actions directly from the world model.
Logic::Unexpected<Logic::CommandError> Bad(std::string_view what) {
  return Logic::Fail("Scenario", std::string("Bad scenario line: ") + std::string(what));
}

// A member of the wrong type counts as missing: "Packets":40 without quotes gives the fallback
// "0", not "40".
std::string TextOr(const Value& line, std::string_view key, std::string fallback) {
  const Value* value = line.Find(key);
  return value && value->AsString() ? *value->AsString() : fallback;
}

uint64_t NumberOr(const Value& line, std::string_view key, uint64_t fallback) {
  const Value* value = line.Find(key);
  return value && value->AsUnsigned() ? *value->AsUnsigned() : fallback;
}

bool FlagOr(const Value& line, std::string_view key, bool fallback) {
  const Value* value = line.Find(key);
  return value && value->AsBool() ? *value->AsBool() : fallback;
}

// Only the Entries array is required. An entry without ItemId gets 0, one without Quantity gets
// "1", and any Boundary other than "UngroupedEntry" reads as VerifiedInstance.
Logic::Expected<PickupEvent> ParsePickup(const Value& line) {
  const Value* entries = line.Find("Entries");
  if (!entries || !entries->AsArray() || entries->AsArray()->empty()) return Bad("a Pickup needs Entries");
  PickupEvent pickup;
  pickup.Boundary = TextOr(line, "Boundary", "VerifiedInstance") == "UngroupedEntry"
                        ? PickupBoundary::UngroupedEntry
                        : PickupBoundary::VerifiedInstance;
  for (const Value& entry : *entries->AsArray())
    pickup.Entries.push_back({static_cast<uint32_t>(NumberOr(entry, "ItemId", 0)),
                              TextOr(entry, "Quantity", "1")});
  return pickup;
}

// A "Result" member read as the worker would write it in a reply.
Logic::Expected<CaptureResult> ParseResult(const Value& line) {
  const Value* result = line.Find("Result");
  if (!result || !result->AsObject()) return Bad("an Answer needs a Result object");
  // Wraps the Result in a complete reply so that the protocol's own decoder checks and converts
  // it. The version and request id serve only this decoding and are dropped afterwards.
  const std::string reply =
      R"({"Message":"Reply","Reply":{"Version":4,"RequestId":"1","Result":)" + Tracking::Json::WriteText(*result) + "}}";
  auto decoded = DecodeCaptureWorkerMessage(reply);
  if (!decoded || !std::holds_alternative<CaptureReply>(*decoded)) return Bad("the Result is no capture result");
  return std::get<CaptureReply>(std::move(*decoded)).Result;
}

}  // namespace

Logic::Expected<Action> ParseAction(std::string_view text) {
  auto parsed = Tracking::Json::ParseStrictJson(text);
  if (!parsed || !parsed->AsObject()) return Bad("not a JSON object");
  const Value& line = *parsed;
  Action action;
  action.Delay = std::chrono::milliseconds(NumberOr(line, "DelayMilliseconds", 0));
  action.AfterRequests = NumberOr(line, "AfterRequests", 0);
  const std::string kind = TextOr(line, "Action", "");
  if (kind == "Pickup") {
    // Pickup, Status, Health, Failure and Stopped leave Kind at its default, Event, and so wait
    // for a run when played.
    action.Event = TRY(ParsePickup(line));
    action.Repeat = NumberOr(line, "Repeat", 1);
  } else if (kind == "Status") {
    action.Event = StatusEvent{TextOr(line, "Packets", "0")};
  } else if (kind == "Health") {
    action.Event = HealthEvent{static_cast<uint16_t>(NumberOr(line, "ProductiveConnections", 1)),
                               TextOr(line, "ProductiveClosed", "0"), TextOr(line, "ProductiveReplaced", "0"),
                               std::nullopt};
  } else if (kind == "Failure") {
    action.Event = FailureEvent{FlagOr(line, "Permanent", false), TextOr(line, "Detail", "Capture failed.")};
  } else if (kind == "Stopped") {
    action.Event = StoppedEvent{};
  } else if (kind == "Raw") {
    action.Kind = ActionKind::Raw;
    action.Line = TextOr(line, "Line", "");
    action.LineFeed = FlagOr(line, "LineFeed", true);
  } else if (kind == "Replies") {
    action.Kind = ActionKind::Replies;
    // A missing Mode means Normal, but an unknown word is refused, so a misspelt mode does not
    // pass unnoticed.
    const std::string mode = TextOr(line, "Mode", "Normal");
    if (mode == "Normal") action.Mode = ReplyMode::Normal;
    else if (mode == "Ignore") action.Mode = ReplyMode::Ignore;
    else if (mode == "Reverse") action.Mode = ReplyMode::Reverse;
    else if (mode == "Mismatch") action.Mode = ReplyMode::Mismatch;
    else if (mode == "Fail") action.Mode = ReplyMode::Fail;
    else return Bad("unknown reply mode");
  } else if (kind == "Exit") {
    action.Kind = ActionKind::Exit;
    action.Code = static_cast<int>(NumberOr(line, "Code", 0));
  } else if (kind == "Hang") {
    action.Kind = ActionKind::Hang;
  } else if (kind == "IgnoreInput") {
    action.Kind = ActionKind::IgnoreInput;
  } else if (kind == "Answer") {
    action.Kind = ActionKind::Answer;
    action.Operation = TextOr(line, "Operation", "");
    action.Result = TRY(ParseResult(line));
  } else {
    return Bad("unknown Action");
  }
  return action;
}

// The first bad line fails the whole load. A file without actions gives an empty list, with which
// the worker just answers requests.
Logic::Expected<std::vector<Action>> LoadScenario(const std::string& path) {
  std::ifstream file(path);
  if (!file) return Logic::Fail("Scenario", "The scenario file cannot be read: " + path);
  std::vector<Action> actions;
  std::string line;
  while (std::getline(file, line)) {
    // Counting the carriage return as blank also skips empty lines that end in CR LF.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    actions.push_back(TRY(ParseAction(line)));
  }
  return actions;
}

// All choices come from one generator, so the same seed, world and pickup count give the same
// list. The world must have at least one grinding spot, as the draw takes a remainder by their
// number.
std::vector<Action> BuildDemo(uint64_t seed, size_t pickups) {
  const WorldModel::World world = WorldModel::BuildWorld();
  std::mt19937_64 random(seed);
  const WorldModel::Spot& spot = world.GrindingSpots[random() % world.GrindingSpots.size()];
  std::vector<uint32_t> trash, rare;
  for (uint32_t id : spot.ItemIds) {
    // The binary search relies on the items being sorted by Id; ids not found are left out.
    auto item = std::lower_bound(world.Items.begin(), world.Items.end(), id,
                                 [](const WorldModel::Item& a, uint32_t b) { return a.Id < b; });
    if (item == world.Items.end() || item->Id != id) continue;
    if (item->Kind == WorldModel::ItemKind::Trash) trash.push_back(id);
    else if (item->Rare) rare.push_back(id);
  }
  // A spot without trash uses all its items instead, which keeps the remainder below from dividing
  // by zero as long as the spot lists any.
  if (trash.empty()) trash = spot.ItemIds;
  std::vector<Action> actions;
  actions.push_back(Action{.Event = HealthEvent{1, "0", "0", std::nullopt}});
  for (size_t i = 0; i < pickups; ++i) {
    PickupEvent pickup;
    pickup.Entries.push_back({trash[random() % trash.size()], std::to_string(1 + random() % 5)});
    // About one pickup in twelve carries a rare item as a second entry.
    if (!rare.empty() && random() % 12 == 0) pickup.Entries.push_back({rare[random() % rare.size()], "1"});
    actions.push_back(Action{.Delay = std::chrono::milliseconds(1000 + random() % 1000), .Event = pickup});
    // A status follows every fifth pickup, counting 40 packets for each: "200" after the fifth (i
    // = 4), "400" after the tenth.
    if (i % 5 == 4) actions.push_back(Action{.Event = StatusEvent{std::to_string(40 * (i + 1))}});
  }
  return actions;
}

}  // namespace Tools::Scenario
