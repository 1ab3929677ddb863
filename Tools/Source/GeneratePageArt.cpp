// GeneratePageArt: draws the page's artwork from our own shapes (PNG through
// ArtCanvas, SVG as text) and synthesizes its sound cue, so no image or sound
// file is committed and every build writes the same bytes.
//
//   GeneratePageArt OUTPUT_DIR LIST
//
// Writes each file under OUTPUT_DIR at its page path ("Assets/images/Down.png")
// and LIST, the NAME=PATH lines of them all for EmbedFiles. A file whose bytes
// are unchanged is not rewritten.

#include "Tools/Source/ArtCanvas.hpp"
#include "Tools/Source/ArtGif.hpp"
#include "Tools/Source/CompanionArt.hpp"
#include "Tools/Source/PingTone.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Tools::ArtCanvas;

constexpr Colour kGold{228, 190, 108};
constexpr Colour kPale{254, 236, 212};
constexpr Colour kDark{29, 29, 34};
constexpr Colour kWindow{53, 53, 58};
constexpr Colour kSilver{196, 202, 214};
constexpr Colour kClear{0, 0, 0, 0};

// Works on its own copy, so the palette constants stay as they are. The alpha is replaced, not
// multiplied by the old one.
Colour WithAlpha(Colour colour, uint8_t alpha) {
  colour.A = alpha;
  return colour;
}

// Multiplies the three channels, cuts them off at 255 and leaves the alpha alone. Shade(kGold,
// 1.15) turns 228, 190, 108 into 255, 218, 124. The factor must not be negative, as a negative
// product does not fit the unsigned channel.
Colour Shade(Colour colour, double factor) {
  const auto channel = [&](uint8_t value) { return static_cast<uint8_t>(std::min(255.0, value * factor)); };
  return {channel(colour.R), channel(colour.G), channel(colour.B), colour.A};
}

// A colour around the hue wheel, for the per-class portraits.
Colour Hue(double degrees, double lightness) {
  // The wheel has six sectors of 60 degrees; in each, one channel is full, one is zero and x is
  // the one in between. At 90 degrees h is 1.5 and x is 0.5, which gives r = 0.5 and g = 1. At 360
  // degrees h is 6 and falls to the last branch with x = 0, which is plain red again.
  const double h = degrees / 60;
  const double x = 1 - std::abs(std::fmod(h, 2) - 1);
  double r = 0, g = 0, b = 0;
  if (h < 1) r = 1, g = x;
  else if (h < 2) r = x, g = 1;
  else if (h < 3) g = 1, b = x;
  else if (h < 4) g = x, b = 1;
  else if (h < 5) r = x, b = 1;
  else r = 1, b = x;
  // The base of 40 keeps even an empty channel above black. With lightness 0.8 the channels run
  // from 40 to 168; a lightness above about 1.34 would overflow the byte.
  const auto channel = [&](double value) { return static_cast<uint8_t>(40 + value * 160 * lightness); };
  return {channel(r), channel(g), channel(b)};
}

// One finished file. The name is its page path and also its place below the output folder; empty
// bytes mean that it could not be made, which main treats as an error.
struct Art {
  std::string Name;
  std::string Bytes;
};

using Draw = std::function<void(Canvas&)>;

// Runs the drawing at once, before it returns. That is why the callers' lambdas may capture loop
// variables by reference: nothing keeps them for later.
Art Png(std::string name, int width, int height, const Draw& draw) {
  Canvas canvas(width, height);
  draw(canvas);
  return {std::move(name), canvas.Png()};
}

// A coin: rim, face and a small highlight.
void Coin(Canvas& canvas, Point centre, double radius, Colour colour) {
  // All sizes are fractions of the radius, so the same coin works at any scale. Later fills lie
  // over earlier ones: rim, then face, then highlight. For a radius of 20 at (24, 24), the
  // highlight is centred on (19, 18), up and to the left, since y grows downwards.
  canvas.Fill(Circle(centre, radius), Gradient(Shade(colour, 1.15), {centre.X, centre.Y - radius}, Shade(colour, 0.6),
                                               {centre.X, centre.Y + radius}));
  canvas.Fill(Circle(centre, radius * 0.72), Solid(Shade(colour, 0.85)));
  canvas.Fill(Ellipse({centre.X - radius * 0.25, centre.Y - radius * 0.3}, radius * 0.28, radius * 0.14),
              Solid(WithAlpha(kPale, 150)));
}

// A person's head and shoulders.
void Bust(Canvas& canvas, Point centre, double size, Colour colour) {
  // The figure reaches from 0.42 of the size above the centre to 0.6 below it. For the 48-pixel
  // Human icon (centre 26, size 40) the shoulders end at 50, past the canvas, so its lower edge
  // cuts them off.
  canvas.Fill(Circle({centre.X, centre.Y - size * 0.22}, size * 0.2), Solid(colour));
  canvas.Fill(Ellipse({centre.X, centre.Y + size * 0.34}, size * 0.36, size * 0.26), Solid(colour));
}

std::vector<Art> GeneralImages() {
  std::vector<Art> art;
  art.push_back(Png("Assets/images/Diamond.png", 32, 32, [](Canvas& c) {
    c.Fill(Polygon({{16, 2}, {30, 16}, {16, 30}, {2, 16}}), Gradient(kPale, {16, 2}, kGold, {16, 30}));
    c.Fill(Polygon({{16, 8}, {24, 16}, {16, 24}, {8, 16}}), Solid(Shade(kGold, 0.75)));
  }));
  art.push_back(Png("Assets/images/LootReport.png", 48, 48, [](Canvas& c) {
    c.Fill(RoundRect(9, 4, 30, 40, 4), Gradient(kPale, {0, 4}, Shade(kPale, 0.78), {0, 44}));
    // Four lines of text, 7 pixels apart from y = 13 to y = 34. The last is shorter, like the end
    // of a paragraph, and the coin is drawn afterwards so that it lies over the page's corner.
    for (int line = 0; line < 4; ++line) c.Fill(Rect(14, 13 + line * 7, line == 3 ? 12 : 20, 3), Solid(kWindow));
    Coin(c, {34, 36}, 9, kGold);
  }));
  art.push_back(Png("Assets/images/Down.png", 32, 32, [](Canvas& c) {
    c.Fill(Polygon({{6, 11}, {10, 7}, {16, 14}, {22, 7}, {26, 11}, {16, 23}}), Solid(kPale));
  }));
  art.push_back(Png("Assets/images/edit-modal/Apply.png", 48, 48, [](Canvas& c) {
    c.Fill(Circle({24, 24}, 21), Gradient({92, 170, 92}, {0, 3}, {48, 112, 54}, {0, 45}));
    c.Fill(Join(Line({13, 25}, {21, 33}, 6), Line({20, 33}, {36, 16}, 6)), Solid(kPale));
  }));
  art.push_back(Png("Assets/images/edit-modal/DeleteIcon.png", 48, 48, [](Canvas& c) {
    c.Fill(RoundRect(12, 14, 24, 29, 3), Gradient({214, 92, 78}, {0, 14}, {150, 52, 44}, {0, 43}));
    c.Fill(RoundRect(9, 8, 30, 5, 2), Solid({214, 92, 78}));
    c.Fill(RoundRect(19, 4, 10, 5, 2), Solid({214, 92, 78}));
    // The bars start at x = 17, 23 and 29, and their alpha of 200 lets some of the red body show
    // through.
    for (int bar = 0; bar < 3; ++bar) c.Fill(Rect(17 + bar * 6, 19, 2.5, 19), Solid(WithAlpha(kPale, 200)));
  }));
  // One silver coin for the tooltip and for the HUD's and companion's labels.
  for (const char* name : {"Assets/images/tooltip/Silver.png", "Assets/images/hud/Silver.png"})
    art.push_back(Png(name, 32, 32, [](Canvas& c) { Coin(c, {16, 16}, 13, kSilver); }));
  return art;
}

std::vector<Art> BuffImages() {
  std::vector<Art> art;
  art.push_back(Png("Assets/images/buffs/Grinding.png", 48, 48, [](Canvas& c) {
    // The sword is built upright as one joined shape, so turning it moves blade, guard and grip
    // together and one gradient covers them all.
    const Shape blade = Join(Polygon({{22, 4}, {26, 4}, {26, 32}, {24, 36}, {22, 32}}), Rect(16, 32, 16, 4));
    const Shape sword = Join(blade, Rect(22, 36, 4, 9));
    // The same shape is turned by 40 degrees each way about the canvas centre, which makes the
    // swords cross; the gold one is drawn second and lies on top.
    c.Fill(Rotate(sword, {24, 24}, 40), Gradient(kPale, {0, 4}, kSilver, {0, 44}));
    c.Fill(Rotate(sword, {24, 24}, -40), Gradient(kPale, {0, 4}, kGold, {0, 44}));
  }));
  art.push_back(Png("Assets/images/buffs/DropRate.png", 48, 48, [](Canvas& c) {
    const Colour leaf{102, 186, 96};
    // The leaf centres are 10 pixels from the middle and the radius is 9, so neighbours overlap
    // but a small hole stays at the centre; the gold disc drawn next covers it. Each gradient is
    // tied to its own leaf's top and bottom, so all four are shaded alike.
    for (const Point centre : {Point{24, 14}, Point{34, 24}, Point{24, 34}, Point{14, 24}})
      c.Fill(Circle(centre, 9), Gradient(Shade(leaf, 1.2), {0, centre.Y - 9}, Shade(leaf, 0.7), {0, centre.Y + 9}));
    c.Fill(Circle({24, 24}, 4), Solid(kGold));
  }));
  art.push_back(Png("Assets/images/buffs/DropEvent50.png", 48, 48, [](Canvas& c) {
    Coin(c, {24, 24}, 20, kGold);
    // A half-transparent blue facet over the coin's left half; the coin has to be drawn first to
    // show through it.
    c.Fill(Polygon({{24, 10}, {24, 38}, {14, 31}, {12, 20}}), Solid(WithAlpha({120, 200, 255}, 170)));
  }));
  art.push_back(Png("Assets/images/buffs/DropEvent.png", 48, 48, [](Canvas& c) {
    Coin(c, {24, 24}, 20, kGold);
    c.Fill(Star({24, 25}, 12, 5, 5), Solid(kPale));
  }));
  art.push_back(Png("Assets/images/buffs/DawnlandBoss.png", 48, 48, [](Canvas& c) {
    c.Fill(Circle({24, 28}, 16), Gradient({255, 196, 96}, {0, 12}, {214, 96, 48}, {0, 44}));
    c.Fill(Polygon({{10, 22}, {16, 8}, {24, 18}, {32, 8}, {38, 22}}), Solid(kGold));
    c.Fill(Rect(10, 22, 28, 4), Solid(Shade(kGold, 0.8)));
  }));
  return art;
}

// The saved velsorn buffs' images, written as SVG text.
std::vector<Art> BuffVectors() {
  // The opening tag that the four pictures share. The hex colours in the texts repeat the palette
  // by hand: #e4be6c is kGold, #feecd4 kPale, #c4cad6 kSilver and #35353a kWindow. A change to
  // those constants does not reach the SVG files.
  const std::string head = R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">)";
  return {
      {"Assets/images/buffs/castle.svg",
       head + R"(<path fill="#e4be6c" d="M8 42V18h6v5h5v-9h4v-6h2v6h4v9h5v-5h6v24H28v-8a4 4 0 0 0-8 0v8z"/></svg>)" "\n"},
      {"Assets/images/buffs/crest.svg",
       head + R"(<path fill="#6d5a50" d="M24 4l17 6v12c0 11-8 19-17 22C15 41 7 33 7 22V10z"/>)"
              R"(<path fill="#e4be6c" d="M24 11l3 7 7 .5-5.5 4.5 2 7L24 26l-6.5 4 2-7L14 18.5l7-.5z"/></svg>)" "\n"},
      {"Assets/images/buffs/old-moon-token.svg",
       head + R"(<circle cx="24" cy="24" r="20" fill="#c4cad6"/><circle cx="24" cy="24" r="15" fill="#35353a"/>)"
              R"(<path fill="#feecd4" d="M29 13a12 12 0 1 0 0 22a10 10 0 1 1 0-22z"/></svg>)" "\n"},
      {"Assets/images/buffs/night.svg",
       head + R"(<rect width="48" height="48" rx="8" fill="#23233a"/>)"
              R"(<path fill="#feecd4" d="M30 9a15 15 0 1 0 9 25a12 12 0 1 1-9-25z"/>)"
              R"(<circle cx="12" cy="12" r="1.6" fill="#e4be6c"/><circle cx="38" cy="40" r="1.2" fill="#e4be6c"/></svg>)" "\n"},
  };
}

// Tooltip art per item tier: the backdrop and its frame.
std::vector<Art> TooltipImages() {
  // HudImages has the same six colours in the same order for its slot frames. Change both lists
  // together, or an item's tooltip and its slot will disagree about the tier's colour.
  const std::pair<const char*, Colour> tiers[] = {{"Gray", {154, 154, 160}}, {"Green", {111, 191, 74}},
                                                  {"Blue", {63, 143, 217}},  {"Yellow", {232, 197, 71}},
                                                  {"Red", {217, 80, 63}},    {"Purple", {155, 89, 208}}};
  std::vector<Art> art;
  for (const auto& [name, colour] : tiers) {
    art.push_back(Png(std::string("Assets/images/tooltip/Background") + name + ".png", 190, 130, [&](Canvas& c) {
      c.Fill(Rect(0, 0, 190, 130), Gradient(Shade(kDark, 1.1), {0, 0}, kDark, {0, 130}));
      // A wash of the tier's colour over the top 48 rows, fading from alpha 96 to nothing so that
      // it has no visible lower edge.
      c.Fill(Rect(0, 0, 190, 48), Gradient(WithAlpha(colour, 96), {0, 0}, WithAlpha(colour, 0), {0, 48}));
    }));
    art.push_back(Png(std::string("Assets/images/tooltip/Frame") + name + ".png", 190, 130, [&](Canvas& c) {
      // Cutting the smaller rectangle out of the larger leaves a border 2 pixels wide with a
      // transparent middle, through which the backdrop can show.
      c.Fill(Cut(RoundRect(0, 0, 190, 130, 6), RoundRect(2, 2, 186, 126, 5)),
             Gradient(Shade(colour, 1.2), {0, 0}, Shade(colour, 0.55), {0, 130}));
      // A faint highlight one pixel high, just below the top border; it stops 6 pixels short of
      // either side, clear of the rounded corners.
      c.Fill(Rect(6, 2, 178, 1), Solid(WithAlpha(kPale, 90)));
    }));
  }
  return art;
}

// The monster damage types of spots and saved sessions.
std::vector<Art> DamageTypeImages() {
  std::vector<Art> art;
  art.push_back(Png("Assets/images/Frontier.png", 48, 48, [](Canvas& c) {
    c.Fill(Polygon({{2, 42}, {18, 12}, {28, 28}, {34, 20}, {46, 42}}), Gradient(kSilver, {0, 12}, kWindow, {0, 42}));
    // The snow cap shares its tip (18, 12) with the left peak above, so moving one means moving
    // the other.
    c.Fill(Polygon({{18, 12}, {23, 21}, {18, 19}, {14, 20}}), Solid(kPale));
  }));
  art.push_back(Png("Assets/images/SylvanMonster.png", 48, 48, [](Canvas& c) {
    c.Fill(Rotate(Ellipse({24, 22}, 10, 18), {24, 24}, 35), Gradient({140, 210, 110}, {0, 4}, {52, 120, 60}, {0, 44}));
    // The leaf's vein is partly transparent, so it darkens the green below it instead of covering
    // it.
    c.Fill(Line({14, 38}, {32, 10}, 2), Solid(WithAlpha(kDark, 160)));
  }));
  art.push_back(Png("Assets/images/Human.png", 48, 48, [](Canvas& c) { Bust(c, {24, 26}, 40, kPale); }));
  art.push_back(Png("Assets/images/DemiHuman.png", 48, 48, [](Canvas& c) {
    Bust(c, {24, 27}, 38, {214, 168, 120});
    // The two horns mirror each other about x = 24: the x values of matching corners add up to 48.
    // They are drawn after the bust so that they lie over the head.
    c.Fill(Polygon({{15, 14}, {12, 3}, {20, 12}}), Solid(kPale));
    c.Fill(Polygon({{33, 14}, {36, 3}, {28, 12}}), Solid(kPale));
  }));
  art.push_back(Png("Assets/images/Monster.png", 48, 48, [](Canvas& c) {
    c.Fill(Circle({24, 24}, 20), Solid({120, 40, 40}));
    // Three parallel scratches, 8 pixels apart and each leaning 6 to the right. They start at x =
    // 13, 21 and 29 and end at 19, 27 and 35, which centres the group on the canvas.
    for (int claw = 0; claw < 3; ++claw)
      c.Fill(Line({13.0 + claw * 8, 12}, {19.0 + claw * 8, 36}, 3.5), Solid(kPale));
  }));
  return art;
}

// The HUD's frames, slots, lines, lamps and icons; the custom layout has its
// own vertical line and slot holder.
std::vector<Art> HudImages() {
  std::vector<Art> art;
  const Colour ember{245, 186, 58};
  art.push_back(Png("Assets/images/hud/HuntPlaceFrame.png", 460, 80, [&](Canvas& c) {
    // The panel is slightly transparent, so what lies behind it stays faintly visible; the border
    // and the gold diamond on its left edge are opaque and drawn over it.
    c.Fill(RoundRect(0, 0, 460, 80, 10), Gradient(WithAlpha(kDark, 235), {0, 0}, WithAlpha(kWindow, 220), {0, 80}));
    c.Fill(Cut(RoundRect(0, 0, 460, 80, 10), RoundRect(2, 2, 456, 76, 9)), Gradient(kGold, {0, 0}, Shade(kGold, 0.5), {0, 80}));
    c.Fill(Polygon({{0, 40}, {10, 30}, {20, 40}, {10, 50}}), Solid(kGold));
  }));
  art.push_back(Png("Assets/images/hud/HuntPlaceIcon.png", 32, 32, [&](Canvas& c) {
    // A map pin: a disc joined to a triangle whose tip points down at (16, 30). The gradient runs
    // over the joined shape, so no seam shows between the two.
    c.Fill(Join(Circle({16, 12}, 9), Polygon({{8, 16}, {24, 16}, {16, 30}})), Gradient(kPale, {0, 3}, kGold, {0, 30}));
    c.Fill(Circle({16, 12}, 3.5), Solid(kDark));
  }));
  art.push_back(Png("Assets/images/hud/Silver.png", 24, 24, [](Canvas& c) { Coin(c, {12, 12}, 10, kSilver); }));
  art.push_back(Png("Assets/images/hud/GoldLineUpscaled.png", 460, 4, [](Canvas& c) {
    c.Fill(Rect(0, 1, 460, 2), Gradient(WithAlpha(kGold, 0), {0, 0}, kGold, {230, 0}));
    c.Fill(Rect(230, 1, 230, 2), Gradient(kGold, {230, 0}, WithAlpha(kGold, 0), {460, 0}));
  }));
  art.push_back(Png("Assets/images/hud/VerticalLine.png", 4, 60, [](Canvas& c) {
    c.Fill(Rect(1, 0, 2, 60), Gradient(WithAlpha(kGold, 0), {0, 0}, kGold, {0, 30}));
    c.Fill(Rect(1, 30, 2, 30), Gradient(kGold, {0, 30}, WithAlpha(kGold, 0), {0, 60}));
  }));
  art.push_back(Png("Assets/images/hud/custom/VerticalLine.png", 4, 60, [](Canvas& c) {
    c.Fill(Rect(1, 0, 2, 60), Gradient(WithAlpha(kSilver, 0), {0, 0}, kSilver, {0, 30}));
    c.Fill(Rect(1, 30, 2, 30), Gradient(kSilver, {0, 30}, WithAlpha(kSilver, 0), {0, 60}));
  }));
  art.push_back(Png("Assets/images/hud/PrimaryFrame.png", 52, 52, [](Canvas& c) {
    c.Fill(RoundRect(0, 0, 52, 52, 6), Solid(WithAlpha(kDark, 210)));
    c.Fill(Cut(RoundRect(0, 0, 52, 52, 6), RoundRect(3, 3, 46, 46, 4)), Gradient(kPale, {0, 0}, kGold, {0, 52}));
  }));
  // Returns a drawing for the given edge colour. The inner lambda must hold the colour by value,
  // because it runs after this call has ended and the parameter is gone.
  const auto slot = [](Colour edge) {
    return [edge](Canvas& c) {
      c.Fill(RoundRect(0, 0, 44, 44, 5), Solid(WithAlpha(kDark, 200)));
      c.Fill(Cut(RoundRect(0, 0, 44, 44, 5), RoundRect(2, 2, 40, 40, 4)), Solid(edge));
    };
  };
  art.push_back(Png("Assets/images/hud/ItemSlot.png", 44, 44, slot(Shade(kGold, 0.7))));
  art.push_back(Png("Assets/images/hud/custom/ItemSlot.png", 44, 44, slot(kSilver)));
  // Made like the slot drawing, with the colour held by value for the same reason. The dark disc
  // shows as a rim 2 pixels wide around the coloured one.
  const auto lamp = [](Colour colour) {
    return [colour](Canvas& c) {
      c.Fill(Circle({8, 8}, 7), Solid(kDark));
      c.Fill(Circle({8, 8}, 5), Gradient(Shade(colour, 1.3), {0, 3}, Shade(colour, 0.7), {0, 13}));
    };
  };
  art.push_back(Png("Assets/images/hud/TrackerActive.png", 16, 16, lamp({96, 200, 96})));
  art.push_back(Png("Assets/images/hud/TrackerInactive.png", 16, 16, lamp({150, 150, 156})));
  const Colour tiers[6] = {{154, 154, 160}, {111, 191, 74}, {63, 143, 217}, {232, 197, 71}, {217, 80, 63}, {155, 89, 208}};
  for (int tier = 0; tier < 6; ++tier) {
    // The file numbers start at 1 and the array at 0, so SlotTier1 is the gray tier and SlotTier6
    // the purple one. Only a 3-pixel border and the top left corner are filled; the rest stays
    // transparent so that the item can show through.
    art.push_back(Png("Assets/images/hud/SlotTier" + std::to_string(tier + 1) + ".png", 44, 44, [&](Canvas& c) {
      c.Fill(Cut(RoundRect(0, 0, 44, 44, 5), RoundRect(3, 3, 38, 38, 4)), Solid(WithAlpha(tiers[tier], 230)));
      c.Fill(Polygon({{0, 0}, {12, 0}, {0, 12}}), Solid(tiers[tier]));
    }));
  }
  art.push_back(Png("Assets/images/hud/Clock.png", 16, 16, [&](Canvas& c) {
    c.Fill(Circle({8, 8}, 7), Solid(ember));
    c.Fill(Circle({8, 8}, 5.5), Solid(kDark));
    // The hands meet around the centre (8, 8): one goes up to y = 3.5 and the other right to x =
    // 11.25, so the clock reads three.
    c.Fill(Join(Rect(7.25, 3.5, 1.5, 5), Rect(7.25, 7.25, 4, 1.5)), Solid(ember));
  }));
  return art;
}

// The spot picker's "Auto" heading (SVG text) and the report's portrait frame and pin.
std::vector<Art> SheetImages() {
  std::vector<Art> art;
  art.push_back({"Assets/images/Reset.svg",
                 R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)"
                 R"(<path fill="none" stroke="#e4be6c" stroke-width="3" stroke-linecap="round" d="M25 16a9 9 0 1 1-3-6.7"/>)"
                 R"(<path fill="#e4be6c" d="M19 4l7 1-1 7z"/></svg>)" "\n"});
  art.push_back(Png("Assets/images/PortraitFrame.png", 120, 120, [](Canvas& c) {
    // A ring between the radii 50 and 58; the middle is cut out so that the portrait can be seen
    // inside it.
    c.Fill(Cut(Circle({60, 60}, 58), Circle({60, 60}, 50)), Gradient(kPale, {0, 2}, Shade(kGold, 0.6), {0, 118}));
    // Diamonds at the top, right, bottom and left of the ring. Their centres are 4 pixels from the
    // edge but they reach out 5, so the canvas cuts off each outer tip by one pixel.
    for (const Point at : {Point{60, 4}, Point{116, 60}, Point{60, 116}, Point{4, 60}})
      c.Fill(Polygon({{at.X, at.Y - 5}, {at.X + 5, at.Y}, {at.X, at.Y + 5}, {at.X - 5, at.Y}}), Solid(kGold));
  }));
  art.push_back(Png("Assets/images/Pin.png", 24, 24, [](Canvas& c) {
    c.Fill(Circle({12, 8}, 6), Gradient({230, 96, 80}, {0, 2}, {150, 50, 40}, {0, 14}));
    // The needle starts at y = 13, inside the head, which ends at 14, so no gap shows between
    // them.
    c.Fill(Line({12, 13}, {12, 22}, 2), Solid(kSilver));
  }));
  return art;
}

// The class portraits, the symbols of the classes without combat forms and
// the two form symbols.
std::vector<Art> ClassImages() {
  std::vector<Art> art;
  for (int number = 1; number <= 33; ++number) {
    if (number == 2) continue;  // No class has portrait 02.
    char name[64];
    // The number is padded to two digits, so 1 gives "Profile_01.png". The longest path has 46
    // characters and fits the buffer; snprintf would cut a longer one short instead of
    // overrunning.
    std::snprintf(name, sizeof name, "Assets/images/classes/portraits/Profile_%02d.png", number);
    // The hue depends only on the number, in steps of about 10.9 degrees, so the skipped number
    // leaves a gap and does not shift the other colours.
    const Colour colour = Hue(number * 360.0 / 33, 0.8);
    art.push_back(Png(name, 64, 64, [&](Canvas& c) {
      c.Fill(Circle({32, 32}, 30), Gradient(Shade(colour, 1.25), {0, 2}, Shade(colour, 0.55), {0, 62}));
      c.Fill(Cut(Circle({32, 32}, 30), Circle({32, 32}, 27.5)), Solid(kGold));
      // The bust's alpha of 220 lets a little of the portrait's own colour through.
      Bust(c, {32, 36}, 44, WithAlpha(kPale, 220));
    }));
  }
  // Each symbol is told apart by the number of points of its star, so the numbers must stay
  // distinct.
  const std::pair<const char*, int> symbols[] = {{"Opening", 4}, {"Talent", 6}, {"PNYW", 3},
                                                 {"PWGE", 8},    {"PJKD", 5},   {"PDKL", 7}};
  for (const auto& [name, points] : symbols) {
    art.push_back(Png(std::string("Assets/images/classes/forms/") + name + ".png", 48, 48, [&](Canvas& c) {
      c.Fill(Circle({24, 24}, 22), Solid(kWindow));
      // With three points, an inner radius of 9 is exactly half the outer 18, which makes the
      // sides straight and the star a plain triangle. The 8 used for the others would bend those
      // sides inwards.
      c.Fill(Star({24, 25}, 18, points == 3 ? 9 : 8, points), Gradient(kPale, {0, 6}, kGold, {0, 42}));
    }));
  }
  art.push_back(Png("Assets/images/classes/forms/Awaken.png", 48, 48, [](Canvas& c) {
    c.Fill(Circle({24, 24}, 22), Solid(kWindow));
    c.Fill(Polygon({{24, 4}, {31, 24}, {24, 44}, {17, 24}}), Gradient({160, 210, 255}, {0, 4}, {70, 110, 220}, {0, 44}));
  }));
  art.push_back(Png("Assets/images/classes/forms/Heritage.png", 48, 48, [](Canvas& c) {
    c.Fill(Circle({24, 24}, 22), Solid(kWindow));
    c.Fill(RoundRect(13, 10, 22, 28, 4), Gradient(kPale, {0, 10}, kGold, {0, 38}));
    c.Fill(Rect(22, 14, 4, 20), Solid(kWindow));
  }));
  return art;
}

// The HUD's two sprites while the music visualizer is on: a smiling face
// that blinks, and a line of flickering flames as wide as the header line.
std::vector<Art> SpriteImages() {
  constexpr Colour kSun{246, 204, 72};
  constexpr Colour kFlame{242, 120, 40};
  constexpr Colour kEmber{250, 214, 96};
  std::vector<Canvas> smile;
  for (int frame = 0; frame < 4; ++frame) {
    Canvas c(42, 35);
    c.Fill(Circle({21, 17.5}, 16), Gradient(Shade(kSun, 1.1), {0, 2}, Shade(kSun, 0.75), {0, 33}));
    const double eye = frame == 3 ? 0.8 : 2.6;  // The last frame blinks.
    c.Fill(Ellipse({15, 13}, 2.2, eye), Solid(kDark));
    c.Fill(Ellipse({27, 13}, 2.2, eye), Solid(kDark));
    Contour mouth;  // The lower half of an ellipse.
    // Seventeen points from the right corner (30, 20) through the lowest point (21, 27) to the
    // left corner (12, 20). As y grows downwards, a positive sine lies below the centre. The
    // polygon's closing edge then forms the straight upper lip.
    for (int step = 0; step <= 16; ++step) {
      const double angle = 3.14159265358979 * step / 16;
      mouth.push_back({21 + 9 * std::cos(angle), 20 + 7 * std::sin(angle)});
    }
    c.Fill(Polygon(mouth), Solid(kDark));
    smile.push_back(std::move(c));
  }
  std::vector<Canvas> fire;
  // Each frame moves the phase on by 1.047 radians, and six such steps make 6.282, almost exactly
  // a full turn. The last frame therefore leads back into the first without a jump; another frame
  // count needs another step.
  for (int frame = 0; frame < 6; ++frame) {
    Canvas c(460, 50);
    for (int tongue = 0; tongue < 46; ++tongue) {
      // Each tongue's height follows its own phase, so the line flickers.
      const double phase = std::sin(tongue * 2.399 + frame * 1.047);
      // The centres run from 5 to 455, which fills the 460 pixels. Each tongue is 12 wide at the
      // base but stands only 10 from the next, so there are no gaps along the bottom.
      const double x = 5 + tongue * 10;
      // The phase lies between -1 and 1, so the tip lies between y = 14 and y = 32 and a tongue is
      // 18 to 36 pixels tall.
      const double top = 14 + (1 - phase) * 9;
      c.Fill(Polygon({{x - 6, 50}, {x + 1, top}, {x + 6, 50}}), Gradient(kEmber, {0, top}, kFlame, {0, 50}));
      // The bright core begins 12 pixels below the tip. Even for the shortest tongue, with its tip
      // at 32, that is y = 44 and still above the base at 50.
      c.Fill(Polygon({{x - 3, 50}, {x, top + 12}, {x + 3, 50}}), Solid(WithAlpha(kPale, 200)));
    }
    fire.push_back(std::move(c));
  }
  return {{"Assets/Gifs/smilyfons.gif", Tools::ArtGif::AnimatedGif(smile, 25)},
          {"Assets/Gifs/FireLine.gif", Tools::ArtGif::AnimatedGif(fire, 10)}};
}

// Leaves a file alone when it already holds these bytes, so its time stamp stays and nothing that
// depends on it is rebuilt.
bool WriteIfChanged(const fs::path& path, const std::string& bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  std::ifstream current(path, std::ios::binary);
  // A file that is missing or cannot be opened skips the comparison and goes on to the write,
  // where a real problem is reported.
  if (current && std::string(std::istreambuf_iterator<char>(current), {}) == bytes) return true;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) std::fprintf(stderr, "GeneratePageArt: cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: GeneratePageArt OUTPUT_DIR LIST\n");
    return 2;
  }
  const fs::path output = argv[1];
  std::vector<Art> art;
  // The order here, followed by the companion files and the sound, is the order of the lines in
  // LIST. A new group of pictures has to be added here to be written at all.
  for (auto part : {GeneralImages, BuffImages, BuffVectors, TooltipImages, DamageTypeImages, HudImages, SheetImages,
                    ClassImages, SpriteImages}) {
    // The vector that part() returns lives until this loop ends, so its pieces can be moved out
    // instead of copied.
    for (Art& piece : part()) art.push_back(std::move(piece));
  }
  for (Tools::CompanionArt::ArtFile& file : Tools::CompanionArt::CompanionFiles())
    art.push_back({std::move(file.Name), std::move(file.Bytes)});
  art.push_back({"Assets/Audio/ping.mp3", Tools::PingTone::PingMp3()});
  std::string list;
  for (const Art& piece : art) {
    // Tested before the file is written, so a failed encoding never replaces an earlier file with
    // an empty one.
    if (piece.Bytes.empty()) {
      std::fprintf(stderr, "GeneratePageArt: could not make %s\n", piece.Name.c_str());
      return 1;
    }
    const fs::path path = output / piece.Name;
    if (!WriteIfChanged(path, piece.Bytes)) return 1;
    // The path is the output folder as given plus the page path, so a relative OUTPUT_DIR gives
    // relative paths in LIST.
    list += piece.Name + "=" + path.string() + "\n";
  }
  // LIST is written last, after every picture has succeeded. A run that fails earlier leaves the
  // old list untouched.
  return WriteIfChanged(argv[2], list) ? 0 : 1;
}
