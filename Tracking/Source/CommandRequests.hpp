#pragma once
// CommandRequests: the tracker request set the pages and the host send to the
// tracking worker (`CommandRequest`, tag "Action", 19 variants in their
// declared order) and its reader from parsed JSON. Decimal texts are carried
// unchecked; the tracking engine checks them. Plain values; any thread.

#include "Tracking/Source/Config.hpp"
#include "Tracking/Source/Json.hpp"
#include "Tracking/Source/JsonRecords.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Tracking::CommandRequests {

struct LoadHistory {
  std::string Id;
  bool ReplaceCurrent = false;
};
struct DeleteHistory {
  std::string Id;
};
struct SelectSpot {
  std::string SpotId;
};
struct SetAutoSpotDetection {
  bool Enabled = false;
};
struct SetSelectedBuffs {
  std::vector<std::string> BuffIds;
};
struct Pickup {
  std::string Epoch;
  std::string Sequence;
  uint32_t ItemId = 0;
  std::string Quantity;
};
struct Read {};
struct Start {};
struct Pause {};
struct Reset {};
struct Save {};
struct SetLootQuantity {
  uint32_t ItemId = 0;
  std::optional<std::string> Quantity;
};
struct EditLoot {
  uint32_t ItemId = 0;
  std::optional<std::string> Quantity;
  std::optional<std::string> UnitPrice;
};
struct SetMonsterCount {
  std::optional<std::string> Count;
};
struct Configure {
  Config::TrackingConfig Config;
};
struct DevelopmentLoot {
  uint32_t ItemId = 0;
  std::string Quantity;
};
struct SetHudPosition {
  int32_t X = 0;
  int32_t Y = 0;
  std::optional<std::string> Monitor;
};
struct RetryStorage {};
struct Close {};

using CommandRequest =
    std::variant<LoadHistory, DeleteHistory, SelectSpot, SetAutoSpotDetection, SetSelectedBuffs, Pickup, Read, Start,
                 Pause, Reset, Save, SetLootQuantity, EditLoot, SetMonsterCount, Configure, DevelopmentLoot,
                 SetHudPosition, RetryStorage, Close>;

// The "Action" name of a request.
std::string_view ActionName(const CommandRequest& request);

// Reads a request object: the tag first, then the variant's members; unknown
// keys before missing ones. The Configure payload is read by `read_config`
// (the command bridge's TrackingConfig reader); without one, Configure is
// refused with "Configure needs a settings reader.".
using ConfigReader = JsonRecords::Decoded<Config::TrackingConfig> (*)(const Json::Value& value);
JsonRecords::Decoded<CommandRequest> ReadCommandRequest(const Json::Value& value, ConfigReader read_config = nullptr);

}  // namespace Tracking::CommandRequests
