#pragma once
// ConfigRecords: the JSON form of the settings the pages exchange,
// `TrackingConfig` with its `WindowPreferences`: the writer (every key in
// record order, absent values as null) and the reader of a Configure request
// (object or array form, the window defaults, shape and type checks only;
// value rules are the preferences store's). Pure functions; any thread.
//
//   auto config = ReadTrackingConfig(*request.Find("Config"));
//   if (!config) return config.error().Message;  // "missing field `ClassName`"
//   WriteTrackingConfig(writer, *config);        // {"Window":{...},"ProfileName":...}

#include "Tracking/Source/Pages/Config.hpp"
#include "Tracking/Source/Json/Json.hpp"
#include "Tracking/Source/Json/JsonRecords.hpp"

namespace Tracking::ConfigRecords {

void WriteWindowPreferences(Json::Writer& writer, const Config::WindowPreferences& window);
void WriteTrackingConfig(Json::Writer& writer, const Config::TrackingConfig& config);

// A `WindowPreferences` object or 14-element array. CompanionEnabled,
// CompanionScale, UiFont, HudX, HudY and HudMonitor may be left out (false,
// 100, "", null, null, null); every other field is required.
[[nodiscard]] JsonRecords::Decoded<Config::WindowPreferences> ReadWindowPreferences(const Json::Value& value);

// A `TrackingConfig` object or 11-element array. Window may be left out (the
// default window preferences); ProfileLevel may be left out of an object
// (null) but not off the end of an array; the others are required.
[[nodiscard]] JsonRecords::Decoded<Config::TrackingConfig> ReadTrackingConfig(const Json::Value& value);

}  // namespace Tracking::ConfigRecords
