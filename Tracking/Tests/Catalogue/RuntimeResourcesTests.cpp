// RuntimeResourcesTests: folder rules, fallbacks and the built-in copies.

#include "Tracking/Source/Catalogue/RuntimeResources.hpp"

#include "Tracking/Source/Capture/LootSignatureFile.hpp"
#include "Platform/Source/Sha256.hpp"
#include "Platform/Tests/TestFolder.hpp"
#include "Tracking/Source/Catalogue/BuiltInWorld.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace Tracking::RuntimeResources {
namespace {

namespace fs = std::filesystem;

// Each test starts with an executable folder, the built-in files and neither an override nor an
// active set, then adds the one source it is about.
class RuntimeResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resources is created empty, so a read reaches the built-in copy until a test writes a file
    // there.
    fs::create_directories(root_ / "exe" / "Resources");
    locations_.ExecutableFolder = root_ / "exe";
    locations_.BuiltIn = BuiltInWorld::BuiltInWorldFiles();
  }

  static void Write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the test reads them back.
    std::ofstream(path, std::ios::binary) << bytes;
  }

  Platform::TestFolder::TestFolder folder_;  // Removed with everything in it.
  // Initialised from folder_, which must therefore stay declared above it.
  fs::path root_ = folder_.Path();
  ResourceLocations locations_;
};

// Each step adds a source of higher rank and leaves the lower ones set. The override and set
// folders are never created, so resolving a directory does not require it to exist.
TEST_F(RuntimeResourcesTest, ChoosesTheActiveSetThenTheOverrideThenTheExecutableFolder) {
  EXPECT_EQ(*ResolveRuntimeResourceDirectory(locations_), root_ / "exe" / "Resources");
  locations_.Override = (root_ / "override").string();
  EXPECT_EQ(*ResolveRuntimeResourceDirectory(locations_), root_ / "override");
  locations_.ActiveSet = root_ / "set";
  EXPECT_EQ(*ResolveRuntimeResourceDirectory(locations_), root_ / "set");
}

TEST_F(RuntimeResourcesTest, UnknownExecutableFolderIsAnError) {
  // With no override or active set either, nothing is left to resolve.
  locations_.ExecutableFolder.reset();
  const auto result = ResolveRuntimeResourceDirectory(locations_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Logic::NewCommandError("ResourcePath", "Application resource directory unavailable."));
  // Reading stops with the same error and does not fall back to the built-in copy.
  EXPECT_EQ(ReadRuntimeResource(locations_, "signature.sigx", 65'536).error().Message,
            "Application resource directory unavailable.");
}

// All sources are present at first; removing the winner each time uncovers the next. The size of
// 683 tells the built-in signature from the short texts written here.
TEST_F(RuntimeResourcesTest, ReadsTheFolderThenBesideTheExecutableThenTheBuiltInCopy) {
  locations_.Override = (root_ / "override").string();
  Write(root_ / "override" / "signature.sigx", "from override");
  Write(root_ / "exe" / "Resources" / "signature.sigx", "from beside");
  EXPECT_EQ(*ReadRuntimeResource(locations_, "signature.sigx", 100), "from override");
  fs::remove(root_ / "override" / "signature.sigx");
  EXPECT_EQ(*ReadRuntimeResource(locations_, "signature.sigx", 100), "from beside");
  fs::remove(root_ / "exe" / "Resources" / "signature.sigx");
  EXPECT_EQ(ReadRuntimeResource(locations_, "signature.sigx", 65'536)->size(), 683u);
}

TEST_F(RuntimeResourcesTest, BuiltInCopyObeysTheLimit) {
  // The built-in signature has 683 bytes, so a limit of 600 refuses it just as it would a file.
  const auto result = ReadRuntimeResource(locations_, "signature.sigx", 600);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Logic::NewCommandError("ResourcePath", "Runtime resource exceeds its size limit."));
}

TEST_F(RuntimeResourcesTest, NamesAreExact) {
  // Differs from the known name only in the capital S.
  EXPECT_EQ(OpenBundledRuntimeResource(locations_, "Signature.sigx").error(),
            Logic::NewCommandError("ResourcePath", "Unknown runtime resource."));
  EXPECT_EQ(ReadRuntimeResource(locations_, "Signature.sigx", 65'536).error().Message, "Unknown runtime resource.");
  EXPECT_EQ(OpenBundledRuntimeResource(locations_, "market-data/NA.qxdata").error().Message, "Unknown runtime resource.");
}

TEST_F(RuntimeResourcesTest, BuiltInSignatureIsAcceptedByTheWorker) {
  const auto signature = OpenBundledRuntimeResource(locations_, "signature.sigx");
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->size(), 683u);
  EXPECT_TRUE(Tracking::LootSignatureFile::HasSignatureHeader(*signature));
  EXPECT_EQ(Tracking::LootSignatureFile::InspectLootSignatureFile(*signature), 7u);
}

TEST_F(RuntimeResourcesTest, BuildPutsTheSameResourcesBesideTheProgram) {
  // Tests run in build/bin, where the program lies.
  for (const std::string_view name : {kReferenceFileName, kSignatureFileName}) {
    // The path is relative, so this depends on the working directory. A file that cannot be opened
    // yields no bytes and fails the comparison.
    std::ifstream file(fs::path("Resources") / name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, *OpenBundledRuntimeResource(locations_, name)) << name;
  }
}

}  // namespace
}  // namespace Tracking::RuntimeResources

namespace Tracking::RuntimeResources {
namespace {

// Describes the given bytes consistently, so whether a copy matches depends on the bytes a test
// chooses to describe.
ResourceDocuments::FileEntry EntryFor(std::string_view name, std::string_view bytes) {
  const std::string digest = Platform::Sha256::Sha256Hex(bytes);
  return {"/Dravel/Resources/" + digest + "/" + std::string(name), bytes.size(), digest, std::nullopt};
}

TEST_F(RuntimeResourcesTest, FindsTheFirstVerifiedCopy) {
  const std::string built_in(*OpenBundledRuntimeResource(locations_, "signature.sigx"));
  const auto entry = EntryFor("signature.sigx", built_in);
  // Neither a nor b exists, so the match can only come from the built-in copy.
  EXPECT_EQ(FindVerifiedResourceCopy(locations_, root_ / "a", root_ / "b", "signature.sigx", entry), built_in);
  Write(root_ / "b", "other bytes");
  // The built-in signature is available under this name but has another digest, so it is passed
  // over in favour of b. The "x" appears only in the entry's address and does not affect the
  // match.
  EXPECT_EQ(FindVerifiedResourceCopy(locations_, root_ / "a", root_ / "b", "signature.sigx", EntryFor("x", "other bytes")),
            "other bytes");
  // No candidate has these bytes, which gives no value rather than the nearest copy.
  EXPECT_EQ(FindVerifiedResourceCopy(locations_, root_ / "a", root_ / "b", "signature.sigx", EntryFor("x", "none")),
            std::nullopt);
}

TEST_F(RuntimeResourcesTest, TellsWhetherTheResourcesInUseDiffer) {
  ResourceDocuments::FileMap resources;
  // An empty map lists nothing to compare, so it does not count as a difference.
  EXPECT_FALSE(RuntimeResourcesDiffer(locations_, resources));
  for (const std::string_view name : {kReferenceFileName, kSignatureFileName})
    resources[std::string(name)] = EntryFor(name, *OpenBundledRuntimeResource(locations_, name));
  EXPECT_FALSE(RuntimeResourcesDiffer(locations_, resources));
  // The digest still matches; a different size alone is enough.
  resources["signature.sigx"].Size += 1;
  EXPECT_TRUE(RuntimeResourcesDiffer(locations_, resources));
}

}  // namespace
}  // namespace Tracking::RuntimeResources

namespace Tracking::RuntimeResources {
namespace {

// The stand-in capture worker beside the program accepts the built-in
// signature and refuses a damaged one (tests run in build/bin).
TEST(BuiltInSignatureTest, CaptureWorkerValidatesIt) {
  // Also proves that the program can be started. Without that, the check for a non-zero result
  // below would pass when the launch itself failed.
  ASSERT_EQ(std::system("./Capture.exe --validate-signature Resources/signature.sigx"), 0);
  const Platform::TestFolder::TestFolder folder;
  const auto damaged = folder / "damaged-signature.sigx";
  // At 40 bytes this is longer than the 30-byte minimum seen in the resource cache tests, which
  // leaves the header as the reason for refusal. The space after \x02 ends the escape.
  std::ofstream(damaged, std::ios::binary) << "SGF\x02 not a signature at all, long enough";
  EXPECT_NE(std::system(("./Capture.exe --validate-signature " + damaged.string()).c_str()), 0);
}

}  // namespace
}  // namespace Tracking::RuntimeResources
