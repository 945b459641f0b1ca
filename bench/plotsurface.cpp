#include "bench/plotsurface.h"

#include <algorithm>
#include <cstdlib>

namespace bench {

PlotSurface::PlotSurface() : image_(kWidth, kHeight, QImage::Format_RGB32) {
    image_.fill(Qt::white);
}

void PlotSurface::setPen(QColor color, int width) {
    penColor_ = color;
    penWidth_ = std::max(width, 1);
}

void PlotSurface::Clear() {
    image_.fill(Qt::white);
    MarkDirty(image_.rect());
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
    // outline's columns (a grid is cleared this way at every plot pass).
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
        const bool edgeRow = y == y1 || y == y2 - 1;
        std::fill(row + area.left(), row + area.right() + 1, edgeRow ? pen : fill);
        if (x1 >= area.left()) row[x1] = pen;
        if (x2 - 1 <= area.right()) row[x2 - 1] = pen;
    }
    MarkDirty(area);
}

void PlotSurface::MoveTo(int x, int y) {
    pos_ = QPoint(x, y);
}

void PlotSurface::Stamp(int x, int y) {
    const int lo = -(penWidth_ - 1) / 2;
    const QRect square = QRect(x + lo, y + lo, penWidth_, penWidth_) & image_.rect();
    if (square.isEmpty()) return;
    const QRgb pen = penColor_.rgb();
    for (int yy = square.top(); yy <= square.bottom(); ++yy) {
        auto* row = reinterpret_cast<QRgb*>(image_.scanLine(yy));
        for (int xx = square.left(); xx <= square.right(); ++xx) row[xx] = pen;
    }
    MarkDirty(square);
}

void PlotSurface::LineTo(int x, int y) {
    // Bresenham from the current point; the end point itself is left out.
    int cx = pos_.x();
    int cy = pos_.y();
    const int dx = std::abs(x - cx);
    const int dy = -std::abs(y - cy);
    const int sx = cx < x ? 1 : -1;
    const int sy = cy < y ? 1 : -1;
    int err = dx + dy;
    // A wide pen leaves its tip where a stroke of no length is drawn, so a constant input
    // still shows as a trace; a thin pen draws nothing there.
    if (dx == 0 && dy == 0 && penWidth_ > 1) Stamp(cx, cy);
    while (cx != x || cy != y) {
        Stamp(cx, cy);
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
    pos_ = QPoint(x, y);
}

void PlotSurface::Line(int x1, int y1, int x2, int y2) {
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

}  // namespace bench
