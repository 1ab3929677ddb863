// UiAssetsTests: asset paths and keys, reading from the two folders, the font
// listing, the change confirmation and the watcher, on real temporary folders.

#include "Desktop/Source/Windows/UiAssets.hpp"

#include "Platform/Source/FakeFileCalls.hpp"
#include "Platform/Source/FakeShell.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace Desktop::UiAssets {
namespace {

namespace fs = std::filesystem;

// Neither Assets folder exists until a test writes into it, so a test that writes nothing runs
// against missing folders.
class UiAssetsTests : public ::testing::Test {
 protected:
  // The random number in the name keeps test processes that run at the same time out of each
  // other's files. Only `root` is made here: FontListing's first part and the import refusals rely
  // on the user's Assets folder being absent.
  void SetUp() override {
    root = fs::temp_directory_path() / ("dravel-ui-assets-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    folders = {root / "program" / "Assets", root / "user" / "Assets"};
  }
  void TearDown() override { fs::remove_all(root); }
  void Write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes as given, and the unnamed stream is closed at the end of this
    // statement, so the file is complete before the test reads it back.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Builds a 20-byte file head: the 6-byte signature, width and height as 16-bit numbers with the
  // low byte first, then ten zero bytes. A width of 4097 (0x1001) becomes the bytes 01 10. A
  // number above 65535 would lose its upper bits.
  static std::string Gif(unsigned width, unsigned height) {
    std::string gif = "GIF89a";
    gif += static_cast<char>(width & 255);
    gif += static_cast<char>(width >> 8);
    gif += static_cast<char>(height & 255);
    gif += static_cast<char>(height >> 8);
    gif += std::string(10, '\0');
    return gif;
  }
  fs::path root;
  AssetOwner folders;
};

TEST_F(UiAssetsTests, PathRules) {
  for (const char* valid : {"Fonts/A.ttf", "Fonts/A.TTF", "Fonts/b.woff2", "Companion/Walk.gif"}) {
    EXPECT_TRUE(IsValidUiAssetPath(valid)) << valid;
  }
  for (const char* invalid : {"Fonts/Sub/A.ttf", "Fonts/../A.ttf", "/Fonts/A.ttf", "C:/Fonts/A.ttf", "Fonts/A.exe",
                              "Companion/walk.gif", "./Fonts/A.ttf", "Fonts\\A.ttf", "", "Fonts/A\x01.ttf"}) {
    EXPECT_FALSE(IsValidUiAssetPath(invalid)) << invalid;
  }
  EXPECT_EQ(UiAssetContentType("Fonts/A.TTF"), "font/ttf");
  EXPECT_EQ(UiAssetContentType("Fonts/.ttf"), std::nullopt);
  // The key is the path's bytes in order, two lower-case hex digits for each: "F" is 46, "/" is 2f
  // and "." is 2e, so 11 bytes give 22 digits.
  EXPECT_EQ(AssetKey("Fonts/A.ttf"), "466f6e74732f412e747466");
}

TEST_F(UiAssetsTests, ReadsTheUsersCopyFirstAndAcceptsUpperCaseKeys) {
  Write(folders.ProgramAssetsFolder / "Fonts/A.ttf", "program");
  Write(folders.UserAssetsFolder / "Fonts/A.ttf", "user");
  auto asset = ReadUiAsset(folders, "466F6E74732F412E747466");
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->Bytes, "user");
  EXPECT_EQ(asset->ContentType, "font/ttf");
}

TEST_F(UiAssetsTests, RefusedKeysAndFiles) {
  // Returns the refusal's sentence and checks the shared code on the way. A read that succeeds is
  // recorded as a failure and leaves early, before error() is asked of a result that holds an
  // asset.
  const auto message = [&](std::string_view key) {
    auto asset = ReadUiAsset(folders, key);
    EXPECT_FALSE(asset);
    if (asset) return std::string();
    EXPECT_EQ(asset.error().Code, "UiAssetsUnavailable");
    return asset.error().Message;
  };
  // 1201 digits is an odd count, but 1202 is even and would decode to 601 whole bytes, so the
  // second refusal cannot come from a digit left over.
  EXPECT_EQ(message(std::string(1201, 'a')), "Invalid UI asset key.");
  EXPECT_EQ(message(std::string(1202, 'a')), "Invalid UI asset key.");
  EXPECT_EQ(message("4"), "Invalid UI asset key.");
  EXPECT_EQ(message("zz"), "Invalid UI asset key.");
  // AssetKey encodes a string without judging it, so this key decodes well and the refusal comes
  // from the path rule applied to the decoded text.
  EXPECT_EQ(message(AssetKey("Fonts/../A.ttf")), "Invalid UI asset path.");
  EXPECT_EQ(message(AssetKey("Fonts/Missing.ttf")), "UI asset was not found.");
  Write(folders.UserAssetsFolder / "Companion/Walk.gif", "\x89PNG\r\n\x1a\n0000000000");
  EXPECT_EQ(message(AssetKey("Companion/Walk.gif")), "Choose a valid companion GIF.");
  Write(folders.UserAssetsFolder / "Companion/Dance.gif", Gif(4097, 10));
  EXPECT_EQ(message(AssetKey("Companion/Dance.gif")), "Companion GIF dimensions must be between 1 and 4096 pixels.");
  // Both sides sit exactly on the limit. The 20 bytes hold no picture of that size, so acceptance
  // rests on the head of the file.
  Write(folders.UserAssetsFolder / "Companion/Pickup.gif", Gif(4096, 4096));
  EXPECT_TRUE(ReadUiAsset(folders, AssetKey("Companion/Pickup.gif")));
  fs::create_directories(root / "outside");
  Write(root / "outside" / "B.ttf", "x");
  fs::create_directories(folders.UserAssetsFolder / "Fonts");
  // The link's own path is a valid asset path; the refusal needs the link to be followed to where
  // the file really is.
  fs::create_symlink(root / "outside" / "B.ttf", folders.UserAssetsFolder / "Fonts" / "B.ttf");
  EXPECT_EQ(message(AssetKey("Fonts/B.ttf")), "UI assets must stay inside their Assets folder.");
}

TEST_F(UiAssetsTests, SizeLimitIsSixteenMebibytes) {
  Write(folders.UserAssetsFolder / "Fonts/Big.ttf", std::string(kMaxAssetBytes, 'x'));
  EXPECT_TRUE(ReadUiAsset(folders, AssetKey("Fonts/Big.ttf")));
  Write(folders.UserAssetsFolder / "Fonts/Big.ttf", std::string(kMaxAssetBytes + 1, 'x'));
  EXPECT_EQ(ReadUiAsset(folders, AssetKey("Fonts/Big.ttf")).error().Message, "UI assets must be 16 MiB or smaller.");
}

TEST_F(UiAssetsTests, FontListing) {
  auto empty = ReadUiFontList(folders);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Fonts.empty());
  EXPECT_EQ(empty->Directory, (folders.UserAssetsFolder / "Fonts").string());

  // Six files and a folder come down to four fonts: Pearl.ttf counts once for both folders,
  // notes.txt has no font extension, and Sub.ttf is a folder. Pearl.ttf and pearl.ttf are two
  // fonts, which needs a file system that tells case apart.
  Write(folders.ProgramAssetsFolder / "Fonts/Pearl.ttf", "p");
  Write(folders.UserAssetsFolder / "Fonts/Pearl.ttf", "u");
  Write(folders.UserAssetsFolder / "Fonts/pearl.ttf", "u");
  Write(folders.UserAssetsFolder / "Fonts/Zeta.ttf", "z");
  Write(folders.UserAssetsFolder / "Fonts/alpha.otf", "a");
  Write(folders.UserAssetsFolder / "Fonts/notes.txt", "t");
  fs::create_directories(folders.UserAssetsFolder / "Fonts/Sub.ttf");
  auto listing = ReadUiFontList(folders);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->Fonts.size(), 4u);
  // The order goes by byte value, capitals before small letters: Pearl.ttf, Zeta.ttf, alpha.otf,
  // pearl.ttf.
  EXPECT_EQ(listing->Fonts[0], (UiFontEntry{"Pearl.ttf", "Pearl", AssetKey("Fonts/Pearl.ttf")}));
  EXPECT_EQ(listing->Fonts[1].Key, "Zeta.ttf");
  EXPECT_EQ(listing->Fonts[2], (UiFontEntry{"alpha.otf", "alpha", AssetKey("Fonts/alpha.otf")}));
  EXPECT_EQ(listing->Fonts[3].Name, "pearl");
  auto files = ReadUiAssetListing(folders);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->front().Path, folders.UserAssetsFolder / "Fonts/Pearl.ttf");
  EXPECT_EQ(ListingJson({{{"A.ttf", "A", "41"}}, "/d"}),
            R"({"Fonts":[{"Key":"A.ttf","Name":"A","UrlKey":"41"}],"Directory":"/d"})");
}

TEST_F(UiAssetsTests, FontLimitCountsBothFolders) {
  // 512 names fill the limit. F7.ttf in the user's folder is a second copy of a listed name and
  // adds nothing, while Extra.ttf makes 513 and the listing fails as a whole. Empty files will do,
  // because listing goes by name.
  for (int i = 0; i < 512; ++i) Write(folders.ProgramAssetsFolder / "Fonts" / ("F" + std::to_string(i) + ".ttf"), "");
  Write(folders.UserAssetsFolder / "Fonts/F7.ttf", "");
  EXPECT_TRUE(ReadUiFontList(folders));
  Write(folders.UserAssetsFolder / "Fonts/Extra.ttf", "");
  EXPECT_EQ(ReadUiFontList(folders).error().Message, "UI assets are limited to 512 files.");
}

TEST_F(UiAssetsTests, ChangesAreAnnouncedOnceTwoScansAgree) {
  const std::vector<UiAssetFileState> a{{"/a", 1, std::nullopt}};
  const std::vector<UiAssetFileState> b{{"/a", 2, std::nullopt}};
  UiAssetWatchState state{a, std::nullopt};
  EXPECT_FALSE(ConfirmUiAssetChange(state, a));
  // The first sight of `b` is held back, the second in a row confirms it, and from then on `b` is
  // the known listing, so a third sight is silent.
  EXPECT_FALSE(ConfirmUiAssetChange(state, b));
  EXPECT_TRUE(ConfirmUiAssetChange(state, b));
  EXPECT_FALSE(ConfirmUiAssetChange(state, b));
  // A change undone within a scan is never announced.
  EXPECT_FALSE(ConfirmUiAssetChange(state, a));
  EXPECT_FALSE(ConfirmUiAssetChange(state, b));
}

// The watcher's pace stepped by the test: each pause tells the test that a
// scan is done and waits for its go; a closed go channel ends the watcher.
struct SteppedPace {
  std::shared_ptr<Platform::Channels::BoundedSender<int>> Arrived;
  std::shared_ptr<Platform::Channels::BoundedReceiver<int>> Go;

  // A static coroutine that takes its channel ends by value: they are kept in the coroutine's own
  // frame, so a waiting pause does not depend on the SteppedPace object that started it.
  static Platform::Runtime::Task<bool> Pause(std::shared_ptr<Platform::Channels::BoundedSender<int>> arrived,
                                             std::shared_ptr<Platform::Channels::BoundedReceiver<int>> go) {
    int token = 0;
    (void)arrived->TrySend(std::move(token));
    const std::optional<int> next = co_await go->Receive();
    co_return next.has_value();
  }
  Platform::Runtime::Task<bool> operator()() const { return Pause(Arrived, Go); }
};

// Started before the main window exists, the watcher scans and announces
// changes all the same; it ends only once the main window has come and gone.
TEST_F(UiAssetsTests, TheWatcherOutlivesAMissingMainWindowUntilOneHasComeAndGone) {
  Platform::Runtime::Runtime runtime({.Workers = 1, .BlockingThreads = 1});
  Platform::FakeShell::FakeShell shell;
  auto [arrived_to, arrived] = Platform::Channels::MakeBounded<int>(8);
  auto [go_to, go] = Platform::Channels::MakeBounded<int>(8);
  const SteppedPace pace{std::make_shared<Platform::Channels::BoundedSender<int>>(std::move(arrived_to)),
                         std::make_shared<Platform::Channels::BoundedReceiver<int>>(std::move(go))};
  const Platform::Runtime::TaskHandle watcher = runtime.Spawn(WatchUiAssets(runtime, shell, folders, pace));
  // Each step: the watcher's go, then its next scan done (or its end).
  auto step = [&] {
    // Once the next arrival is in, the watcher is parked in its pause again, so the test can
    // change files and windows and read events without racing a scan.
    int token = 0;
    EXPECT_EQ(go_to.TrySend(std::move(token)), Platform::Channels::SendStatus::Sent);
    return arrived.BlockingReceive().has_value();
  };
  ASSERT_TRUE(arrived.BlockingReceive());  // The baseline scan, with no main window.
  // Written after the baseline scan has finished: a font already in the baseline would count as
  // known, and no event would follow.
  Write(folders.UserAssetsFolder / "Fonts/New.ttf", "n");
  ASSERT_TRUE(step());  // Seen once: not yet announced.
  EXPECT_TRUE(shell.Events.empty());
  ASSERT_TRUE(step());  // Seen twice: announced to every window.
  EXPECT_EQ(shell.Events, (std::vector<Platform::FakeShell::EmittedEvent>{{"", std::string(kChangedEvent), "null"}}));
  // One scan has to see the main window before it is taken away, because the watcher ends on a
  // window that was there and is gone.
  shell.Windows["main"] = {};
  ASSERT_TRUE(step());
  EXPECT_FALSE(watcher.IsFinished());
  shell.Windows.erase("main");
  // step() does not fit here: an ended watcher makes no further pause, and `pace` in this test
  // keeps the sending end open, so BlockingReceive would wait without end.
  int token = 0;
  ASSERT_EQ(go_to.TrySend(std::move(token)), Platform::Channels::SendStatus::Sent);
  watcher.BlockingJoin();  // Gone after it was there: the watcher has ended.
  EXPECT_EQ(shell.Events.size(), 1u);
}

TEST_F(UiAssetsTests, SchemeResponses) {
  EXPECT_EQ(UiAssetKeyFromPath("///4142"), "4142");
  // A failed read becomes a 404 with an empty body: the error's sentence does not go into the
  // response, and the content type falls back to plain bytes.
  const auto missing = UiAssetResponse(Logic::Unexpected(UiAssetsError("UI asset was not found.")));
  EXPECT_EQ(missing.Status, 404);
  EXPECT_TRUE(missing.Body.empty());
  const std::vector<std::pair<std::string, std::string>> headers{
      {"Content-Type", "application/octet-stream"}, {"X-Content-Type-Options", "nosniff"},
      {"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}};
  EXPECT_EQ(missing.Headers, headers);
  const auto found = UiAssetResponse(UiAsset{"bytes", "font/ttf"});
  EXPECT_EQ(found.Status, 200);
  EXPECT_EQ(found.Headers.front().second, "font/ttf");
}

// A font's bytes: a TrueType signature and `size` bytes in all.
std::string Font(size_t size, std::string_view signature = std::string_view("\x00\x01\x00\x00", 4)) {
  // The signature overwrites the first bytes without changing the length, and the min() calls
  // cover sizes shorter than the signature. Font(12) is 4 signature bytes and 8 times 'f'. The
  // default signature states its length because it begins with a zero byte, where a plain C string
  // would end.
  std::string bytes(size, 'f');
  bytes.replace(0, std::min(size, signature.size()), signature.substr(0, std::min(size, signature.size())));
  return bytes;
}

class FontImportTests : public UiAssetsTests {
 protected:
  Logic::Expected<std::string> Import(std::string_view name, std::string_view bytes) {
    return ImportUiFontFile(folders, name, bytes, files_);
  }
  fs::path UserFont(std::string_view name) { return folders.UserAssetsFolder / "Fonts" / name; }
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  Platform::FileCalls::SystemFileCalls files_;
};

TEST_F(FontImportTests, AFreeNameIsFoundAndNothingIsOverwritten) {
  EXPECT_EQ(*Import("Pearl.ttf", Font(12)), "Pearl.ttf");
  EXPECT_EQ(*Import("Pearl.ttf", Font(13)), "Pearl-1.ttf");
  EXPECT_EQ(Read(UserFont("Pearl.ttf")), Font(12));
  EXPECT_EQ(Read(UserFont("Pearl-1.ttf")), Font(13));
  Write(UserFont("A.TTF"), "taken");
  // The extension keeps its capitals in the numbered name. A WOFF2 signature under a TTF name is
  // accepted: it has to be a known signature, not the one that fits the extension.
  EXPECT_EQ(*Import("A.TTF", Font(20, "wOF2")), "A-1.TTF");
  EXPECT_EQ(Read(UserFont("A.TTF")), "taken");
  EXPECT_EQ(*Import("With spaces.woff", Font(20, "wOFF")), "With spaces.woff");
  const auto listed = ReadUiFontList(folders);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->Fonts.size(), 5u);
}

TEST_F(FontImportTests, AFontOnlyInTheProgramsFolderKeepsItsName) {
  Write(folders.ProgramAssetsFolder / "Fonts/Pearl.ttf", Font(12));
  EXPECT_EQ(*Import("Pearl.ttf", Font(14, "OTTO")), "Pearl.ttf");
  EXPECT_EQ(Read(UserFont("Pearl.ttf")), Font(14, "OTTO"));
}

TEST_F(FontImportTests, RefusalsLeaveTheDiskAsItWas) {
  // The first sentence answers a bad name, the second bad bytes. The name cases carry a sound
  // 12-byte font and the byte cases a good name, so a row has one fault and shows which check
  // caught it.
  const std::string name_message = "Choose a TTF, OTF, WOFF, or WOFF2 font with a valid filename.";
  const std::string file_message = "Choose a valid font file, 16 MiB or smaller.";
  struct Case {
    std::string Name;
    std::string Bytes;
    std::string Message;
  };
  const Case cases[] = {
      {"", Font(12), name_message},
      {std::string(177, 'n') + ".ttf", Font(12), name_message},  // 181 bytes.
      {".hidden.ttf", Font(12), name_message},
      {"a/b.ttf", Font(12), name_message},
      {"a:b.ttf", Font(12), name_message},
      {"a\\b.ttf", Font(12), name_message},
      {"a\tb.ttf", Font(12), name_message},
      {"a\x7f.ttf", Font(12), name_message},
      {"a\xC2\x85.ttf", Font(12), name_message},  // U+0085, a C1 control.
      {"a.exe", Font(12), name_message},
      {"a.gif", Font(12), name_message},
      {"noextension", Font(12), name_message},
      {"a.ttf", Font(11), file_message},
      {"a.ttf", Font(16 * 1024 * 1024 + 1), file_message},
      {"a.ttf", Font(64, "GIF8"), file_message},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Import(c.Name, c.Bytes).error(), UiAssetsError(c.Message)) << c.Name << " " << c.Bytes.size();
  // The refusals come before any folder is made, so not even an empty Assets folder is left
  // behind.
  EXPECT_FALSE(fs::exists(folders.UserAssetsFolder));
}

TEST_F(FontImportTests, EverySignatureAndTheLargestSizeAreStoredByteForByte) {
  int n = 0;
  for (std::string_view signature : {std::string_view("\x00\x01\x00\x00", 4), std::string_view("OTTO"),
                                     std::string_view("true"), std::string_view("typ1"), std::string_view("wOFF"),
                                     std::string_view("wOF2")}) {
    const std::string name = "S" + std::to_string(n++) + ".otf";
    EXPECT_EQ(*Import(name, Font(12, signature)), name);
  }
  std::string largest = Font(16 * 1024 * 1024);
  // Starts at 4 to leave the signature alone. The values change from step to step (4 at index 4,
  // 87 at index 4103), so a block repeated or moved in writing is likely to show in the
  // comparison.
  for (size_t i = 4; i < largest.size(); i += 4099) largest[i] = static_cast<char>(i % 251);
  EXPECT_EQ(*Import("Large.ttf", largest), "Large.ttf");
  EXPECT_EQ(Read(UserFont("Large.ttf")), largest);
  EXPECT_EQ(*Import(std::string(176, 'n') + ".ttf", Font(12)), std::string(176, 'n') + ".ttf");  // 180 bytes.
}

TEST_F(FontImportTests, TheListingAndTheNumberedNamesHaveTheirLimits) {
  // 127 listed fonts leave room for one more: New.ttf goes in as the 128th and Other.ttf is
  // refused. The program's fonts count towards this limit too, which is lower than the 512 of the
  // listing.
  for (int i = 0; i < 127; ++i) Write(folders.ProgramAssetsFolder / "Fonts" / ("F" + std::to_string(i) + ".ttf"), "x");
  EXPECT_EQ(*Import("New.ttf", Font(12)), "New.ttf");
  EXPECT_EQ(Import("Other.ttf", Font(12)).error(), UiAssetsError("UI fonts are limited to 128 files."));
  // Clears the way to the other limit: New.ttf, P.ttf and P-1 to P-99 make 101 fonts, under 128,
  // so the refusal comes from the names. With P.ttf and its 99 numbered forms taken, the import
  // gives up.
  fs::remove_all(folders.ProgramAssetsFolder);
  Write(UserFont("P.ttf"), "taken");
  for (int i = 1; i < 100; ++i) Write(UserFont("P-" + std::to_string(i) + ".ttf"), "taken");
  EXPECT_EQ(Import("P.ttf", Font(12)).error(),
            UiAssetsError("Too many fonts have this filename. Rename the file and try again."));
}

// The real file calls, with the user's "Fonts" folder turned into a link to
// `target` just before it is made (as if it happened between the listing and
// the import).
class LinkingFileCalls final : public Platform::FileCalls::FileCalls {
 public:
  explicit LinkingFileCalls(fs::path target) : target_(std::move(target)) {}
  // Needs the user's "Fonts" not to exist yet, since making the link fails on a taken path, so one
  // object serves one import. The real call afterwards finds a path that leads to a directory, and
  // the import goes on as if the folder had been made.
  Platform::Files::IoExpected<void> CreateDirectories(const fs::path& folder) const override {
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(target_, folder);
    return real_.CreateDirectories(folder);
  }
  Platform::Files::IoExpected<Platform::ScopedFd::ScopedFd> CreateNewForWriting(const fs::path& path) const override {
    return real_.CreateNewForWriting(path);
  }
  Platform::Files::IoExpected<void> WriteAll(const Platform::ScopedFd::ScopedFd& fd, std::string_view bytes) const override {
    return real_.WriteAll(fd, bytes);
  }
  Platform::Files::IoExpected<void> SyncFile(const Platform::ScopedFd::ScopedFd& fd) const override { return real_.SyncFile(fd); }
  Platform::Files::IoExpected<void> Close(Platform::ScopedFd::ScopedFd& fd) const override { return real_.Close(fd); }
  Platform::Files::IoExpected<void> RemoveFile(const fs::path& path) const override { return real_.RemoveFile(path); }

 private:
  fs::path target_;
  Platform::FileCalls::SystemFileCalls real_;
};

TEST_F(FontImportTests, AFontsFolderOutsideTheAssetsIsRefused) {
  fs::create_directories(root / "elsewhere");
  // Already a link when the fonts are counted: the listing refuses it.
  fs::create_directories(folders.UserAssetsFolder);
  fs::create_directory_symlink(root / "elsewhere", folders.UserAssetsFolder / "Fonts");
  EXPECT_EQ(Import("A.ttf", Font(12)).error(), UiAssetsError("UI assets must stay inside their Assets folder."));
  // Removes the link and not its target, so the count in the second half meets no Fonts folder and
  // "elsewhere" is still there for LinkingFileCalls.
  fs::remove(folders.UserAssetsFolder / "Fonts");
  // Made a link after the count: the import's own check refuses it.
  const LinkingFileCalls linking(root / "elsewhere");
  EXPECT_EQ(ImportUiFontFile(folders, "A.ttf", Font(12), linking).error(),
            UiAssetsError("Fonts must stay inside their Assets folder."));
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST_F(FontImportTests, AFailedWriteOrFlushLeavesNoFile) {
  // These three calls come once the new file has been created, so each failure has a file to take
  // away again.
  for (const auto call : {Platform::FileCalls::FileCall::Write, Platform::FileCalls::FileCall::Sync,
                          Platform::FileCalls::FileCall::Close}) {
    const Platform::FileCalls::FakeFileCalls failing(call);
    EXPECT_EQ(ImportUiFontFile(folders, "A.ttf", Font(12), failing).error(), UiAssetsError("injected fault"));
    EXPECT_EQ(failing.Removed(), failing.Created());
    EXPECT_FALSE(fs::exists(UserFont("A.ttf")));
  }
}

}  // namespace
}  // namespace Desktop::UiAssets
