#pragma once
// Requests: `CommandRequest`, the tracker request set the pages send through
// tracking_command and the host builds itself (Close, SetHudPosition, Read),
// with its reader. One struct per variant, in declaration order; the
// variant's index (0 to 18) is the request kind the window allow-lists use.
// Plain values and pure functions; any thread.
//
//   auto value = Json::ParseLenientJson(R"({"Action":"EditLoot","ItemId":7})");
//   auto request = ReadCommandRequest(*value);  // EditLoot{7, none, none}
//   if (KindOf(*request) == RequestKind::Start) ...
//
// The reader checks the JSON shape only; decimal texts, counts and
// identities are the tracking engine's to check.

#include "Tracking/Source/Pages/Config.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Tracking::Requests {

struct LoadHistory {
  std::string Id;
  bool ReplaceCurrent = false;  // The user confirmed replacing the current session.
  friend bool operator==(const LoadHistory&, const LoadHistory&) = default;
};
struct DeleteHistory {
  std::string Id;
  friend bool operator==(const DeleteHistory&, const DeleteHistory&) = default;
};
struct SelectSpot {
  std::string SpotId;
  friend bool operator==(const SelectSpot&, const SelectSpot&) = default;
};
struct SetAutoSpotDetection {
  bool Enabled = false;
  friend bool operator==(const SetAutoSpotDetection&, const SetAutoSpotDetection&) = default;
};
struct SetSelectedBuffs {
  std::vector<std::string> BuffIds;
  friend bool operator==(const SetSelectedBuffs&, const SetSelectedBuffs&) = default;
};
// A synthetic pickup; the tracking engine refuses it.
struct Pickup {
  std::string Epoch;
  std::string Sequence;
  uint32_t ItemId = 0;
  std::string Quantity;
  friend bool operator==(const Pickup&, const Pickup&) = default;
};
struct Read {
  friend bool operator==(const Read&, const Read&) = default;
};
struct Start {
  friend bool operator==(const Start&, const Start&) = default;
};
struct Pause {
  friend bool operator==(const Pause&, const Pause&) = default;
};
struct Reset {
  friend bool operator==(const Reset&, const Reset&) = default;
};
struct Save {
  friend bool operator==(const Save&, const Save&) = default;
};
struct SetLootQuantity {
  uint32_t ItemId = 0;
  std::optional<std::string> Quantity;
  friend bool operator==(const SetLootQuantity&, const SetLootQuantity&) = default;
};
struct EditLoot {
  uint32_t ItemId = 0;
  std::optional<std::string> Quantity;
  std::optional<std::string> UnitPrice;
  friend bool operator==(const EditLoot&, const EditLoot&) = default;
};
struct SetMonsterCount {
  std::optional<std::string> Count;
  friend bool operator==(const SetMonsterCount&, const SetMonsterCount&) = default;
};
struct Configure {
  Tracking::Config::TrackingConfig Config;
  friend bool operator==(const Configure&, const Configure&) = default;
};
// Development loot; the tracking engine refuses it.
struct DevelopmentLoot {
  uint32_t ItemId = 0;
  std::string Quantity;
  friend bool operator==(const DevelopmentLoot&, const DevelopmentLoot&) = default;
};
// The HUD's custom position in logical pixels relative to the named monitor.
struct SetHudPosition {
  int32_t X = 0;
  int32_t Y = 0;
  std::optional<std::string> Monitor;
  friend bool operator==(const SetHudPosition&, const SetHudPosition&) = default;
};
struct RetryStorage {
  friend bool operator==(const RetryStorage&, const RetryStorage&) = default;
};
// The final save before the program exits.
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};

using CommandRequest =
    std::variant<LoadHistory, DeleteHistory, SelectSpot, SetAutoSpotDetection, SetSelectedBuffs, Pickup, Read,
                 Start, Pause, Reset, Save, SetLootQuantity, EditLoot, SetMonsterCount, Configure,
                 DevelopmentLoot, SetHudPosition, RetryStorage, Close>;

// The variant index of each request, in declaration order.
enum class RequestKind : uint8_t {
  LoadHistory = 0,
  DeleteHistory,
  SelectSpot,
  SetAutoSpotDetection,
  SetSelectedBuffs,
  Pickup,
  Read,
  Start,
  Pause,
  Reset,
  Save,
  SetLootQuantity,
  EditLoot,
  SetMonsterCount,
  Configure,
  DevelopmentLoot,
  SetHudPosition,
  RetryStorage,
  Close,
};
inline constexpr size_t kRequestKinds = 19;
static_assert(std::variant_size_v<CommandRequest> == kRequestKinds);

// The "Action" names in declaration order.
inline constexpr std::array<std::string_view, kRequestKinds> kActionNames = {
    "LoadHistory", "DeleteHistory", "SelectSpot", "SetAutoSpotDetection", "SetSelectedBuffs",
    "Pickup",      "Read",          "Start",      "Pause",                "Reset",
    "Save",        "SetLootQuantity", "EditLoot", "SetMonsterCount",      "Configure",
    "DevelopmentLoot", "SetHudPosition", "RetryStorage", "Close"};

inline RequestKind KindOf(const CommandRequest& request) { return static_cast<RequestKind>(request.index()); }
// The mask bit of a kind: bit i stands for index i.
inline constexpr uint32_t KindBit(RequestKind kind) { return uint32_t{1} << static_cast<uint8_t>(kind); }

// A set of request kinds, named by their kinds: which requests a window may
// send, which ones move capture.
class RequestKindSet {
 public:
  constexpr RequestKindSet(std::initializer_list<RequestKind> kinds) {
    for (const RequestKind kind : kinds) bits_ |= KindBit(kind);
  }
  constexpr bool Contains(RequestKind kind) const { return (bits_ & KindBit(kind)) != 0; }

 private:
  uint32_t bits_ = 0;
};
std::string_view ActionName(RequestKind kind);

// Reads the "request" argument of tracking_command (a parsed value in which
// each object key appears once). Two passes: the tag first ("Action": a
// known name, else "invalid type: {found}, expected variant identifier" or
// "unknown variant `x`, expected one of `LoadHistory`, ..., `Close`", or
// "missing field `Action`"), then the variant's members in key order
// (unknown keys, types, then the first missing required member).
[[nodiscard]] JsonRecords::Decoded<CommandRequest> ReadCommandRequest(const Json::Value& value);

}  // namespace Tracking::Requests
