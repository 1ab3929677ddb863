// CompanionArt: Pebblit's poses as GIFs and the effect sheets as PNGs.

#include "Tools/Source/CompanionArt.hpp"

#include "Tools/Source/ArtGif.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace Tools::CompanionArt {

namespace {

using namespace Tools::ArtCanvas;

// Draws the figure's looping poses and two effect strips from ArtCanvas shapes and returns them as
// named files. For a pose, PoseFrames turns the position in the loop into a Look, DrawPebblit
// paints that Look on a fresh canvas, and ArtGif encodes the frames. For an effect, Sheet puts the
// frames side by side on one canvas and writes a PNG. Parts are painted back to front, so moving a
// Fill call changes what hides what.
constexpr Colour kStone{140, 148, 166};
constexpr Colour kStoneDark{92, 98, 116};
constexpr Colour kStoneLight{196, 202, 214};
constexpr Colour kEye{250, 250, 246};
constexpr Colour kPupil{29, 29, 34};
constexpr Colour kCheek{232, 150, 150, 170};
constexpr Colour kFoot{74, 78, 92};
constexpr Colour kGold{228, 190, 108};
constexpr Colour kPale{254, 236, 212};
constexpr int kFrames = 8;

constexpr double kPi = 3.14159265358979323846;

// How one frame of a pose looks.
struct Look {
  double Bob = 0;        // Body raised by this many pixels.
  double Squash = 1;     // Body height factor (1: round).
  double Tilt = 0;       // Body turned, degrees clockwise.
  double Gaze = 0;       // Pupils shifted sideways, -1 (left) to 1 (right).
  double Arms = 0;       // 0: arms down, 1: arms up.
  double FeetApart = 1;  // Feet spacing factor.
  bool HoldsCoin = false;
  int Sparkles = 0;  // Gold sparkles around, for the rare dance.
  double Phase = 0;  // 0..1 through the loop.
};

// Pebblit standing with its feet's lowest edge on (foot_x, foot_y). `unit`
// scales the whole figure (1 on the 282 canvas).
void DrawPebblit(Canvas& canvas, double foot_x, double foot_y, double unit, const Look& look) {
  const double foot_rx = 15 * unit;
  const double foot_ry = 8 * unit;
  const double apart = 22 * unit * look.FeetApart;
  // The feet: both planted, symmetric about the anchor.
  for (double side : {-1.0, 1.0}) {
    // Centred one foot_ry up to rest on foot_y. The feet are not turned with the body, so they
    // stay planted in a tilt.
    canvas.Fill(Ellipse({foot_x + side * apart, foot_y - foot_ry}, foot_rx, foot_ry), Solid(kFoot));
  }
  const double rx = 62 * unit;
  const double ry = 54 * unit * look.Squash;
  // The body's bottom sits 3 units below the top of the feet, so they overlap; subtracting ry
  // makes Squash lower the top and leave the bottom in place. For foot_y 246, unit 1 and no squash
  // or bob: 246 - 16 + 3 - 54 = 179.
  const Point centre{foot_x, foot_y - 2 * foot_ry + 3 * unit - ry - look.Bob};
  const auto turned = [&](Shape shape) { return Rotate(std::move(shape), centre, look.Tilt); };
  // The arms, behind the body.
  for (double side : {-1.0, 1.0}) {
    // Measured from straight down: 20 degrees with Arms 0, and 130 with Arms 1, where the cosine
    // is negative and the hand rises above the shoulder.
    const double angle = (look.Arms * 110 + 20) * kPi / 180;
    const Point shoulder{centre.X + side * rx * 0.82, centre.Y + ry * 0.1};
    const Point hand{shoulder.X + side * std::sin(angle) * 24 * unit, shoulder.Y + std::cos(angle) * 24 * unit};
    canvas.Fill(turned(Line(shoulder, hand, 9 * unit)), Solid(kStoneDark));
    canvas.Fill(turned(Circle(hand, 7 * unit)), Solid(kStoneDark));
  }
  // Only the shape turns, not the gradient, so the light still comes from above on a tilted body.
  canvas.Fill(turned(Ellipse(centre, rx, ry)),
              Gradient(kStoneLight, {centre.X, centre.Y - ry}, kStoneDark, {centre.X, centre.Y + ry}));
  canvas.Fill(turned(Ellipse({centre.X - rx * 0.3, centre.Y - ry * 0.45}, rx * 0.3, ry * 0.16)),
              Solid({255, 255, 255, 90}));
  // A few specks make it a pebble.
  for (const auto& [dx, dy, r] : std::array<std::array<double, 3>, 3>{{{0.45, 0.35, 4}, {-0.5, 0.25, 3}, {0.15, 0.6, 2.5}}}) {
    canvas.Fill(turned(Circle({centre.X + dx * rx, centre.Y + dy * ry}, r * unit)), Solid(kStoneDark));
  }
  // Eyes and cheeks.
  for (double side : {-1.0, 1.0}) {
    const Point eye{centre.X + side * rx * 0.32, centre.Y - ry * 0.12};
    canvas.Fill(turned(Ellipse(eye, 11 * unit, 13 * unit)), Solid(kEye));
    // At Gaze 1 the pupil reaches 5 + 6 = 11 units sideways, the eye's half-width; more would push
    // it past the white.
    canvas.Fill(turned(Circle({eye.X + look.Gaze * 5 * unit, eye.Y + 2 * unit}, 6 * unit)), Solid(kPupil));
    canvas.Fill(turned(Circle({eye.X + look.Gaze * 5 * unit - 2 * unit, eye.Y - 1 * unit}, 2 * unit)), Solid(kEye));
    canvas.Fill(turned(Ellipse({centre.X + side * rx * 0.58, centre.Y + ry * 0.22}, 9 * unit, 5 * unit)),
                Solid(kCheek));
  }
  canvas.Fill(turned(Ellipse({centre.X + look.Gaze * 4 * unit, centre.Y + ry * 0.3}, 8 * unit, 4 * unit)),
              Solid(kPupil));
  if (look.HoldsCoin) {
    const Point coin{centre.X, centre.Y + ry * 0.55};
    canvas.Fill(Circle(coin, 13 * unit), Gradient(kPale, {coin.X, coin.Y - 13 * unit}, kGold, {coin.X, coin.Y + 13 * unit}));
    canvas.Fill(Circle(coin, 8 * unit), Solid(kGold));
  }
  for (int i = 0; i < look.Sparkles; ++i) {
    // One turn a loop, evenly spaced: 5 sparkles stand 72 degrees apart. Their size follows the
    // angle, between 3 and 11 units, so the loop closes without a jump.
    const double angle = (look.Phase + static_cast<double>(i) / look.Sparkles) * 2 * kPi;
    const Point at{centre.X + std::cos(angle) * rx * 1.45, centre.Y - ry * 0.4 + std::sin(angle) * ry * 0.9};
    const double size = (7 + 4 * std::sin(angle * 2)) * unit;
    canvas.Fill(Star(at, size, size * 0.4, 4), Solid(kGold));
  }
}

std::vector<Canvas> PoseFrames(const PoseAnchor& pose) {
  std::vector<Canvas> frames;
  const double unit = pose.Size / 282.0;
  for (int frame = 0; frame < kFrames; ++frame) {
    // Divided by kFrames, not kFrames - 1: the last phase is 0.875, and frame 0 follows without a
    // repeated picture.
    const double phase = static_cast<double>(frame) / kFrames;
    // Its absolute value peaks twice, at phases 0.25 and 0.75, which gives two hops a loop.
    const double wave = std::sin(phase * 2 * kPi);
    Look look;
    look.Phase = phase;
    // Any name without a branch of its own falls into the last one and is drawn as Pickup.
    if (pose.Name == "Walk") {
      // Faces left: the page mirrors it for walking right.
      look.Bob = 4 * std::abs(wave);
      look.Gaze = -0.9;
      look.FeetApart = 1 + 0.18 * wave;
      look.Arms = 0.15 + 0.1 * wave;
    } else if (pose.Name == "LookAround") {
      look.Gaze = std::sin(phase * 2 * kPi);
      look.Bob = 1.5 * std::abs(std::cos(phase * 2 * kPi));
    } else if (pose.Name == "Dance") {
      look.Tilt = 10 * wave;
      look.Arms = 0.5 + 0.5 * std::abs(wave);
      look.Bob = 6 * std::abs(wave);
      look.Gaze = 0.4 * wave;
    } else if (pose.Name == "RareDance") {
      look.Tilt = 6 * wave;
      look.Arms = 1;
      look.Bob = 10 * std::abs(wave);
      look.Squash = 1 - 0.06 * std::abs(wave);
      look.Sparkles = 5;
    } else {  // Pickup: bends down to the coin and stands up with it.
      // Goes from 0 to 1 and back over the loop. The coin appears at phase 0.5, the lowest point,
      // where Squash is 0.84.
      const double bend = 0.5 - 0.5 * std::cos(phase * 2 * kPi);
      look.Squash = 1 - 0.16 * bend;
      look.Arms = 0.05;
      look.Gaze = 0.3;
      look.HoldsCoin = phase >= 0.5;
    }
    Canvas canvas(pose.Size, pose.Size);
    DrawPebblit(canvas, pose.FootX, pose.FootY, unit, look);
    frames.push_back(std::move(canvas));
  }
  return frames;
}

// A strip of `count` square frames of `size`, each drawn by `draw` (frame, progress).
template <class Draw>
std::string Sheet(int count, int size, Draw draw) {
  Canvas canvas(count * size, size);
  // Here the last frame reaches progress 1, unlike in PoseFrames: 6 frames give 0, 0.2 and so on
  // up to 1. count must be at least 2, or this divides 0 by 0.
  for (int frame = 0; frame < count; ++frame) draw(canvas, frame * size, static_cast<double>(frame) / (count - 1));
  return canvas.Png();
}

std::string MergeTwinkle() {
  return Sheet(6, 96, [](Canvas& c, double left, double p) {
    const Point centre{left + 48, 48};
    // Swells and shrinks: about 16.5 at the start, nearly 41 in the middle frames and about 17 at
    // the end, within the 48 pixels to the frame's edge.
    const double outer = 12 + 30 * std::sin(p * kPi * 0.9 + 0.15);
    c.Fill(Rotate(Star(centre, outer, outer * 0.3, 4), centre, p * 45), Solid({255, 255, 240, 230}));
    for (int i = 0; i < 4; ++i) {
      // The small stars start on the diagonals, between the large one's tips, and drift from 14 to
      // 40 pixels out while turning 60 degrees.
      const double angle = (i * 90 + 45 + p * 60) * kPi / 180;
      const Point at{centre.X + std::cos(angle) * (14 + 26 * p), centre.Y + std::sin(angle) * (14 + 26 * p)};
      c.Fill(Star(at, 7 * (1 - p) + 2, 3, 4), Solid({228, 190, 108, 220}));
    }
  });
}

std::string PickupFlash() {
  return Sheet(4, 96, [](Canvas& c, double left, double p) {
    const Point centre{left + 48, 48};
    const double radius = 14 + 30 * p;
    const auto alpha = static_cast<uint8_t>(220 * (1 - 0.7 * p));
    // The hole grows from 55% to 85% of the radius, so the ring is 6.3 pixels wide at radius 14
    // and 6.6 at 44. The factor stays below 1 because Cut needs the hole inside.
    c.Fill(Cut(Circle(centre, radius), Circle(centre, radius * (0.55 + 0.3 * p))), Solid({254, 236, 212, alpha}));
    for (int i = 0; i < 8; ++i) {
      const double angle = i * 45 * kPi / 180;
      const Point from{centre.X + std::cos(angle) * radius * 0.7, centre.Y + std::sin(angle) * radius * 0.7};
      const Point to{centre.X + std::cos(angle) * (radius + 8), centre.Y + std::sin(angle) * (radius + 8)};
      c.Fill(Line(from, to, 4), Solid({228, 190, 108, alpha}));
    }
  });
}

}  // namespace

const std::vector<PoseAnchor>& PoseAnchors() {
  // Built on the first call and kept, so the returned reference stays valid. Each name picks both
  // the branch in PoseFrames and the GIF's file name.
  static const std::vector<PoseAnchor> anchors{{"Walk", 282, 141, 246},
                                               {"LookAround", 282, 141, 257},
                                               {"Pickup", 200, 100, 176},
                                               {"Dance", 282, 141, 256},
                                               {"RareDance", 282, 141, 240}};
  return anchors;
}

std::vector<ArtFile> CompanionFiles() {
  std::vector<ArtFile> files;
  for (const PoseAnchor& pose : PoseAnchors()) {
    // Eight frames of 9 centiseconds make a loop of 0.72 seconds. A failed encoding leaves the
    // entry's bytes empty.
    files.push_back({"Assets/Gifs/Pebblit/" + pose.Name + ".gif", ArtGif::AnimatedGif(PoseFrames(pose), 9)});
  }
  files.push_back({"Assets/images/Companion/MergeTwinkle.png", MergeTwinkle()});
  files.push_back({"Assets/images/Companion/PickupFlash.png", PickupFlash()});
  return files;
}

}  // namespace Tools::CompanionArt
