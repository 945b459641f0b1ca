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
//
// On a display scaled by s (a larger window, a high-density screen) the panel shows a
// second picture drawn at s times the size with the same primitives, so lines stay sharp
// instead of being magnified: pixel (x, y) covers the display's [x * s, (x + 1) * s), a
// line runs between the display pixels at the centres of its logical end points, and a
// pen of width w is round(w * s) display pixels wide. The rules above hold for image();
// the display picture is only for the eye.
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

    // Draw the display picture at scale s (clamped to 1..8). A change re-renders what is
    // there already by magnifying image(); what is drawn afterwards is drawn at scale s.
    void setDisplayScale(qreal s);
    qreal displayScale() const { return scale_; }
    // What the panel shows: at scale 1 image() itself, otherwise the picture drawn at the
    // scale, with that device pixel ratio.
    const QImage& displayImage() const { return scale_ == 1.0 ? image_ : display_; }

    // Confines the display picture's drawing at a fractional scale to the logical rectangle
    // r (empty: the whole picture); image() and whole-number scales are not affected. The
    // plot's frame holds its drawing there, where a line's display pixels, which reach to the
    // centre of its logical end point, would stick out past the frame. Clear() lifts it.
    void setDisplayClip(const QRect& r);

    // Changed since the last TakeDirty (empty when nothing changed).
    QRect dirty() const { return dirty_; }
    QRect TakeDirty();

  private:
    void MarkDirty(const QRect& r);
    // The display picture's share of the primitives.
    int Device(int v) const;        // left or top edge of logical pixel v
    int DeviceCentre(int v) const;  // the display pixel at its centre
    void DisplayRectangle(int x1, int y1, int x2, int y2);
    void DisplayLine(QPoint from, QPoint to);
    void DisplayStamp(int x, int y);
    void UpdateDisplayClip();

    QImage image_;
    QImage display_;  // empty at scale 1
    qreal scale_ = 1.0;
    QRect clip_;         // logical; empty: none
    QRect displayClip_;  // the display pixels drawing may reach
    QColor penColor_{Qt::black};
    int penWidth_ = 1;
    QColor fill_{Qt::white};
    QPoint pos_{0, 0};
    QRect dirty_;
};

}  // namespace bench
