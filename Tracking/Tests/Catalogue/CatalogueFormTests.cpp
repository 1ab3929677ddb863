// CatalogueFormTests: the compact catalogue form stands for exactly the
// catalogue the bundle reader makes, and refuses anything else.

#include "Tracking/Source/Catalogue/CatalogueForm.hpp"

#include "Platform/Source/Gzip.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace Tracking::CatalogueForm {
namespace {

using Catalogue::ReferenceCatalogue;
using PriceFixtures::ParseJson;

// Where the body starts and where its digest sits in the header.
constexpr std::size_t kBodyDigestAt = 16 + 4 + 8 + 32;
// The digest starts at 16 + 4 + 8 + 32 = 60 and is 32 bytes long, so the body starts at 92. Both
// constants must follow the writer's header layout, or the resealing below would patch the wrong
// bytes.
constexpr std::size_t kBodyAt = kBodyDigestAt + 32;

std::string_view BuiltInBundle() {
  return *RuntimeResources::OpenBundledRuntimeResource(RuntimeResources::kReferenceFileName);
}

// Field for field, so a difference names the field it is in.
void ExpectSameCatalogue(const ReferenceCatalogue& read, const ReferenceCatalogue& parsed) {
  // Each check is an EXPECT, so one run shows all the fields that differ. Those compared inside
  // EXPECT_TRUE name the field on failure but do not print its values.
  EXPECT_EQ(read.Status, parsed.Status);
  EXPECT_EQ(read.Items, parsed.Items);
  EXPECT_EQ(read.Tooltips, parsed.Tooltips);
  EXPECT_EQ(read.Spots, parsed.Spots);
  EXPECT_EQ(read.Buffs, parsed.Buffs);
  EXPECT_TRUE(read.BuffEntries == parsed.BuffEntries);
  EXPECT_EQ(read.IconPaths, parsed.IconPaths);
  EXPECT_TRUE(read.MarketRows == parsed.MarketRows);
  EXPECT_TRUE(read.MarketMetadata == parsed.MarketMetadata);
  EXPECT_EQ(read.BuffQuotes, parsed.BuffQuotes);
}

// A catalogue with every field and every kind of JSON value the form carries.
ReferenceCatalogue EveryField() {
  // Leaves market rows, metadata, quotes and loot previews empty, since the writer refuses a
  // catalogue that holds them. A field added to the catalogue belongs here too, and in the
  // comparison above.
  ReferenceCatalogue catalogue;
  catalogue.Status = "Reference data loaded; regional refresh is available.";
  // The highest 32-bit key and an empty icon sit at the edge of what an item record can hold.
  catalogue.Items = {{7, {"Seven", std::string(64, 'a') + ".png"}}, {UINT32_MAX, {"Last", ""}}};
  catalogue.Tooltips = {{7, {17, 1}}, {9, {255, UINT64_MAX}}};
  catalogue.Spots.push_back({.Id = "spot", .Name = "Spot", .Activity = "grinding", .Category = "Field",
                             .MonsterDamageType = "human", .IconKey = "k.png", .ItemKeys = {"7:0", "9:0"}});
  // The explicit length of 9 keeps the zero byte inside the name; from the literal alone the
  // string would end after "with". The spot also leaves its optional fields unset.
  catalogue.Spots.push_back({.Id = "bare", .Name = std::string("with\0zero", 9), .Activity = "gathering"});
  catalogue.Buffs.push_back({.Id = "b", .Name = "Buff", .Category = "Food", .Group = "g", .IconKey = "i.webp",
                             .DurationMilliseconds = "60000", .CostPerUse = "10", .ChargeDenominator = 4,
                             .CostSource = "market", .CostRegion = "NA", .RetrievedAt = "", .Rate = "0.5",
                             .Amount = "-3"});
  catalogue.Buffs.push_back({.Id = "c", .Name = "Other"});
  // The array runs through the value kinds and their limits: the largest unsigned and the smallest
  // signed 64-bit number, a fraction, and a negative zero at index 8, which a later test looks up
  // by that index.
  catalogue.BuffEntries = {
      {"b", ParseJson(R"({"a":[null,true,false,0,18446744073709551615,-9223372036854775808,-1,0.5,-0.0,1e300],)"
                      R"("b":{},"c":[],"d":"\u00e9\u0000"})")},
      {"c", Json::Value(-2.5)}};
  catalogue.IconPaths = {"new_icon/a.png", "other/b.webp"};
  return catalogue;
}

std::string FormOf(const ReferenceCatalogue& catalogue, std::string_view bundle) {
  // On failure the test is marked failed and an empty string goes back, so callers need no check
  // of their own.
  auto form = WriteCatalogueForm(catalogue, bundle);
  EXPECT_TRUE(form) << form.error().Message;
  return form ? *form : std::string();
}

// The form with its body replaced and the body's digest made right again,
// so that only the body's structure can refuse it.
std::string Resealed(const std::string& form, std::string_view body) {
  // Keeps the header as it was, including what ties the form to its bundle. The form must have its
  // full 92 header bytes, because the copy below writes to bytes 60 to 91.
  std::string sealed = form.substr(0, kBodyAt) + std::string(body);
  const auto digest = Platform::Sha256::Sha256Digest(body);
  std::memcpy(sealed.data() + kBodyDigestAt, digest.data(), digest.size());
  return sealed;
}

// Turns a result into one text, with "accepted" for success, so a single comparison covers both
// the outcome and the reason for a refusal.
std::string Message(const Logic::Expected<ReferenceCatalogue>& result) {
  return result ? std::string("accepted") : result.error().Message;
}

TEST(CatalogueFormTest, BuiltInFormHoldsExactlyWhatTheBundleReaderMakes) {
  const auto form = BuiltInCatalogueForm();
  ASSERT_TRUE(form);
  const auto parsed = ReferenceBundle::ParseReferenceBundle(BuiltInBundle());
  ASSERT_TRUE(parsed) << parsed.error().Message;
  // Guards against two empty catalogues comparing as equal.
  ASSERT_GT(parsed->Items.size(), 100u);
  const auto read = ReadCatalogueForm(*form, BuiltInBundle());
  ASSERT_TRUE(read) << read.error().Message;
  ExpectSameCatalogue(*read, *parsed);
  // The loader's own path takes the form for these bytes, also when they
  // come from a copy of their own.
  const std::string copy(BuiltInBundle());
  // Goes through the loader, which is given only the bundle and has to find the matching form
  // itself.
  const auto loaded = ReadBundleCatalogue(copy);
  ASSERT_TRUE(loaded);
  ExpectSameCatalogue(*loaded, *parsed);
  // The form the build made is the one the writer makes now.
  EXPECT_EQ(FormOf(*parsed, BuiltInBundle()), *form);
}

TEST(CatalogueFormTest, EveryFieldAndValueKindSurvivesTheForm) {
  const ReferenceCatalogue catalogue = EveryField();
  // The second argument must be the same bundle the form was written for, though its content need
  // not be a real bundle here.
  const auto read = ReadCatalogueForm(FormOf(catalogue, "bundle"), "bundle");
  ASSERT_TRUE(read) << read.error().Message;
  ExpectSameCatalogue(*read, catalogue);
  const Json::Value& values = *read->BuffEntries.at("b").Find("a");
  // Negative zero compares equal to zero, so the comparison above could not notice a lost sign.
  EXPECT_TRUE(std::signbit(*(*values.AsArray())[8].AsDouble()));  // -0.0 stays negative.
  EXPECT_TRUE(ReadCatalogueForm(FormOf(ReferenceCatalogue{}, ""), "")) << "an empty catalogue";
}

TEST(CatalogueFormTest, AFormServesOnlyTheBundleItWasMadeOf) {
  const std::string form = FormOf(EveryField(), "bundle");
  // The names differ from "bundle" by one changed letter, one letter less, everything missing, and
  // one space more. The error has its own text, apart from the one for a damaged form.
  for (const std::string_view other : {"bundlf", "bundl", "", "bundle "})
    EXPECT_EQ(Message(ReadCatalogueForm(form, other)), "Built-in catalogue of another bundle.") << other;
}

TEST(CatalogueFormTest, OtherBundlesAreParsedAsEver) {
  // The smallest bundle used here: a version and six files, each holding JSON as text inside a
  // JSON string. No form was made for it, so the loader has to parse it.
  const std::string bundle = *Platform::Gzip::GzipCompress(
      R"({"version":1,"files":{"catalogue/items.json":"[]","catalogue/gathering-items.json":"{}",)"
      R"("runtime/item-tooltips.json":"{\"5\":[17,3]}","runtime/grind-spots.json":"[]",)"
      R"("runtime/gathering-spots.json":"[]","runtime/buffs.json":"{\"entries\":[]}"}})",
      Platform::Gzip::GzipLevel::Fastest);
  const auto loaded = ReadBundleCatalogue(bundle);
  ASSERT_TRUE(loaded);
  ExpectSameCatalogue(*loaded, *ReferenceBundle::ParseReferenceBundle(bundle));
  // Shows that the one tooltip was really read, and not just that two empty results agree.
  EXPECT_EQ(loaded->Tooltips.size(), 1u);
  EXPECT_TRUE(CheckReferenceBundle(bundle));
  // One input is no bundle at all, the other is the real one without its first byte, which breaks
  // the gzip signature.
  for (const std::string_view damaged : {std::string_view("damaged"), BuiltInBundle().substr(1)}) {
    const std::string parsed = Message(ReferenceBundle::ParseReferenceBundle(damaged));
    // The caller must see the parser's own error, with no trace of the form having been tried
    // first.
    EXPECT_EQ(Message(ReadBundleCatalogue(damaged)), parsed);
    const auto checked = CheckReferenceBundle(damaged);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().Message, parsed);
  }
  EXPECT_TRUE(CheckReferenceBundle(std::string(BuiltInBundle())));
}

TEST(CatalogueFormTest, AnyChangedOrMissingByteIsRefused) {
  const std::string form = FormOf(EveryField(), "bundle");
  // Tries each length from nothing up to one byte short. The message is left open because it
  // depends on where the cut falls.
  for (std::size_t size = 0; size < form.size(); ++size)
    EXPECT_NE(Message(ReadCatalogueForm(form.substr(0, size), "bundle")), "accepted") << size;
  EXPECT_EQ(Message(ReadCatalogueForm(form + "x", "bundle")), "Invalid built-in catalogue.");
  for (std::size_t at = 0; at < form.size(); ++at) {
    std::string changed = form;
    // XOR with a non-zero value changes the byte whatever it was, so no step of the loop tests an
    // unchanged form.
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_NE(Message(ReadCatalogueForm(changed, "bundle")), "accepted") << at;
  }
}

TEST(CatalogueFormTest, ABodyOfBrokenStructureIsRefusedWhateverItsDigest) {
  const std::string form = FormOf(EveryField(), "bundle");
  const std::string_view body = std::string_view(form).substr(kBodyAt);
  // The control case: resealing the untouched body is accepted, so the refusals that follow come
  // from the changed body and not from the resealing.
  ASSERT_EQ(Message(ReadCatalogueForm(Resealed(form, body), "bundle")), "accepted");
  // Cut short anywhere, with a byte more, or with any byte at its highest.
  for (std::size_t size = 0; size < body.size(); ++size)
    EXPECT_EQ(Message(ReadCatalogueForm(Resealed(form, body.substr(0, size)), "bundle")),
              "Invalid built-in catalogue.")
        << size;
  EXPECT_EQ(Message(ReadCatalogueForm(Resealed(form, std::string(body) + '\0'), "bundle")),
            "Invalid built-in catalogue.");
  for (std::size_t at = 0; at < body.size(); ++at) {
    std::string changed(body);
    // A length or count byte raised this far points past the end of the body, which the reader has
    // to notice before it reads on.
    changed[at] = '\xff';
    const auto read = ReadCatalogueForm(Resealed(form, changed), "bundle");
    // Some changes stay valid, for example in a byte that already was 0xff, so acceptance is
    // allowed here. What counts is that the reader returns, and that a refusal carries the usual
    // error.
    if (!read) {
      EXPECT_EQ(read.error().Message, "Invalid built-in catalogue.") << at;
    }
  }
}

TEST(CatalogueFormTest, RecordsOutOfOrderOrOfImpossibleValuesAreRefused) {
  // Each catalogue writes a record the reader must not take: keys that are
  // not ascending once rewritten, a Signed value the kit never makes, a
  // double that is not finite, nesting past the kit's depth.
  const auto refuses = [](const ReferenceCatalogue& catalogue, auto&& edit) {
    // Writes a valid form first, lets the edit change its body, then reseals it. The digest is
    // right again, so only the reader's checks on the records can refuse it.
    const std::string form = FormOf(catalogue, "bundle");
    std::string body = form.substr(kBodyAt);
    edit(body);
    return Message(ReadCatalogueForm(Resealed(form, body), "bundle"));
  };
  const auto replace = [](std::string& body, std::string_view from, std::string_view to) {
    // Replaces the first match only, so the searched bytes must not occur earlier in the body. If
    // they are missing, the body stays as it was, the form is accepted, and the caller's
    // comparison fails too.
    const std::size_t at = body.find(from);
    ASSERT_NE(at, std::string::npos);
    body.replace(at, from.size(), to);
  };
  ReferenceCatalogue two_paths;
  two_paths.IconPaths = {"other/a.png", "other/b.png"};
  // Both paths become "other/a.png". Keys must ascend strictly, so an equal neighbour is refused.
  EXPECT_EQ(refuses(two_paths, [&](std::string& body) { replace(body, "other/b.png", "other/a.png"); }),
            "Invalid built-in catalogue.");
  ReferenceCatalogue two_entries;
  two_entries.BuffEntries = {{"a", Json::Value(1u)}, {"b", ParseJson(R"({"x":1,"y":2})")}};
  // Renaming y to x gives one JSON object the same key twice.
  EXPECT_EQ(refuses(two_entries, [&](std::string& body) { replace(body, "y", "x"); }), "Invalid built-in catalogue.");
  // Four bytes of length, lowest first, and then the letter. Searching for all five finds the key
  // itself and not some other "b"; the explicit size is needed because of the zero bytes.
  const std::string key_b("\x01\0\0\0b", 5);
  const std::string key_a("\x01\0\0\0a", 5);
  EXPECT_EQ(refuses(two_entries, [&](std::string& body) { replace(body, key_b, key_a); }),
            "Invalid built-in catalogue.");
  ReferenceCatalogue signed_value;
  signed_value.BuffEntries = {{"a", Json::Value(std::int64_t{-1})}};
  // The eight 0xff bytes are -1 as a signed 64-bit number. Zeroing them leaves a signed 0, which
  // the reader refuses.
  EXPECT_EQ(refuses(signed_value, [&](std::string& body) { replace(body, std::string(8, '\xff'), std::string(8, '\0')); }),
            "Invalid built-in catalogue.");
  ReferenceCatalogue double_value;
  double_value.BuffEntries = {{"a", Json::Value(1.0)}};
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(refuses(double_value,
                    [&](std::string& body) {
                      const double one = 1.0;
                      // Swaps the eight bytes of 1.0 for those of infinity, both taken from memory
                      // as they are, so the form must store doubles in that same layout.
                      replace(body, std::string_view(reinterpret_cast<const char*>(&one), 8),
                              std::string_view(reinterpret_cast<const char*>(&infinity), 8));
                    }),
            "Invalid built-in catalogue.");
  // The kit reads 127 levels and no more; so does the form.
  const auto nested = [](std::size_t levels) {
    // Starts from a null and wraps it in one more array per step, so the number of levels equals
    // the number of arrays.
    Json::Value value;
    for (std::size_t i = 0; i < levels; ++i) value = Json::Value(Json::Array{std::move(value)});
    ReferenceCatalogue catalogue;
    catalogue.BuffEntries = {{"deep", std::move(value)}};
    return catalogue;
  };
  EXPECT_EQ(refuses(nested(Json::kMaxDepth), [](std::string&) {}), "accepted");
  // The writer itself does not refuse the extra level, as FormOf would then fail the test; the
  // refusal comes from the reader.
  EXPECT_EQ(refuses(nested(Json::kMaxDepth + 1), [](std::string&) {}), "Invalid built-in catalogue.");
}

TEST(CatalogueFormTest, RegionalDataHasNoForm) {
  // Each edit adds one kind of regional data. Blank values are used throughout, so it is their
  // presence that is refused and not their content.
  const std::vector<std::function<void(ReferenceCatalogue&)>> regional = {
      [](ReferenceCatalogue& c) { c.MarketRows.emplace(1, Json::Value()); },
      [](ReferenceCatalogue& c) { c.MarketMetadata = Json::Value(); },
      [](ReferenceCatalogue& c) { c.BuffQuotes.emplace(1, PriceRecords::BuffQuote{}); },
      [](ReferenceCatalogue& c) { c.Spots.push_back({.LootPreview = {PageRecords::LootRow{}}}); },
  };
  for (std::size_t i = 0; i < regional.size(); ++i) {
    // Starts afresh for each edit, so a refusal can be put down to that one field.
    ReferenceCatalogue catalogue = EveryField();
    regional[i](catalogue);
    const auto form = WriteCatalogueForm(catalogue, "bundle");
    // Must stop on an unexpected success, since the error is read next.
    ASSERT_FALSE(form) << i;
    EXPECT_EQ(form.error().Code, "ReferenceData");
    EXPECT_EQ(form.error().Message, "Catalogue holds regional data.");
  }
}

}  // namespace
}  // namespace Tracking::CatalogueForm
