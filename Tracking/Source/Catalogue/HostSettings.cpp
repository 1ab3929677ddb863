// HostSettings: the build's host constants (compile definitions of this file).

#include "Tracking/Source/Catalogue/HostSettings.hpp"

#ifndef DRAVEL_RESOURCE_HOST_URL
#error "The build defines the DRAVEL_*_URL host settings for this file."
#endif

namespace Tracking::HostSettings {

std::string_view ResourceHostBase() { return DRAVEL_RESOURCE_HOST_URL; }
std::string_view GrindTrackerBase() { return DRAVEL_GRIND_TRACKER_URL; }
std::string_view MarketDataBase() { return DRAVEL_MARKET_DATA_URL; }
std::string_view ItemDatabaseBase() { return DRAVEL_ITEM_DATABASE_URL; }
std::string_view IconHostBase() { return DRAVEL_ITEM_DATABASE_URL; }

}  // namespace Tracking::HostSettings
