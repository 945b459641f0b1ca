#include "bench/plotsurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bench {

namespace {

// The Bresenham line from `from` towards `to`, the end point itself left out. A wide pen
// leaves its tip where a stroke of no length is drawn, so a constant input still shows as a
// trace; a thin pen draws nothing there.
template <typename StampFn>
void WalkLineWith(QPoint from, QPoint to, int penWidth, StampFn stamp) {
    int cx = from.x();
    int cy = from.y();
    const int x = to.x();
    const int y = to.y();
    const int dx = std::abs(x - cx);
    const int dy = -std::abs(y - cy);
    const int sx = cx < x ? 1 : -1;
    const int sy = cy < y ? 1 : -1;
    int err = dx + dy;
    if (dx == 0 && dy == 0 && penWidth > 1) stamp(cx, cy);
    while (cx != x || cy != y) {
        stamp(cx, cy);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            cx += sx;
        }
        if (e2 <= dx) {
            err += dx;
            cy += sy;
        }
    }
}

}  // namespace

PlotSurface::PlotSurface() : image_(kWidth, kHeight, QImage::Format_RGB32) {
    image_.fill(Qt::white);
}

void PlotSurface::setPen(QColor color, int width) {
    penColor_ = color;
    penWidth_ = std::max(width, 1);
}

void PlotSurface::Clear() {
    image_.fill(Qt::white);
    if (!display_.isNull()) display_.fill(Qt::white);
    setDisplayClip(QRect());
    MarkDirty(image_.rect());
}

void PlotSurface::setDisplayClip(const QRect& r) {
    clip_ = r;
    UpdateDisplayClip();
}

void PlotSurface::UpdateDisplayClip() {
    displayClip_ = display_.rect();
    // At scale 1 the plot image itself is shown: its pixels stay exactly as drawn.
    if (clip_.isEmpty() || scale_ == 1.0) return;
    // The display pixels of the logical ones: [Device(left), Device(right + 1)).
    const QPoint topLeft(Device(clip_.left()), Device(clip_.top()));
    const QPoint end(Device(clip_.right() + 1), Device(clip_.bottom() + 1));
    displayClip_ &= QRect(topLeft, end - QPoint(1, 1));
}

void PlotSurface::setDisplayScale(qreal s) {
    s = std::clamp(s, qreal(1), qreal(8));
    if (s == scale_) return;
    scale_ = s;
    if (s == 1.0) {
        display_ = QImage();
        UpdateDisplayClip();
        return;
    }
    const int w = static_cast<int>(std::ceil(kWidth * s));
    const int h = static_cast<int>(std::ceil(kHeight * s));
    // What is on the surface now is magnified once; it is redrawn sharp at the next pass.
    display_ = image_.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                   .convertToFormat(QImage::Format_RGB32);
    display_.setDevicePixelRatio(s);
    UpdateDisplayClip();
    MarkDirty(image_.rect());
}

int PlotSurface::Device(int v) const {
    return static_cast<int>(std::floor(v * scale_));
}

int PlotSurface::DeviceCentre(int v) const {
    return static_cast<int>(std::floor((v + 0.5) * scale_));
}

void PlotSurface::DisplayRectangle(int x1, int y1, int x2, int y2) {
    const int left = Device(x1);
    const int top = Device(y1);
    const int right = Device(x2);  // exclusive, as in the logical picture
    const int bottom = Device(y2);
    const QRect area = QRect(left, top, right - left, bottom - top) & displayClip_;
    if (area.isEmpty()) return;
    // The outline is as thick as one logical pixel is wide.
    const int t = std::max(1, static_cast<int>(std::lround(scale_)));
    const QRgb fill = fill_.rgb();
    const QRgb pen = penColor_.rgb();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(display_.scanLine(y));
        const bool edgeRow = y < top + t || y >= bottom - t;
        for (int x = area.left(); x <= area.right(); ++x)
            row[x] = edgeRow || x < left + t || x >= right - t ? pen : fill;
    }
}

void PlotSurface::DisplayStamp(int x, int y) {
    const int w = std::max(1, static_cast<int>(std::lround(penWidth_ * scale_)));
    const int lo = -(w - 1) / 2;
    const QRect square = QRect(x + lo, y + lo, w, w) & displayClip_;
    if (square.isEmpty()) return;
    const QRgb pen = penColor_.rgb();
    for (int yy = square.top(); yy <= square.bottom(); ++yy) {
        auto* row = reinterpret_cast<QRgb*>(display_.scanLine(yy));
        std::fill(row + square.left(), row + square.right() + 1, pen);
    }
}

void PlotSurface::DisplayLine(QPoint from, QPoint to) {
    const QPoint start(DeviceCentre(from.x()), DeviceCentre(from.y()));
    // The tip of a stroke of no length goes by the logical points: below scale 1 two of
    // them can share a device pixel.
    if (from == to) {
        if (penWidth_ > 1) DisplayStamp(start.x(), start.y());
        return;
    }
    WalkLineWith(start, QPoint(DeviceCentre(to.x()), DeviceCentre(to.y())), 1,
                 [this](int x, int y) { DisplayStamp(x, y); });
}

void PlotSurface::MarkDirty(const QRect& r) {
    const QRect clipped = r & image_.rect();
    if (!clipped.isEmpty()) dirty_ |= clipped;
}

QRect PlotSurface::TakeDirty() {
    const QRect r = dirty_;
    dirty_ = QRect();
    return r;
}

void PlotSurface::Rectangle(int x1, int y1, int x2, int y2) {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    const QRect area = QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)) & image_.rect();
    if (x2 <= x1 || y2 <= y1 || area.isEmpty()) return;
    const QRgb fill = fill_.rgb();
    const QRgb pen = penColor_.rgb();
    // Row by row: the outline's rows in the pen's colour, the others filled between the
    // outline's columns (a grid is cleared this way at every plot pass). The pixels are
    // reached once per rectangle: per row the image would check its sharing each time.
    QRgb* const bits = reinterpret_cast<QRgb*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb* row = bits + y * stride;
        const bool edgeRow = y == y1 || y == y2 - 1;
        std::fill(row + area.left(), row + area.right() + 1, edgeRow ? pen : fill);
        if (x1 >= area.left()) row[x1] = pen;
        if (x2 - 1 <= area.right()) row[x2 - 1] = pen;
    }
    if (!display_.isNull()) DisplayRectangle(x1, y1, x2, y2);
    MarkDirty(area);
}

void PlotSurface::MoveTo(int x, int y) {
    pos_ = QPoint(x, y);
}

void PlotSurface::LineTo(int x, int y) {
    if (!display_.isNull()) DisplayLine(pos_, QPoint(x, y));
    // Each pixel of the thin line gets the pen's square, clipped to the image; the changed
    // area is collected as plain bounds and marked once for the whole line.
    const int w = penWidth_;
    const int lo = -(w - 1) / 2;
    const int width = image_.width();
    const int height = image_.height();
    QRgb* const bits = reinterpret_cast<QRgb*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / qsizetype(sizeof(QRgb));
    const QRgb pen = penColor_.rgb();
    int left = width;
    int top = height;
    int right = 0;   // exclusive
    int bottom = 0;  // exclusive
    WalkLineWith(pos_, QPoint(x, y), w, [&](int px, int py) {
        const int x0 = std::max(px + lo, 0);
        const int x1 = std::min(px + lo + w, width);
        const int y0 = std::max(py + lo, 0);
        const int y1 = std::min(py + lo + w, height);
        if (x0 >= x1 || y0 >= y1) return;
        for (int yy = y0; yy < y1; ++yy)
            std::fill(bits + yy * stride + x0, bits + yy * stride + x1, pen);
        left = std::min(left, x0);
        top = std::min(top, y0);
        right = std::max(right, x1);
        bottom = std::max(bottom, y1);
    });
    if (right > left && bottom > top) MarkDirty(QRect(left, top, right - left, bottom - top));
    pos_ = QPoint(x, y);
}

void PlotSurface::Line(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

}  // namespace bench
