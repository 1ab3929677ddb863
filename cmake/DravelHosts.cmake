# The hosts of the services the program talks to. Build-time settings; the
# defaults lie under the reserved .invalid domain. The built-in world is
# generated with the same values (snapshot sources, icon addresses), so
# changing one regenerates it.
set(DRAVEL_RESOURCE_HOST_URL "https://resources.dravel.invalid" CACHE STRING
    "HTTPS origin of the resource host (manifest, runtime resources, icon mirror)")
set(DRAVEL_GRIND_TRACKER_URL "https://grind-tracker.dravel.invalid" CACHE STRING
    "HTTPS origin of the grind-tracker price service")
set(DRAVEL_MARKET_DATA_URL "https://market-data.dravel.invalid" CACHE STRING
    "HTTPS origin of the market-data item service")
set(DRAVEL_ITEM_DATABASE_URL "https://item-database.dravel.invalid" CACHE STRING
    "HTTPS origin of the item database and its icon images")
