#pragma once
// ReferenceBundle: reads "reference.qxdata" (a gzip stream of
// {"version": 1, "files": {path: JSON text}}) and turns its six documents
// into a Catalogue::ReferenceCatalogue: catalogue/items.json,
// catalogue/gathering-items.json, runtime/item-tooltips.json,
// runtime/grind-spots.json, runtime/gathering-spots.json, runtime/buffs.json.
// Other documents are carried, never read. Stateless; any thread.
//
// Errors, code "ReferenceData": "Could not read reference bundle.",
// "Reference bundle exceeds limit.", "Invalid compressed reference bundle.",
// "Expanded reference bundle exceeds limit.", "Invalid reference JSON.",
// "Unsupported reference version.", "Missing reference entries.", "Missing
// runtime reference entry.", "Invalid runtime reference entry.", "Invalid
// spot list.", "Too many spots.", "Invalid spot identity.", "Invalid buff
// list.", "Too many buffs.", "Invalid buff identity.", "Invalid buff
// denominator.". Any of them discards the whole bundle.

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Json/Json.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Tracking::ReferenceBundle {

// Both the file and its expanded text; exactly this many bytes pass.
inline constexpr std::uint64_t kMaxBundleBytes = 16'777'216;

Logic::Expected<Catalogue::ReferenceCatalogue> ReadReferenceBundleFile(const std::filesystem::path& path);
Logic::Expected<Catalogue::ReferenceCatalogue> ParseReferenceBundle(std::string_view bytes);

// The document stored under `path` in the "files" object, parsed.
Logic::Expected<Json::Value> ReadBundleEntry(const Json::Object& files, std::string_view path);

// Enters an item when its id, name and icon path are usable; later calls win.
void AddCatalogueItem(Catalogue::ReferenceCatalogue& catalogue, std::uint32_t id, std::string_view name,
                      std::string_view icon_path);

// The key of a spot's or buff's icon path under the looser reference rule.
std::optional<std::string> ReferenceIconKey(std::string_view icon_path);

}  // namespace Tracking::ReferenceBundle
