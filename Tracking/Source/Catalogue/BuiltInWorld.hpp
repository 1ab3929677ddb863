#pragma once
// The sample world built into the executable (generated at build time by
// Tools/GenerateBuiltInWorld and embedded by Tools/EmbedFiles): the runtime
// resources "reference.qxdata" and "signature.sigx" and, per region,
// "market-data/<REGION>.qxdata" and "buff-market/<REGION>.qxdata". Read-only
// data; any thread.

#include "Platform/Source/EmbeddedFiles.hpp"

#include <span>

namespace Tracking::BuiltInWorld {

// Defined by the generated DravelBuiltInWorld library.
std::span<const Platform::EmbeddedFiles::EmbeddedFile> BuiltInWorldFiles();

// Defined by the generated DravelBuiltInIcons library: "icons.pack", the
// built-in icons as repeated "<icon key>\n<byte count>\n<bytes>".
std::span<const Platform::EmbeddedFiles::EmbeddedFile> BuiltInIconFiles();

// Defined by the generated DravelBuiltInCatalogue library:
// "reference.catalogue", the built-in bundle's catalogue in CatalogueForm's
// compact form.
std::span<const Platform::EmbeddedFiles::EmbeddedFile> BuiltInCatalogueFiles();

}  // namespace Tracking::BuiltInWorld
