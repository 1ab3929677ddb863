// CompanionPageTests: the companion page in its real window on the scripted
// host: the start-up (images, ReadCompanionScene, RevealCompanion), scenes
// falling as stickers, a user pose in place of the built-in one, the images'
// time limit and fallback, and reduced motion; screenshots into artifacts/.

#include "Desktop/Source/Windows/CompanionWindow.hpp"
#include "Desktop/Tests/Run/PageHarness.hpp"

#include <gtest/gtest.h>

namespace Desktop::Testing {
namespace {

// At document start: console errors recorded, and the reduced-motion query
// switchable by the test.
constexpr std::string_view kCompanionProbe = R"JS((() => {
  window.__companionErrors = [];
  const error = console.error.bind(console);
  console.error = (...args) => { window.__companionErrors.push(args.map(String).join(" ")); error(...args); };
  const listeners = new Set();
  const query = { matches: false, media: "(prefers-reduced-motion: reduce)",
    addEventListener: (type, listener) => listeners.add(listener),
    removeEventListener: (type, listener) => listeners.delete(listener) };
  const real = window.matchMedia.bind(window);
  window.matchMedia = (text) => (text.includes("prefers-reduced-motion") ? query : real(text));
  window.__setReducedMotion = (on) => { query.matches = on; for (const listener of listeners) listener(query); };
})();)JS";

// The asset key of a user asset path (its bytes in lower-case hexadecimal).
std::string AssetKey(std::string_view path) {
  static const char* digits = "0123456789abcdef";
  std::string key;
  // The loop variable is unsigned so that a byte above 0x7F shifts to an index from 8 to 15; as a
  // signed char it would be negative and index before the table.
  for (unsigned char c : path) {
    // The high half goes first and each byte gives exactly two digits: 'W' is 0x57 and adds "57",
    // '/' is 0x2F and adds "2f".
    key += digits[c >> 4];
    key += digits[c & 15];
  }
  return key;
}

// Builds the JSON used both as the reply to ReadCompanionScene and as a CompanionPickup payload.
// `entries` is pasted in raw, so several entries must already be joined by commas, and an empty
// string gives an empty array. The generation is fixed at 1 to match the window OpenCompanion
// creates; a test that needs another generation or scale writes its JSON by hand.
std::string Scene(int event, std::string entries, std::string session = "s1") {
  return R"({"Enabled":true,"Generation":"1","EventId":")" + std::to_string(event) + R"(","SessionId":")" + session +
         R"(","Entries":[)" + entries + R"(],"Scale":100})";
}

// `quantity` is quoted here, but `gross` is pasted in as raw JSON, so the caller passes either
// null or a string with its own quotes, such as R"("300")".
std::string Entry(int item, std::string quantity, std::string gross, bool rare = false) {
  return R"({"ItemId":)" + std::to_string(item) + R"(,"IconKey":"","Quantity":")" + quantity +
         R"(","UnitPrice":null,"Gross":)" + gross + R"(,"Rare":)" + (rare ? "true" : "false") + "}";
}

class CompanionPageTests : public PageHarness {
 protected:
  static PageOptions Options(std::vector<std::string> leave_out = {}) {
    PageOptions options;
    options.Scripts = {std::string(kCompanionProbe)};
    options.LeaveOut = std::move(leave_out);
    return options;
  }

  // Builds the companion window of generation 1 over the whole screen.
  bool OpenCompanion(GtkShell& shell) {
    label_ = "companion";
    // The generation given here has to agree with the one in Scene, because the page ignores
    // pickups of another generation.
    return shell.CreateWindow(CompanionWindow::CompanionWindowSettings(1)) &&
           shell.SetSize("companion", {2560, 1440}) && shell.SetPosition("companion", {0, 0});
  }
  // Moves the page's clock in frames of 1/60 s.
  void Frames(int count) {
    // The clock advances before the frame is run, so the frame's callbacks see the new time. Sixty
    // frames make one second of page time, however long the script really takes.
    Run("for (let i = 0; i < " + std::to_string(count) +
        "; i++) { window.__TEST_CLOCK__.advance(1000 / 60); window.__TEST_CLOCK__.frame(); }");
  }
  // Runs frames until the script answers true, at most `limit` of them.
  bool FramesUntil(std::string_view script, int limit = 600) {
    // The script is asked before each batch of five frames, so a condition that already holds
    // costs no page time. The default limit of 600 frames is ten seconds of page time; a limit
    // that is not a multiple of five is rounded up to the next one.
    for (int frame = 0; frame < limit; frame += 5) {
      if (Page(script) == "true") return true;
      Frames(5);
    }
    // Asks once more, since the last batch of frames may have brought the condition about.
    return Page(script) == "true";
  }
  // Waits for the page's call to RevealCompanion, not for a visible window. Each poll also moves
  // the page's clock by one frame, so a start-up step that waits for a frame or a timer can go on.
  bool Revealed() {
    // The clock exists only once the document has started.
    return WaitUntil([&] {
      (void)Page("window.__TEST_CLOCK__?.advance(1000 / 60); window.__TEST_CLOCK__?.frame(); return true;");
      return CallCount("RevealCompanion") > 0;
    });
  }
  std::string Errors() { return Page("return window.__companionErrors;"); }
  int Count(std::string_view selector) {
    // The selector passes through Js because selectors here contain quotes of their own. The
    // page's answer is text, hence the conversion to a number.
    return std::atoi(Page("return document.querySelectorAll(" + Js(selector) + ").length;").c_str());
  }
};

TEST_F(CompanionPageTests, ReadsItsSceneRevealsItselfAndDropsThePickups) {
  const int code = RunPage(
      [&](GtkShell& shell) {
        // The replies are set before the window opens, since the page asks for its scene during
        // start-up. This scene's id of 3 is the mark that later pickups are measured against.
        Reply("ReadCompanionScene", Scene(3, Entry(5, "2", R"("300")") + "," + Entry(9, "1", "null", true)));
        Reply("RevealCompanion", "null");
        ASSERT_TRUE(OpenCompanion(shell));
        ASSERT_TRUE(Revealed());
        EXPECT_EQ(LastArguments("ReadCompanionScene"), R"({"generation":"1"})");
        EXPECT_EQ(LastArguments("RevealCompanion"), R"({"generation":"1"})");
        EXPECT_EQ(Page("return document.title;"), R"("Dravel — Pebblit")");
        EXPECT_EQ(Page("return document.body.getAttribute('aria-hidden');"), R"("true")");
        // RevealCompanion has only a scripted reply here, so the test shows the window itself.
        ASSERT_TRUE(shell.Show("companion"));
        // Without a compositor under Xvfb a transparent window keeps what it
        // painted before; the shots get a backdrop of their own.
        Run("document.body.style.background = '#2b3542'");
        Frames(20);
        EXPECT_EQ(Count(".CompanionDrop"), 2);
        EXPECT_EQ(Count(".CompanionDrop[data-rare='true'] .CompanionRareMark:not([hidden])"), 1);
        EXPECT_EQ(Page("return document.querySelector('.CompanionQuantity:not([hidden])')?.textContent ?? null;"),
                  R"("×2")");
        // A scene of another generation, an old one, then a new one.
        ASSERT_TRUE(Emit("CompanionPickup", R"({"Generation":"2","EventId":"9","SessionId":"s1","Entries":[)" +
                                                 Entry(7, "1", "null") + "]}"));
        // This scene has the right generation, but its id of 2 is below the 3 already read, so it
        // must be dropped.
        ASSERT_TRUE(Emit("CompanionPickup", Scene(2, Entry(7, "1", "null"))));
        // The gross is 2^64 - 1. A JavaScript number would round it to 18446744073709551616, so
        // the label checked further down is right only if the page never turns the text into a
        // plain number.
        ASSERT_TRUE(Emit("CompanionPickup", Scene(4, Entry(8, "4", R"("18446744073709551615")"))));
        // Two drops from the first scene and one from scene 4 make three; accepting either of the
        // refused scenes would give more.
        ASSERT_TRUE(PageShows("return document.querySelectorAll('.CompanionDrop').length;", "3"));
        Frames(30);
        Screenshot("companion-falling");
        // Two of one item merge once both lie on the floor.
        ASSERT_TRUE(Emit("CompanionPickup", Scene(5, Entry(11, "2", R"("20")"))));
        ASSERT_TRUE(Emit("CompanionPickup", Scene(6, Entry(11, "3", R"("30")"))));
        EXPECT_TRUE(FramesUntil("return document.querySelector(\".CompanionFeedback[data-kind='Merge']\") !== null;"));
        Screenshot("companion-merge");
        // The merged sticker carries the sum of both quantities, 2 + 3 = 5.
        EXPECT_TRUE(
            FramesUntil("return [...document.querySelectorAll('.CompanionQuantity')].some((e) => e.textContent === '×5');"));
        // The character collects them one by one; the label shows the exact silver.
        EXPECT_TRUE(FramesUntil("return [...document.querySelectorAll('.CompanionSilverValue')].map((e) => e.textContent)"
                                ".includes('+18,446,744,073,709,551,615');",
                                120 * 60));
        Screenshot("companion-collection");
        // Compares the two counts instead of naming a number, because how many labels are on
        // screen at this moment depends on the collection's timing.
        EXPECT_EQ(Count(".CompanionSilverIcon[alt='Silver']"), Count(".CompanionSilverValue"));
        EXPECT_EQ(Errors(), "[]");
      },
      Options());
  // A failed ASSERT inside the lambda only leaves the lambda, so the exit code is still checked
  // out here.
  EXPECT_EQ(code, 0);
}

TEST_F(CompanionPageTests, ANewSessionClearsTheScreenAndTheScaleSizesTheCharacter) {
  const int code = RunPage(
      [&](GtkShell& shell) {
        Reply("ReadCompanionScene", Scene(1, Entry(5, "1", "null") + "," + Entry(6, "1", "null")));
        Reply("RevealCompanion", "null");
        ASSERT_TRUE(OpenCompanion(shell));
        ASSERT_TRUE(Revealed());
        Frames(2);
        EXPECT_EQ(Count(".CompanionDrop"), 2);
        const std::string width = "return parseFloat(document.querySelector('.CompanionSprite').style.width);";
        const double normal = std::atof(Page(width).c_str());
        // Guards the ratio checks below: with a width of 0, both twice and half of it would match
        // trivially.
        EXPECT_GT(normal, 100);
        ASSERT_TRUE(Emit("CompanionPickup", R"({"Generation":"1","EventId":"2","SessionId":"s2","Entries":[)" +
                                                 Entry(7, "1", "null") + R"(],"Scale":300})"));
        // The session changes from s1 to s2, so the two old drops go and only the new one remains;
        // without the clearing there would be three.
        ASSERT_TRUE(PageShows("return document.querySelectorAll('.CompanionDrop').length;", "1"));
        Frames(2);
        // A scale of 300 gives twice the width at 100, not three times, so the page caps the scale
        // at 200.
        EXPECT_NEAR(std::atof(Page(width).c_str()), 2 * normal, 0.5);
        // A scene without entries still applies its scale. The 20 is raised to 50, which is why
        // half the normal width is expected and not a fifth.
        ASSERT_TRUE(Emit("CompanionPickup", R"({"Generation":"1","EventId":"3","SessionId":"s2","Entries":[],"Scale":20})"));
        Frames(2);
        EXPECT_NEAR(std::atof(Page(width).c_str()), normal / 2, 0.5);
      },
      Options());
  EXPECT_EQ(code, 0);
}

TEST_F(CompanionPageTests, ReducedMotionCollectsAtOnceAndShowsTheStillPicture) {
  const int code = RunPage(
      [&](GtkShell& shell) {
        Reply("ReadCompanionScene", Scene(1, ""));
        Reply("RevealCompanion", "null");
        ASSERT_TRUE(OpenCompanion(shell));
        ASSERT_TRUE(Revealed());
        ASSERT_TRUE(shell.Show("companion"));
        // Calls the listeners the page registered on the probe's query, so the change takes effect
        // in the running page without a reload.
        Run("window.__setReducedMotion(true)");
        EXPECT_EQ(Page("return document.querySelector('.CompanionStill').hidden;"), "false");
        EXPECT_EQ(Page("return document.querySelector('.CompanionSprite').hidden;"), "true");
        ASSERT_TRUE(Emit("CompanionPickup", Scene(2, Entry(5, "3", R"("1234567")"))));
        // Ten frames are about a sixth of a second, so the silver has to appear almost at once,
        // with no fall or walk before it.
        ASSERT_TRUE(FramesUntil("return document.querySelector('.CompanionSilverValue') !== null;", 10));
        EXPECT_EQ(Count(".CompanionDrop"), 0);
        EXPECT_EQ(Page("return document.querySelector('.CompanionSilverValue')?.textContent ?? null;"),
                  R"("+1,234,567")");
        EXPECT_EQ(Count(".CompanionBurst:not([hidden])"), 0);
        Run("window.__setReducedMotion(false)");
        EXPECT_EQ(Page("return document.querySelector('.CompanionStill').hidden;"), "true");
      },
      Options());
  EXPECT_EQ(code, 0);
}

TEST_F(CompanionPageTests, AUserPoseReplacesTheBuiltInOne) {
  const int code = RunPage(
      [&](GtkShell& shell) {
        // A 1 x 1 GIF is all the page needs to take it.
        const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
                              "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                              43);
        // The bytes were built with an explicit length of 43 because they contain zero bytes, at
        // the first of which a plain C string would end.
        ServeUiAssetBytes(AssetKey("Companion/Walk.gif"), gif, "image/gif");
        Reply("ReadCompanionScene", Scene(1, ""));
        Reply("RevealCompanion", "null");
        ASSERT_TRUE(OpenCompanion(shell));
        ASSERT_TRUE(Revealed());
        Frames(1);
        const std::string src = Page("return document.querySelector('.CompanionSprite').src;");
        // The hexadecimal key in the address shows that the sprite uses the user's file and not
        // the built-in pose.
        EXPECT_NE(src.find(AssetKey("Companion/Walk.gif")), std::string::npos) << src;
        // The other poses come from the program's own folder after the user's 404.
        const auto requests = UiAssetRequests();
        // Each of the five poses is asked for once among the user's assets, including those that
        // have no user copy.
        EXPECT_EQ(requests.size(), 5u);
        // A natural width of 1 proves that the served picture was decoded, which the address alone
        // would not.
        EXPECT_EQ(Page("return document.querySelector('.CompanionSprite').naturalWidth;"), "1");
      },
      Options());
  EXPECT_EQ(code, 0);
}

TEST_F(CompanionPageTests, APoseThatNeverLoadsEndsTheStartUpAfterTenSeconds) {
  const int code = RunPage(
      [&](GtkShell& shell) {
        HoldUiAssets(true);
        Reply("ReadCompanionScene", Scene(1, ""));
        Reply("RevealCompanion", "null");
        ASSERT_TRUE(OpenCompanion(shell));
        // All five requests must be out before the clock moves, so that the held images are
        // already being waited for when the time limit is measured.
        ASSERT_TRUE(WaitUntil([&] { return UiAssetRequests().size() == 5; }));
        // 9999 ms must pass without an error and the next one must bring it, which pins the limit
        // at exactly 10000 ms.
        Advance(9999);
        EXPECT_EQ(Errors(), "[]");
        Advance(1);
        // Five images are held back, yet a single error is expected: the first failed pose ends
        // the start-up.
        ASSERT_TRUE(PageShows("return window.__companionErrors;", R"(["Companion Walk could not be loaded."])"));
        // Gives a page that wrongly went on the frames in which to make its calls, so the zero
        // counts below mean something.
        Frames(10);
        EXPECT_EQ(CallCount("ReadCompanionScene"), 0u);
        EXPECT_EQ(CallCount("RevealCompanion"), 0u);
        EXPECT_EQ(Count(".CompanionStage"), 0);
      },
      Options());
  EXPECT_EQ(code, 0);
}

TEST_F(CompanionPageTests, APoseWithoutAnyCopyIsMissingOrInvalid) {
  const int code = RunPage(
      [&](GtkShell& shell) {
        Reply("ReadCompanionScene", Scene(1, ""));
        Reply("RevealCompanion", "null");
        ASSERT_TRUE(OpenCompanion(shell));
        // The clock has not been moved, so this failure comes from the images' own answers and not
        // from the time limit; its message differs accordingly.
        ASSERT_TRUE(PageShows("return window.__companionErrors;", R"(["Companion Walk is missing or invalid."])"));
        Frames(10);
        EXPECT_EQ(CallCount("RevealCompanion"), 0u);
      },
      Options({"Assets/Gifs/Pebblit/Walk.gif"}));
  // Leaves out the built-in Walk picture. No user copy is served either, so both places the page
  // looks in fail.
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace Desktop::Testing
