#pragma once
// CatalogueForm: a reference catalogue in a compact binary form. The build
// reads the built-in bundle with ReferenceBundle's own reader and writes what
// it made in this form (Tools/GenerateBuiltInCatalogue), and the program
// carries it; loading the built-in bundle then costs one plain read instead
// of a gunzip, seven JSON parses and an icon-key digest per item. The form
// names the bundle it was made from by size and SHA-256 and stands for
// exactly those bytes; every other bundle is parsed and checked as ever.
// Pure functions over read-only data; any thread.
//
//   auto catalogue = ReadBundleCatalogue(bytes);  // == ParseReferenceBundle(bytes)
//
// Errors, code "ReferenceData": "Invalid built-in catalogue." (not a whole,
// well-formed form: wrong header, digest, bounds, order or trailing bytes),
// "Built-in catalogue of another bundle.", "Catalogue holds regional data."
// (a catalogue the form cannot stand for: market rows, market metadata,
// consumable quotes or loot previews, which no bundle gives).

#include "Logic/Source/Expected.hpp"
#include "Tracking/Source/Catalogue/Catalogue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Tracking::CatalogueForm {

// The name of the form in the built-in files.
inline constexpr std::string_view kFormFileName = "reference.catalogue";

// The form of `catalogue`, which ParseReferenceBundle made of `bundle`.
Logic::Expected<std::string> WriteCatalogueForm(const Catalogue::ReferenceCatalogue& catalogue,
                                                std::string_view bundle);

// The catalogue the form holds, when it was made of exactly `bundle`.
Logic::Expected<Catalogue::ReferenceCatalogue> ReadCatalogueForm(std::string_view form, std::string_view bundle);

// The form built into the program, if it has one.
std::optional<std::string_view> BuiltInCatalogueForm();

// ParseReferenceBundle(bundle), read from the built-in form when it was made
// of these very bytes; a form that is refused leaves the bundle to the parse.
Logic::Expected<Catalogue::ReferenceCatalogue> ReadBundleCatalogue(std::string_view bundle);

// ParseReferenceBundle's verdict on the bundle, without its catalogue: the
// bytes the built-in form was made of pass at once (the build's run of the
// same reader took them), any others are parsed.
Logic::Expected<void> CheckReferenceBundle(std::string_view bundle);

}  // namespace Tracking::CatalogueForm
