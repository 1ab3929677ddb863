#pragma once
// The HTTPS origins of the services the program talks to, fixed at build time
// (CMake cache variables DRAVEL_*_URL). Each is written without a trailing
// slash. Constants; any thread.

#include <string_view>

namespace Tracking::HostSettings {

// The resource host: "/Dravel/Manifest.json" and the files it lists.
std::string_view ResourceHostBase();
// The grind-tracker service: regional market prices and consumable prices.
std::string_view GrindTrackerBase();
// The market-data service: item prices by id.
std::string_view MarketDataBase();
// The item database: item pages ("/us/item/<id>/") and "/items/" images.
std::string_view ItemDatabaseBase();
// The icon host: "/img/<icon path>" images. This build serves them from the
// item database's host.
std::string_view IconHostBase();

}  // namespace Tracking::HostSettings
