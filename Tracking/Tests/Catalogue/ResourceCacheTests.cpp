// ResourceCacheTests: the host documents, manifest rules and resource sets.

#include "Tracking/Source/Catalogue/ResourceCache.hpp"

#include "Platform/Source/Sha256.hpp"
#include "Platform/Tests/OddEntries.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/ItemNames.hpp"
#include "Tracking/Source/Catalogue/ReferenceBundle.hpp"
#include "Tracking/Source/Catalogue/RuntimeResources.hpp"
#include "Tracking/Tests/Catalogue/PriceFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace Tracking::ResourceCache {
namespace {

namespace fs = std::filesystem;
using PriceFixtures::Message;
using PriceFixtures::ParseJson;
using ResourceDocuments::FileEntry;
using ResourceDocuments::Manifest;

// Size, digest and the digest folder in the address all come from the same bytes, so the entry
// agrees with itself. Tests then spoil one part, or pair the entry with different bytes, to reach
// one particular refusal.
FileEntry Entry(std::string_view group, std::string_view name, std::string_view bytes) {
  const std::string digest = Platform::Sha256::Sha256Hex(bytes);
  return FileEntry{"/Dravel/" + std::string(group) + "/" + digest + "/" + std::string(name), bytes.size(), digest, std::nullopt};
}

// Returns a copy, which a test may alter without touching the built-in bytes.
std::string BuiltIn(std::string_view name) {
  return std::string(*RuntimeResources::OpenBundledRuntimeResource(name));
}

// The starting point that the other tests bend. The two resources describe the real built-in files
// because selecting a set parses the bundle and checks the signature. The snapshot can be the two
// bytes "eu", since no test here writes a snapshot file.
Manifest ValidManifest() {
  Manifest manifest{.SchemaVersion = 1, .PublishedAt = "2026-10-31T00:00:00Z", .ResourceCompatibility = kSupportedCompatibility};
  manifest.Resources["reference.qxdata"] = Entry("Resources", "reference.qxdata", BuiltIn("reference.qxdata"));
  manifest.Resources["signature.sigx"] = Entry("Resources", "signature.sigx", BuiltIn("signature.sigx"));
  manifest.MarketSnapshots["EU"] = Entry("Snapshots", "EU.qxdata", "eu");
  return manifest;
}

TEST(ResourceDocumentsTest, DecodesBothFormsAndWritesTheCanonicalForm) {
  using namespace ResourceDocuments;
  // Documents are accepted as an object with named fields or as an array by position. This array
  // must have exactly three elements, as the next two lines show.
  EXPECT_EQ(*DecodeCompatibility(ParseJson("[1,3,4]")), (Compatibility{1, 3, 4}));
  EXPECT_FALSE(DecodeCompatibility(ParseJson("[1,3]")));
  EXPECT_FALSE(DecodeCompatibility(ParseJson("[1,3,4,5]")));
  EXPECT_FALSE(DecodeCompatibility(ParseJson(R"({"Reference":1,"Signature":3,"CaptureProtocol":65536})")));
  EXPECT_FALSE(DecodeCompatibility(ParseJson(R"({"Reference":4294967296,"Signature":3,"CaptureProtocol":4})")));
  // Unknown fields are ignored and a missing UpdatedAt means none. A size of 0 still decodes; it
  // is refused later, when the manifest is validated.
  EXPECT_EQ(DecodeFileEntry(ParseJson(R"({"Url":"u","Size":0,"Sha256":"s","Extra":[1]})"))->UpdatedAt, std::nullopt);
  EXPECT_EQ(DecodeFileEntry(ParseJson(R"(["u",1,"s"])"))->Url, "u");
  // Only the last position is optional: a file entry may have three elements, or four with null.
  EXPECT_TRUE(DecodeFileEntry(ParseJson(R"(["u",1,"s",null])")));
  // A size must be written as an integer; 683.0 is refused although its value is whole.
  EXPECT_FALSE(DecodeFileEntry(ParseJson(R"({"Url":"u","Size":683.0,"Sha256":"s"})")));
  EXPECT_EQ(DecodeFileEntry(ParseJson(R"({"Url":"u","Sha256":"s"})")).error().Message, "missing field `Size`");
  // The fields are out of order, one is unknown and ResourceCompatibility is missing, yet the
  // manifest decodes.
  const auto manifest = DecodeManifest(ParseJson(
      R"({"Resources":{"b":{"Url":"u","Size":1,"Sha256":"s"}},"PublishedAt":"p","SchemaVersion":1,"MarketSnapshots":{},"BuffMarketSnapshots":{},"Other":1})"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->ResourceCompatibility, std::nullopt);
  // Writing settles all of that: fixed field order, the unknown field dropped and absent values
  // written as null. Tests compare this text exactly, so a change of order or spacing shows up
  // here.
  EXPECT_EQ(ManifestText(*manifest),
            R"({"SchemaVersion":1,"PublishedAt":"p","ResourceCompatibility":null,"Resources":{"b":{"Url":"u","Size":1,"Sha256":"s","UpdatedAt":null}},"MarketSnapshots":{},"BuffMarketSnapshots":{}})");
  EXPECT_EQ(*DecodeManifest(ParseJson(R"([1,"p",null,{},{},{}])")), (Manifest{1, "p", std::nullopt, {}, {}, {}}));
  // The array form needs all six positions, even though the compatibility among them may be null.
  EXPECT_FALSE(DecodeManifest(ParseJson(R"([1,"p",null,{},{}])")));
  // Compatibility may be absent or null, but an object that is present must be complete.
  EXPECT_FALSE(DecodeManifest(ParseJson(R"({"SchemaVersion":1,"PublishedAt":"p","ResourceCompatibility":{},"Resources":{},"MarketSnapshots":{},"BuffMarketSnapshots":{}})")));
  EXPECT_FALSE(DecodeManifest(ParseJson(R"({"SchemaVersion":1,"PublishedAt":"p","Resources":[],"MarketSnapshots":{},"BuffMarketSnapshots":{}})")));
  EXPECT_TRUE(DecodeIndex(ParseJson(R"({"Version":1,"Icons":{}})")));
}

TEST(ResourceCacheTest, ManifestRules) {
  // The validator takes text, so each changed manifest is written out first and passes through the
  // decoder as well as the rules.
  const auto text = [](const Manifest& manifest) { return ResourceDocuments::ManifestText(manifest); };
  EXPECT_EQ(Message(ValidateHostedManifest(text(ValidManifest()))), "ok");
  EXPECT_EQ(Message(ValidateHostedManifest("{")), "Invalid hosted manifest JSON.");
  // 262,145 is 256 KiB plus one byte. Such a text gets the same message as one that does not
  // parse.
  EXPECT_EQ(Message(ValidateHostedManifest(std::string(262'145, ' '))), "Invalid hosted manifest JSON.");
  // This is valid JSON of the wrong shape, which has a message of its own.
  EXPECT_EQ(Message(ValidateHostedManifest("[]")), "Invalid hosted manifest.");
  // Times are compared after applying their offset: 00:30 at +01:00 on 1 January 1970 is 23:30 UTC
  // the day before, hence too early, while the epoch itself passes. A third resource is
  // unsupported, but two with a wrong name are incomplete. "/Dravel/" has eight characters, so the
  // insertion at 8 doubles that slash. Region AA sorts before EU and is reported first, although
  // EU is broken too.
  const struct {
    std::function<void(Manifest&)> Change;
    std::string_view Message;
  } cases[] = {
      {[](Manifest& m) { m.SchemaVersion = 2; }, "Unsupported hosted manifest."},
      {[](Manifest& m) { m.PublishedAt = "1969-12-31T23:59:59Z"; }, "Unsupported hosted manifest."},
      {[](Manifest& m) { m.PublishedAt = "1970-01-01T00:30:00+01:00"; }, "Unsupported hosted manifest."},
      {[](Manifest& m) { m.PublishedAt = "2026-10-31"; }, "Unsupported hosted manifest."},
      {[](Manifest& m) { m.PublishedAt = "1970-01-01T00:00:00Z"; }, "ok"},
      {[](Manifest& m) { m.Resources["third"] = m.Resources["signature.sigx"]; }, "Unsupported hosted manifest."},
      {[](Manifest& m) { m.Resources["other"] = m.Resources["signature.sigx"]; m.Resources.erase("signature.sigx"); },
       "Incomplete resource publication."},
      {[](Manifest& m) { m.Resources["signature.sigx"].Size = 0; }, "Invalid hosted file descriptor."},
      {[](Manifest& m) { m.Resources["signature.sigx"].Url.insert(8, "/"); }, "Invalid hosted file descriptor."},
      {[](Manifest& m) { m.MarketSnapshots["AA"] = m.MarketSnapshots["EU"]; m.MarketSnapshots["EU"].Size = 0; },
       "Invalid market region."},
      {[](Manifest& m) {
         // Nine more regions beside EU make ten. Their entries are empty, so the message also
         // shows that the count is judged before any descriptor.
         for (const char* region : {"NA", "KR", "JP", "TW", "ASIA", "SA", "MENA", "RU", "XX"}) m.MarketSnapshots[region] = {};
       }, "Too many hosted regions."},
  };
  for (const auto& test : cases) {
    // A fresh manifest for each row keeps one change from leaking into the next.
    Manifest manifest = ValidManifest();
    test.Change(manifest);
    EXPECT_EQ(Message(ValidateHostedManifest(text(manifest))), test.Message) << test.Message;
  }
}

TEST(ResourceCacheTest, DescriptorsAndIntegrity) {
  const FileEntry entry = Entry("Snapshots", "NA.qxdata", "abc");
  // The last argument is the largest size allowed, and it is inclusive: three bytes pass with 3
  // and fail with 2.
  EXPECT_TRUE(ValidateFileEntry(entry, "Snapshots", "NA.qxdata", 3));
  EXPECT_FALSE(ValidateFileEntry(entry, "Snapshots", "NA.qxdata", 2));
  FileEntry upper = entry;
  // An upper-case digit is enough for refusal; digests are accepted in lower case only.
  upper.Sha256[0] = 'A';
  EXPECT_FALSE(IsSha256Hex(upper.Sha256));
  EXPECT_TRUE(VerifyHostedFile(entry, "abc"));
  // "abd" has the same length as "abc", so the digest alone gives it away.
  EXPECT_EQ(Message(VerifyHostedFile(entry, "abd")), "Hosted file integrity check failed; previous file retained.");
  const std::string key = std::string(64, 'a') + ".png";
  // An icon's address is the folder plus its key, without a digest folder. The key and the file's
  // digest differ here, so they need not match.
  EXPECT_TRUE(ValidateIconDescriptor(key, FileEntry{"/Dravel/Icons/" + key, 1, std::string(64, 'b'), {}}));
  // 2,097,153 is 2 MiB plus one byte.
  EXPECT_EQ(Message(ValidateIconDescriptor(key, FileEntry{"/Dravel/Icons/" + key, 2'097'153, std::string(64, 'b'), {}})),
            "Invalid hosted icon descriptor.");
}

TEST(ResourceCacheTest, ReadsWithinLimits) {
  Platform::TestFolder::TestFolder folder;
  Platform::TestFolder::TestFolder::WriteFile(folder / "f", "12345");
  // A file of exactly the limit is still read; one byte less allowance refuses it.
  EXPECT_EQ(*ReadCachedResource(folder / "f", 5), "12345");
  EXPECT_EQ(Message(ReadCachedResource(folder / "f", 4)), "Cached resource exceeds its size limit.");
  EXPECT_EQ(Message(ReadCachedResource(folder / "missing", 4)), "Cached resource unavailable.");
  // A folder is reported just like a missing file.
  EXPECT_EQ(Message(ReadCachedResource(folder.Path(), 4)), "Cached resource unavailable.");
}

// The cache's readers take only regular files of their own: a FIFO does not
// hold them, a link (even to a good copy) is not followed, and each refusal
// is that reader's own: the cached resource's and the bundle's errors, an
// item name that is not cached.
TEST(ResourceCacheTest, AnythingButARegularFileIsRefusedByEveryReader) {
  Platform::TestFolder::TestFolder folder;
  fs::create_directories(folder / "item-names");
  // Both link targets hold content that their readers would accept. A reader that followed the
  // link would succeed, and the test would fail.
  Platform::TestFolder::TestFolder::WriteFile(folder / "good.qxdata", BuiltIn("reference.qxdata"));
  Platform::TestFolder::TestFolder::WriteFile(folder / "good.txt", "Sharp Claw");
  const fs::path resource = folder / "reference.qxdata";
  const fs::path name = folder / "item-names" / "7.txt";
  Platform::Testing::ForEachOddEntry(resource, folder / "good.qxdata", [&](Platform::Testing::OddKind kind) {
    // The callback puts the same kind of entry at the item name's path, so all three readers meet
    // it in one pass. A value returned here is the text of a failure.
    const auto made = Platform::Testing::MakeOddEntry(name, kind, folder / "good.txt");
    // Inside a lambda this leaves only the lambda, so the remaining kinds are still tried.
    ASSERT_FALSE(made) << *made;
    // Has to live across the three reads, because the check after them asks whether it released
    // anything meanwhile.
    const Platform::Testing::FifoRelease release({name});
    EXPECT_EQ(Message(ReadCachedResource(resource, kMaxReferenceBytes)), "Cached resource unavailable.");
    EXPECT_EQ(Message(ReferenceBundle::ReadReferenceBundleFile(resource)), "Could not read reference bundle.");
    EXPECT_EQ(ItemNames::ReadCachedItemName(folder.Path(), 7), std::nullopt);
    EXPECT_FALSE(release.Released());
    // Frees the path so that the next kind can be made there.
    fs::remove(name);
  });
}

// Lays out a cache on disk as the readers expect it: a set folder with two files and a
// Current.json that names the set. Each test gets its own folder, since the framework builds a new
// fixture object per test.
class ResourceSetTest : public ::testing::Test {
 protected:
  // Writes the files directly instead of calling WriteResourceSelection, which would refuse the
  // faulty sets some tests need. The signature must match the manifest's entry unless a digest
  // failure is wanted.
  void Install(const Manifest& manifest, std::string_view signature) {
    const fs::path set = ResolveResourceSetDirectory(cache_.Path(), manifest);
    fs::create_directories(set);
    Platform::TestFolder::TestFolder::WriteFile(set / "reference.qxdata", BuiltIn("reference.qxdata"));
    Platform::TestFolder::TestFolder::WriteFile(set / "signature.sigx", signature);
    // Replaces any earlier selection, so the set installed last is the selected one.
    Platform::TestFolder::TestFolder::WriteFile(RuntimeResourceCacheDirectory(cache_.Path()) / "Current.json",
                                                ResourceDocuments::ManifestText(manifest));
  }
  Platform::TestFolder::TestFolder cache_;
};

TEST_F(ResourceSetTest, ProvesTheSelectedSet) {
  // Nothing is installed yet, so no folder can be the selected set.
  EXPECT_FALSE(IsSelectedResourceSet(cache_.Path(), cache_.Path()));
  const Manifest manifest = ValidManifest();
  Install(manifest, BuiltIn("signature.sigx"));
  const auto selected = ReadResourceSelection(cache_.Path());
  ASSERT_TRUE(selected) << selected.error().Message;
  EXPECT_EQ(selected->filename().string().size(), 129u);
  // The folder name joins the three supported format numbers: Reference 1, Signature 3 and
  // CaptureProtocol 4.
  EXPECT_EQ(RuntimeResourceCacheDirectory(cache_.Path()), cache_ / "RuntimeResources" / "1-3-4");
  EXPECT_TRUE(IsSelectedResourceSet(cache_.Path(), *selected));
  // Current.json is untouched, but the selection fails as soon as one file of the set is gone.
  fs::remove(*selected / "signature.sigx");
  EXPECT_EQ(Message(ReadResourceSelection(cache_.Path())), "Cached resource unavailable.");
}

// A remembered bundle stands only for bytes of its digest; the files are
// still read and hashed every time.
TEST_F(ResourceSetTest, RemembersProvenBundlesByTheirDigest) {
  const Manifest manifest = ValidManifest();
  const std::string& digest = manifest.Resources.at("reference.qxdata").Sha256;
  Install(manifest, BuiltIn("signature.sigx"));
  ProvenBundles proven;
  ASSERT_TRUE(ReadResourceSelection(cache_.Path(), &proven));
  // Only the bundle's digest is remembered; the signature's is not.
  EXPECT_EQ(proven, ProvenBundles{digest});

  // Other bytes, listed under their own digest, are parsed and refused; only successes are kept.
  const std::string broken = "not a reference bundle";
  Manifest other = ValidManifest();
  // The entry is computed from the broken bytes, so the integrity check passes and the refusal has
  // to come from parsing.
  other.Resources["reference.qxdata"] = Entry("Resources", "reference.qxdata", broken);
  const fs::path other_set = ResolveResourceSetDirectory(cache_.Path(), other);
  fs::create_directories(other_set);
  Platform::TestFolder::TestFolder::WriteFile(other_set / "reference.qxdata", broken);
  Platform::TestFolder::TestFolder::WriteFile(other_set / "signature.sigx", BuiltIn("signature.sigx"));
  EXPECT_EQ(Message(CheckSignatureResource(other_set, other, &proven)), "Invalid compressed reference bundle.");
  EXPECT_EQ(proven, ProvenBundles{digest});
  // What the caller remembers is what it vouches for.
  ProvenBundles vouched{other.Resources.at("reference.qxdata").Sha256};
  // The same bytes that failed above now pass: a digest in the caller's set skips the parse. Only
  // digests of bundles already parsed may therefore be put there.
  EXPECT_TRUE(CheckSignatureResource(other_set, other, &vouched));

  // The remembered set's bundle changed on disk: the digest check still refuses it.
  const fs::path set = ResolveResourceSetDirectory(cache_.Path(), manifest);
  std::string altered = BuiltIn("reference.qxdata");
  // Flipping one bit of the last byte keeps the length and changes the digest. The remembered
  // digest is no help, because the file is hashed first.
  altered.back() = static_cast<char>(altered.back() ^ 1);
  Platform::TestFolder::TestFolder::WriteFile(set / "reference.qxdata", altered);
  EXPECT_EQ(Message(ReadResourceSelection(cache_.Path(), &proven)),
            "Hosted file integrity check failed; previous file retained.");
}

TEST_F(ResourceSetTest, RefusesOtherFormatsAndBadSignatures) {
  Manifest manifest = ValidManifest();
  // A manifest without compatibility can be decoded, but not selected.
  manifest.ResourceCompatibility.reset();
  Install(manifest, BuiltIn("signature.sigx"));
  EXPECT_EQ(Message(ReadResourceSelection(cache_.Path())), "Cached resource formats do not match this app.");
  // The first signature has the accepted header and 29 bytes, one too few. The second is long
  // enough at 44 bytes but has 2 as its fourth byte.
  for (std::string signature : {std::string("SGF\x03") + std::string(25, 'x'), std::string("SGF\x02") + std::string(40, 'x')}) {
    Manifest short_one = ValidManifest();
    // The entry is rebuilt for each signature; with the old one, the digest check would refuse the
    // file before its format was looked at.
    short_one.Resources["signature.sigx"] = Entry("Resources", "signature.sigx", signature);
    Install(short_one, signature);
    EXPECT_EQ(Message(ReadResourceSelection(cache_.Path())), "Unsupported signature resource.");
  }
  // Four header bytes and 26 more make 30, the shortest signature accepted. The rest is filler, so
  // this check looks at header and length, not at content.
  const std::string thirty = std::string("SGF\x03") + std::string(26, 'x');
  Manifest minimal = ValidManifest();
  minimal.Resources["signature.sigx"] = Entry("Resources", "signature.sigx", thirty);
  Install(minimal, thirty);
  EXPECT_TRUE(ReadResourceSelection(cache_.Path()));
}

TEST(ResourceCacheTest, PublishesWholeFilesOrLeavesTheOldOne) {
  Platform::TestFolder::TestFolder folder;
  // Neither folder exists yet; publishing creates the missing parents.
  const fs::path target = folder / "deep" / "er" / "file.bin";
  ASSERT_TRUE(PublishResourceCache(target, "first"));
  ASSERT_TRUE(PublishResourceCache(target, "second"));
  EXPECT_EQ(Platform::TestFolder::TestFolder::ReadFile(target), "second");
  // A destination must name a folder as well as a file. The next line has a folder, but its last
  // part is "..", which is no filename.
  EXPECT_EQ(Message(PublishResourceCache("bare-name", "x")), "Invalid cache destination.");
  EXPECT_EQ(Message(PublishResourceCache(folder / "deep" / "..", "x")), "Invalid resource filename.");
  // An existing folder in the way stays as it was, and no temporary file is left.
  fs::create_directories(folder / "taken" / "inside");
  EXPECT_EQ(Message(PublishResourceCache(folder / "taken", "x")),
            "Could not publish resource cache; previous file retained.");
  EXPECT_TRUE(fs::is_directory(folder / "taken" / "inside"));
  // Walks the whole tree, because a leftover could lie beside any of the targets used above.
  for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".resource-")) << entry.path();
}

TEST_F(ResourceSetTest, WritesTheSelectionInItsCompactForm) {
  Manifest manifest = ValidManifest();
  manifest.BuffMarketSnapshots["EU"] = Entry("Snapshots", "EU.qxdata", "buffs");
  // Gives one entry a time, so that the expected text covers UpdatedAt both as a string and as
  // null.
  manifest.BuffMarketSnapshots["EU"].UpdatedAt = "2026-10-30T23:00:00Z";
  const fs::path set = ResolveResourceSetDirectory(cache_.Path(), manifest);
  // The set's folder does not exist yet. The files are checked before the selection is written, so
  // a refusal leaves no Current.json behind.
  EXPECT_EQ(Message(WriteResourceSelection(cache_.Path(), manifest)), "Cached resource unavailable.");
  EXPECT_FALSE(fs::exists(RuntimeResourceCacheDirectory(cache_.Path()) / "Current.json"));
  fs::create_directories(set);
  Platform::TestFolder::TestFolder::WriteFile(set / "reference.qxdata", BuiltIn("reference.qxdata"));
  Platform::TestFolder::TestFolder::WriteFile(set / "signature.sigx", BuiltIn("signature.sigx"));
  Manifest other_formats = manifest;
  // Changes a copy, which differs from the supported formats in this one number; the set on disk
  // is complete by now.
  other_formats.ResourceCompatibility->CaptureProtocol = 5;
  EXPECT_EQ(Message(WriteResourceSelection(cache_.Path(), other_formats)), "Resource formats do not match this app.");
  ASSERT_TRUE(WriteResourceSelection(cache_.Path(), manifest));

  const auto& reference = manifest.Resources["reference.qxdata"];
  const auto& signature = manifest.Resources["signature.sigx"];
  const auto& market = manifest.MarketSnapshots["EU"];
  const auto& buff = manifest.BuffMarketSnapshots["EU"];
  // Marks stand for values known only at run time, and case matters: @R is the bundle's digest and
  // @r its size. Sizes 2 and 5 are the lengths of "eu" and "buffs".
  std::string expected =
      R"({"SchemaVersion":1,"PublishedAt":"2026-10-31T00:00:00Z",)"
      R"("ResourceCompatibility":{"Reference":1,"Signature":3,"CaptureProtocol":4},)"
      R"("Resources":{"reference.qxdata":{"Url":"/Dravel/Resources/@R/reference.qxdata","Size":@r,"Sha256":"@R","UpdatedAt":null},)"
      R"("signature.sigx":{"Url":"/Dravel/Resources/@S/signature.sigx","Size":@s,"Sha256":"@S","UpdatedAt":null}},)"
      R"("MarketSnapshots":{"EU":{"Url":"/Dravel/Snapshots/@M/EU.qxdata","Size":2,"Sha256":"@M","UpdatedAt":null}},)"
      R"("BuffMarketSnapshots":{"EU":{"Url":"/Dravel/Snapshots/@B/EU.qxdata","Size":5,"Sha256":"@B","UpdatedAt":"2026-10-30T23:00:00Z"}}})";
  for (const auto& [mark, text] : std::vector<std::pair<std::string, std::string>>{
           {"@R", reference.Sha256}, {"@S", signature.Sha256}, {"@M", market.Sha256}, {"@B", buff.Sha256},
           {"@r", std::to_string(reference.Size)}, {"@s", std::to_string(signature.Size)}}) {
    // Searches from the start until no mark is left. This ends because the replacements are
    // digests and decimal numbers, which contain no @.
    for (auto at = expected.find(mark); at != std::string::npos; at = expected.find(mark))
      expected.replace(at, mark.size(), text);
  }
  EXPECT_EQ(Platform::TestFolder::TestFolder::ReadFile(RuntimeResourceCacheDirectory(cache_.Path()) / "Current.json"),
            expected);
  EXPECT_TRUE(IsSelectedResourceSet(cache_.Path(), set));
}

}  // namespace
}  // namespace Tracking::ResourceCache
