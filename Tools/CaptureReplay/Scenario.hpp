#pragma once
// Scenario: what the stand-in capture worker plays, read from a file of JSON
// lines (one action a line) or made up as the built-in demo. Build-time tool;
// single thread.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Capture/CaptureProtocol.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tools::Scenario {

// The variable naming the scenario file. It belongs to the stand-in alone.
inline constexpr const char* kScenarioVariable = "CAPTURE_REPLAY_SCENARIO";

enum class ActionKind {
  Event,    // an event of the current run (Pickup, Status, Health, Failure, Stopped); waits for a run
  Raw,      // a line written as it stands (with or without its line feed)
  Replies,  // how later requests are answered (Mode)
  Exit,     // the process ends with Code
  Hang,     // the process stops reading and answering, and ignores end of input
  Answer,   // every request of Operation is answered with Result (from the start, wherever it stands)
  IgnoreInput,  // standard input is never read (from the start, wherever it stands)
};

// How requests are answered from now on.
enum class ReplyMode {
  Normal,    // each request at once
  Ignore,    // never
  Reverse,   // held until two are pending, then both, the later one first
  Mismatch,  // each with an outcome its operation does not accept
  Fail,      // each with a Failure outcome
};

struct Action {
  ActionKind Kind = ActionKind::Event;
  std::chrono::milliseconds Delay{0};  // after the previous action
  uint64_t AfterRequests = 0;          // waits until this many requests have been read
  Tracking::CaptureProtocol::CaptureEvent Event;  // a Pickup's Sequence is filled in when played
  uint64_t Repeat = 1;                            // Event only
  std::string Line;                               // Raw only
  bool LineFeed = true;                           // Raw only
  ReplyMode Mode = ReplyMode::Normal;             // Replies only
  int Code = 0;                                   // Exit only
  std::string Operation;                          // Answer only: "ListAdapters", "ReadSignature", ...
  Tracking::CaptureProtocol::CaptureResult Result;  // Answer only
};

// One action from one scenario line, for example
//   {"Action":"Pickup","Entries":[{"ItemId":101,"Quantity":"2"}],"DelayMilliseconds":500}
//   {"Action":"Pickup","Entries":[{"ItemId":7,"Quantity":"1"}],"Repeat":100000}
//   {"Action":"Status","Packets":"40"}
//   {"Action":"Health","ProductiveConnections":1}
//   {"Action":"Failure","Permanent":false,"Detail":"Adapter lost."}
//   {"Action":"Stopped"}
//   {"Action":"Raw","Line":"not json","LineFeed":false}
//   {"Action":"Replies","Mode":"Reverse"}
//   {"Action":"Raw","Line":"garbage","AfterRequests":2}
//   {"Action":"Exit","Code":3}
//   {"Action":"Hang"}
//   {"Action":"Answer","Operation":"ListAdapters","Result":{"Outcome":"Adapters","Adapters":[]}}
//   {"Action":"IgnoreInput"}
[[nodiscard]] Logic::Expected<Action> ParseAction(std::string_view line);

// Every non-empty line of the file, in order.
[[nodiscard]] Logic::Expected<std::vector<Action>> LoadScenario(const std::string& path);

// The built-in demo: trash from one of the built-in grinding spots every one
// to two seconds, now and then a rare item, and status and health lines.
// `seed` picks the spot and the rhythm.
std::vector<Action> BuildDemo(uint64_t seed, size_t pickups);

}  // namespace Tools::Scenario
