// BuiltInIconsTests: the icons built into the executable match their keys
// and cover every icon path of the built-in world.

#include "Tracking/Source/Catalogue/BuiltInIcons.hpp"

#include "Tracking/Source/Catalogue/Catalogue.hpp"
#include "Tracking/Source/Catalogue/IconKeys.hpp"

#include <gtest/gtest.h>

namespace Tracking::BuiltInIcons {
namespace {

TEST(BuiltInIconsTest, EveryIconIsValidForItsKey) {
  // Without this an empty table would pass, because the loop below would check nothing.
  ASSERT_FALSE(BundledIcons().empty());
  for (const auto& [key, bytes] : BundledIcons()) {
    EXPECT_TRUE(IconKeys::CheckRelativePath(key)) << key;
    // The extension in the key decides which format the bytes are checked against, so an icon
    // stored under the wrong extension fails.
    const auto checked = IconKeys::ValidateIconBytes(bytes, IconKeys::IconKeyExtension(key));
    // The error may be read only on failure, hence the choice inside the message.
    EXPECT_TRUE(checked) << key << ": " << (checked ? "" : checked.error().Message);
  }
}

TEST(BuiltInIconsTest, EveryIconPathOfTheBuiltInWorldHasOne) {
  // Loads with no cache folder, so the paths come from the built-in world alone.
  const Catalogue::ReferenceCatalogue catalogue = Catalogue::LoadReferenceCatalogue(std::nullopt, "NA");
  ASSERT_FALSE(catalogue.IconPaths.empty());
  std::size_t png = 0;
  for (const std::string& path : catalogue.IconPaths) {
    const auto source = IconKeys::ResolveIconPath(path);
    // Must stop here on failure, as the key is read from the result on the next line.
    ASSERT_TRUE(source) << path;
    EXPECT_TRUE(FindBundledIcon(source->Key)) << path;
    png += path.ends_with(".png") ? 1 : 0;
  }
  EXPECT_GT(png, 0u);
  EXPECT_LT(png, catalogue.IconPaths.size());  // Both formats are built in.
}

TEST(BuiltInIconsTest, FindsOnlyWholeKeys) {
  // Takes a key that is known to exist, copied into a string so it can be shortened and extended.
  const std::string key(BundledIcons().begin()->first);
  EXPECT_TRUE(FindBundledIcon(key));
  // One character less or more must miss; a prefix search would wrongly find these.
  EXPECT_FALSE(FindBundledIcon(key.substr(0, key.size() - 1)));
  EXPECT_FALSE(FindBundledIcon(key + "x"));
  EXPECT_FALSE(FindBundledIcon(std::string(64, '0') + ".png"));
}

}  // namespace
}  // namespace Tracking::BuiltInIcons
