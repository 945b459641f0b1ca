#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

namespace bench {

// The plot panel's picture: an off-screen image the panel paints, so a plot survives any
// repaint. Pixels are set directly so the drawing rules hold exactly:
// - a rectangle excludes its right and bottom coordinates;
// - a line is the Bresenham line from its start towards its end, the end point excluded;
// - a pen of width w > 1 stamps a w x w square on each pixel of that thin line, covering
//   x - (w - 1) / 2 ... x + w / 2 (integer division), likewise in y. A zero-length line
//   draws nothing with the 1-pixel pen and the pen's tip (one square) with a wider one.
// Everything is clipped to the image. The dirty rectangle collects the pixels changed
// since it was last taken, so the panel repaints only those.
class PlotSurface {
  public:
    static constexpr int kWidth = 722;
    static constexpr int kHeight = 509;

    PlotSurface();  // white, pen black of width 1, fill white, current point (0, 0)

    void setPen(QColor color, int width);
    QColor penColor() const { return penColor_; }
    int penWidth() const { return penWidth_; }
    void setFill(QColor color) { fill_ = color; }
    QColor fill() const { return fill_; }
    QPoint penPos() const { return pos_; }

    // Filled with the fill colour, outlined with the pen colour (the outline is one pixel,
    // on the rectangle's first and last rows and columns); right and bottom exclusive.
    void Rectangle(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y);
    // Draws from the current point to (x, y), which becomes the current point.
    void LineTo(int x, int y);
    // MoveTo(x1, y1), then LineTo(x2, y2).
    void Line(int x1, int y1, int x2, int y2);
    // The whole image white again (drawing state unchanged).
    void Clear();

    const QImage& image() const { return image_; }
    QRgb pixel(int x, int y) const { return image_.pixel(x, y); }

    // Changed since the last TakeDirty (empty when nothing changed).
    QRect dirty() const { return dirty_; }
    QRect TakeDirty();

  private:
    void Stamp(int x, int y);
    void MarkDirty(const QRect& r);

    QImage image_;
    QColor penColor_{Qt::black};
    int penWidth_ = 1;
    QColor fill_{Qt::white};
    QPoint pos_{0, 0};
    QRect dirty_;
};

}  // namespace bench
