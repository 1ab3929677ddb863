// IconKeysTests: icon path forms, keys and item-page addresses.

#include "Tracking/Source/Catalogue/IconKeys.hpp"

#include "Platform/Source/Sha256.hpp"
#include "Tracking/Source/Catalogue/HostSettings.hpp"

#include <gtest/gtest.h>

namespace Tracking::IconKeys {
namespace {

// Turns relative icon paths into a source address and a cache key, which is the SHA-256 of that
// address in hex plus the file extension. Item icons lead to an item page, other paths to an image
// on the icon host, and AlternateIconSource gives a second address for new_icon paths. The tests
// derive expected keys again from the address, so the memo and the shortcuts must agree with the
// plain route. Message reduces a result to ok or its error text.
std::string Message(std::string_view path) {
  const auto result = ResolveIconPath(path);
  return result ? std::string("ok") : result.error().Message;
}

TEST(IconKeysTest, ResolvesItemPaths) {
  // This is the largest 32-bit ID; the next number is refused in the table below.
  const auto source = ResolveIconPath("item-icons/4294967295.png");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->Url, std::string(HostSettings::ItemDatabaseBase()) + "/us/item/4294967295/");
  EXPECT_EQ(source->Key, Platform::Sha256::Sha256Hex(source->Url) + ".png");
  // DeriveItemIconKey must give the same key as resolving the path, or an icon saved by one route
  // would not be found by the other.
  EXPECT_EQ(ResolveIconPath(ItemIconPath(5))->Key, DeriveItemIconKey(5));
}

TEST(IconKeysTest, RefusesPathsWithTheirMessages) {
  // Item IDs must be plain decimals from 1 up, without sign or leading zero. The long paths mark
  // the length limit: 6 + 503 + 4 = 513 characters are refused, 6 + 502 + 4 = 512 are accepted.
  // Extensions must be in lower case.
  const struct {
    std::string Path;
    std::string_view Message;
  } cases[] = {
      {"item-icons/4294967296.png", "Invalid item icon ID."},
      {"item-icons/0.png", "Invalid item icon ID."},
      {"item-icons/07.png", "Invalid item icon ID."},
      {"item-icons/+7.png", "Invalid item icon ID."},
      {"item-icons/.png", "Invalid item icon ID."},
      {"item-icons/7.webp", "Untrusted icon path."},
      {"icons/a.png", "Untrusted icon path."},
      {"other/a b.png", "Untrusted icon path."},
      {"new_icon//a.png", "Untrusted icon path."},
      {"other/../a.png", "Untrusted icon path."},
      {"other/" + std::string(503, 'a') + ".png", "Untrusted icon path."},
      {"other/a.PNG", "Unsupported icon extension."},
      {"other/a", "Unsupported icon extension."},
      {"grind-buffs/a.gif", "Unsupported icon extension."},
      {"other/" + std::string(502, 'a') + ".png", "ok"},
      {"grind-buffs/x-1_2.webp", "ok"},
  };
  for (const auto& test : cases) EXPECT_EQ(Message(test.Path), test.Message) << test.Path;
}

TEST(IconKeysTest, KeysFollowTheExtensionAndAreStable) {
  const auto png = ResolveIconPath("other/a.png");
  const auto webp = ResolveIconPath("other/a.webp");
  ASSERT_TRUE(png && webp);
  EXPECT_NE(png->Key, webp->Key);
  EXPECT_TRUE(webp->Key.ends_with(".webp"));
  EXPECT_EQ(ResolveIconPath("other/a.png")->Key, png->Key);
  EXPECT_EQ(png->Url, std::string(HostSettings::IconHostBase()) + "/img/other/a.png");
  // The key has to be a valid relative path itself, since it also serves as a file name.
  EXPECT_TRUE(CheckRelativePath(png->Key));
}

TEST(IconKeysTest, AMemoGivesEveryPathItsOwnKey) {
  // Repeats, near repeats and refusals in one pass: each answer is the one
  // a fresh derivation gives, so a digest is reused only for its own address.
  const std::string_view paths[] = {
      "other/a.png", "other/a.webp", "other/a.png", "other/b.png", "item-icons/5.png", "item-icons/50.png",
      "item-icons/5.png", "other/a b.png", "new_icon/x/1.webp", "other/a.png", "item-icons/07.png", "new_icon/x/1.webp",
  };
  // One memo serves the whole list, so later paths meet the answers of earlier ones.
  KeyMemo memo;
  for (const std::string_view path : paths) {
    const auto fresh = ResolveIconPath(path);
    const auto remembered = ResolveIconPath(path, memo);
    // Both must succeed or fail together before a value or an error is read from either.
    ASSERT_EQ(bool(fresh), bool(remembered)) << path;
    if (fresh) {
      EXPECT_EQ(*remembered, *fresh) << path;
    } else {
      EXPECT_EQ(remembered.error().Message, fresh.error().Message) << path;
    }
  }
  const std::string url = std::string(HostSettings::IconHostBase()) + "/img/other/c.png";
  // The digest depends on the address alone and the extension is added per call. Asking again with
  // webp must therefore not return the remembered png key, and an address longer by one letter
  // needs a new digest.
  EXPECT_EQ(memo.Key(url, "png"), Platform::Sha256::Sha256Hex(url) + ".png");
  EXPECT_EQ(memo.Key(url, "webp"), Platform::Sha256::Sha256Hex(url) + ".webp");
  EXPECT_EQ(memo.Key(url + "x", "png"), Platform::Sha256::Sha256Hex(url + "x") + ".png");
}

TEST(IconKeysTest, ChecksTheKeyForm) {
  const std::string hex(64, 'a');
  EXPECT_TRUE(IsIconCacheKey(hex + ".png"));
  EXPECT_TRUE(IsIconCacheKey(hex + ".webp"));
  EXPECT_FALSE(IsIconCacheKey(std::string(64, 'A') + ".png"));
  EXPECT_FALSE(IsIconCacheKey(std::string(63, 'a') + ".png"));
  EXPECT_FALSE(IsIconCacheKey(hex + ".gif"));
  EXPECT_FALSE(IsIconCacheKey(hex));
}

TEST(IconKeysTest, ParsesItemPageAddresses) {
  const std::string base = std::string(HostSettings::ItemDatabaseBase()) + "/us/item/";
  EXPECT_EQ(ParseItemPageId(base + "12/"), 12u);
  // Reading an address is laxer than ResolveIconPath, which refuses a sign, leading zeros and the
  // ID 0. Here +007 gives 7, and 0 comes back as a value.
  EXPECT_EQ(ParseItemPageId(base + "+007/"), 7u);
  EXPECT_EQ(ParseItemPageId(base + "0/"), 0u);
  // The closing slash is required, and there must be a number before it.
  EXPECT_FALSE(ParseItemPageId(base + "12"));
  EXPECT_FALSE(ParseItemPageId(base + "/"));
  EXPECT_FALSE(ParseItemPageId(base + "4294967296/"));
  EXPECT_FALSE(ParseItemPageId(base + "1a/"));
  EXPECT_FALSE(ParseItemPageId("https://elsewhere.invalid/us/item/12/"));
  EXPECT_EQ(ParseItemPageId(ResolveIconPath("item-icons/99.png")->Url), 99u);
}

TEST(IconKeysTest, OffersTheItemDatabaseCopyOfNewIcons) {
  const auto source = ResolveIconPath("new_icon/03_etc/1.webp");
  // The copy has its own address and so its own key, which keeps the two downloads in separate
  // cache files.
  const auto alternate = AlternateIconSource(*source);
  ASSERT_TRUE(alternate);
  EXPECT_EQ(alternate->Url, std::string(HostSettings::ItemDatabaseBase()) + "/items/new_icon/03_etc/1.webp");
  EXPECT_EQ(alternate->Key, Platform::Sha256::Sha256Hex(alternate->Url) + ".webp");
  EXPECT_FALSE(AlternateIconSource(*ResolveIconPath("other/1.png")));
}

TEST(IconKeysTest, KeepsValidIconPathsInItemOrder) {
  // The bad path is dropped without an error, and the rest come out by item ID, not in the order
  // given.
  EXPECT_EQ(KeepValidIconPaths({{3, "other/c.png"}, {1, "bad path"}, {2, "other/b.webp"}}),
            (std::vector<std::string>{"other/b.webp", "other/c.png"}));
}

}  // namespace
}  // namespace Tracking::IconKeys
