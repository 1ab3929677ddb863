#pragma once
// ArtCanvas: a small RGBA canvas for the page's artwork: shapes made of
// polygons (non-zero winding), filled with a colour or a linear gradient and
// blended over what is there, anti-aliased by 4 x 4 samples a pixel, and
// written as PNG through libpng. The same calls always give the same bytes.
// Build-time tool code; one thread.
//
//   Canvas canvas(32, 32);
//   canvas.Fill(Circle({16, 16}, 12), Solid({228, 190, 108}));
//   const std::string png = canvas.Png();

#include <cstdint>
#include <string>
#include <vector>

namespace Tools::ArtCanvas {

struct Colour {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 255;
};

struct Point {
  double X = 0;
  double Y = 0;
};

using Contour = std::vector<Point>;

// Closed contours; a point is inside where their winding number is not zero,
// so a contour running the other way cuts a hole.
struct Shape {
  std::vector<Contour> Contours;
};

// A linear gradient from `From` at `Start` to `To` at `End`; solid when both colours agree.
struct Paint {
  Colour From;
  Colour To;
  Point Start;
  Point End;
};

Paint Solid(Colour colour);
Paint Gradient(Colour from, Point start, Colour to, Point end);

Shape Rect(double x, double y, double width, double height);
Shape RoundRect(double x, double y, double width, double height, double radius);
Shape Circle(Point centre, double radius);
Shape Ellipse(Point centre, double radius_x, double radius_y);
Shape Polygon(Contour points);
// A star of `points` tips between the two radii, the first tip straight up.
Shape Star(Point centre, double outer, double inner, int points);
// A band of `width` from `from` to `to`.
Shape Line(Point from, Point to, double width);
// The outer shape with the inner one cut out (the inner contours reversed).
Shape Cut(Shape outer, const Shape& inner);
// Both shapes' contours together (they must run the same way to add up).
Shape Join(Shape first, const Shape& second);
// The shape turned by `degrees` (clockwise on screen) about `centre`.
Shape Rotate(Shape shape, Point centre, double degrees);

class Canvas {
 public:
  Canvas(int width, int height);

  void Fill(const Shape& shape, const Paint& paint);
  // The PNG file of the canvas, or empty when libpng fails.
  std::string Png() const;

  int Width() const { return width_; }
  // Straight RGBA rows, for the other file formats.
  const std::vector<uint8_t>& Pixels() const { return pixels_; }
  int Height() const { return height_; }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;  // Straight (not premultiplied) RGBA rows.
};

}  // namespace Tools::ArtCanvas
