// ArtCanvas: shapes, coverage by winding numbers, source-over blending, PNG.

#include "Tools/Source/ArtCanvas.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tools::ArtCanvas {

namespace {

// Shapes are lists of closed contours; the factory functions build them, and Cut, Join and Rotate
// return changed ones. Canvas::Fill paints: BoundsOf limits the pixels to visit, Winding tests
// sample points in each, ColourAt picks the paint's colour and Blend lays it over the stored
// pixel. Later fills go over earlier ones, so the order of calls decides what is on top. Png hands
// the stored rows to libpng as they are.
constexpr int kSamples = 4;  // Per axis: 16 samples a pixel.
constexpr int kCircleSteps = 96;

// The winding number of the contours around `point`.
int Winding(const Shape& shape, Point point) {
  int winding = 0;
  for (const Contour& contour : shape.Contours) {
    const size_t count = contour.size();
    for (size_t i = 0; i < count; ++i) {
      const Point a = contour[i];
      const Point b = contour[(i + 1) % count];
      const double side = (b.X - a.X) * (point.Y - a.Y) - (point.X - a.X) * (b.Y - a.Y);
      // Counts edges that cross the point's row, +1 for growing Y and -1 for falling. One end is
      // included and the other not, so a vertex exactly on the row is not counted twice, and
      // horizontal edges never count.
      if (a.Y <= point.Y) {
        if (b.Y > point.Y && side > 0) ++winding;
      } else if (b.Y <= point.Y && side < 0) {
        --winding;
      }
    }
  }
  return winding;
}

struct Bounds {
  int Left, Top, Right, Bottom;  // Pixels, right and bottom exclusive.
};

Bounds BoundsOf(const Shape& shape, int width, int height) {
  // Starts inverted, so a shape without points gives an empty range and Fill visits nothing.
  double left = width, top = height, right = 0, bottom = 0;
  for (const Contour& contour : shape.Contours) {
    for (const Point& point : contour) {
      left = std::min(left, point.X);
      top = std::min(top, point.Y);
      right = std::max(right, point.X);
      bottom = std::max(bottom, point.Y);
    }
  }
  return {std::max(0, static_cast<int>(std::floor(left))), std::max(0, static_cast<int>(std::floor(top))),
          std::min(width, static_cast<int>(std::ceil(right)) + 1),
          std::min(height, static_cast<int>(std::ceil(bottom)) + 1)};
}

uint8_t Mix(uint8_t from, uint8_t to, double t) {
  return static_cast<uint8_t>(std::lround(from + (to - from) * t));
}

Colour ColourAt(const Paint& paint, Point point) {
  const double dx = paint.End.X - paint.Start.X;
  const double dy = paint.End.Y - paint.Start.Y;
  const double length = dx * dx + dy * dy;
  // Projects the point on the line from Start to End: from (0, 0) to (0, 10), the point (3, 2.5)
  // gives 25 / 100 = 0.25. Solid leaves both points equal, so the zero length is caught before the
  // division.
  const double t = length == 0 ? 0 : std::clamp(((point.X - paint.Start.X) * dx + (point.Y - paint.Start.Y) * dy) / length, 0.0, 1.0);
  return {Mix(paint.From.R, paint.To.R, t), Mix(paint.From.G, paint.To.G, t), Mix(paint.From.B, paint.To.B, t),
          Mix(paint.From.A, paint.To.A, t)};
}

// Source-over on straight alpha.
void Blend(uint8_t* pixel, Colour colour, double coverage) {
  const double source = colour.A / 255.0 * coverage;
  const double destination = pixel[3] / 255.0;
  // Half-covered opaque white on an empty pixel has source 0.5 and out 0.5: the channels stay 255
  // and alpha becomes 128. Dividing by out keeps such edges from darkening, and an out of 0 must
  // return first.
  const double out = source + destination * (1 - source);
  if (out <= 0) return;
  const uint8_t channels[3] = {colour.R, colour.G, colour.B};
  for (int i = 0; i < 3; ++i)
    pixel[i] = static_cast<uint8_t>(std::lround((channels[i] * source + pixel[i] * destination * (1 - source)) / out));
  pixel[3] = static_cast<uint8_t>(std::lround(out * 255));
}

Contour Arc(Point centre, double radius_x, double radius_y, double from, double to, int steps) {
  Contour points;
  // Both ends are included, giving steps + 1 points. With Y pointing down, a growing angle runs
  // clockwise on screen.
  for (int i = 0; i <= steps; ++i) {
    const double angle = from + (to - from) * i / steps;
    points.push_back({centre.X + radius_x * std::cos(angle), centre.Y + radius_y * std::sin(angle)});
  }
  return points;
}

}  // namespace

Paint Solid(Colour colour) { return {colour, colour, {}, {}}; }

Paint Gradient(Colour from, Point start, Colour to, Point end) { return {from, to, start, end}; }

Shape Rect(double x, double y, double width, double height) {
  return {{{{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}}};
}

Shape RoundRect(double x, double y, double width, double height, double radius) {
  // A larger radius would make the arcs overlap: 20 x 10 with radius 8 gets 5.
  const double r = std::min({radius, width / 2, height / 2});
  constexpr double kQuarter = std::numbers::pi / 2;
  Contour points;
  const auto corner = [&](double cx, double cy, double from) {
    const Contour arc = Arc({cx, cy}, r, r, from, from + kQuarter, 12);
    points.insert(points.end(), arc.begin(), arc.end());
  };
  // Clockwise from the top right, like Rect; the straight sides are the edges from one arc's end
  // to the next arc's start.
  corner(x + width - r, y + r, -kQuarter);
  corner(x + width - r, y + height - r, 0);
  corner(x + r, y + height - r, kQuarter);
  corner(x + r, y + r, 2 * kQuarter);
  return {{points}};
}

Shape Ellipse(Point centre, double radius_x, double radius_y) {
  Contour points = Arc(centre, radius_x, radius_y, 0, 2 * std::numbers::pi, kCircleSteps);
  // The point at the full turn repeats the first, and Winding closes the contour itself.
  points.pop_back();
  return {{points}};
}

Shape Circle(Point centre, double radius) { return Ellipse(centre, radius, radius); }

Shape Polygon(Contour points) { return {{std::move(points)}}; }

Shape Star(Point centre, double outer, double inner, int points) {
  Contour contour;
  for (int i = 0; i < points * 2; ++i) {
    const double angle = -std::numbers::pi / 2 + std::numbers::pi * i / points;
    const double radius = i % 2 == 0 ? outer : inner;
    contour.push_back({centre.X + radius * std::cos(angle), centre.Y + radius * std::sin(angle)});
  }
  return {{contour}};
}

Shape Line(Point from, Point to, double width) {
  const double dx = to.X - from.X;
  const double dy = to.Y - from.Y;
  const double length = std::hypot(dx, dy);
  if (length == 0) return {};
  // Half the width along the normal: (0, 0) to (10, 0) with width 4 gives corners at Y 2 and -2.
  // They run anticlockwise on screen, opposite to Rect, which matters to Join and Cut.
  const double nx = -dy / length * width / 2;
  const double ny = dx / length * width / 2;
  return {{{{from.X + nx, from.Y + ny}, {to.X + nx, to.Y + ny}, {to.X - nx, to.Y - ny}, {from.X - nx, from.Y - ny}}}};
}

Shape Cut(Shape outer, const Shape& inner) {
  for (Contour contour : inner.Contours) {
    // Where both shapes run the same way, the reversed copy brings the winding to 1 - 1 = 0. Parts
    // of inner outside outer would get -1 and be filled, so inner has to lie within outer.
    std::reverse(contour.begin(), contour.end());
    outer.Contours.push_back(std::move(contour));
  }
  return outer;
}

Shape Join(Shape first, const Shape& second) {
  first.Contours.insert(first.Contours.end(), second.Contours.begin(), second.Contours.end());
  return first;
}

Shape Rotate(Shape shape, Point centre, double degrees) {
  const double angle = degrees * std::numbers::pi / 180;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  for (Contour& contour : shape.Contours) {
    for (Point& point : contour) {
      // Both offsets are taken before point is overwritten, since each new coordinate needs both
      // old ones.
      const double x = point.X - centre.X;
      const double y = point.Y - centre.Y;
      point = {centre.X + x * c - y * s, centre.Y + x * s + y * c};
    }
  }
  return shape;
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4, 0) {}

void Canvas::Fill(const Shape& shape, const Paint& paint) {
  const Bounds bounds = BoundsOf(shape, width_, height_);
  for (int y = bounds.Top; y < bounds.Bottom; ++y) {
    for (int x = bounds.Left; x < bounds.Right; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on each axis; 12 of 16
          // inside means coverage 0.75.
          const Point sample{x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples};
          if (Winding(shape, sample) != 0) ++inside;
        }
      }
      if (inside == 0) continue;
      const Colour colour = ColourAt(paint, {x + 0.5, y + 0.5});
      Blend(&pixels_[(static_cast<size_t>(y) * width_ + x) * 4], colour, inside / double(kSamples * kSamples));
    }
  }
}

std::string Canvas::Png() const {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Without a buffer, libpng only reports the size needed; the second call writes the file.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels_.data(), 0, nullptr)) return {};
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels_.data(), 0, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}

}  // namespace Tools::ArtCanvas
