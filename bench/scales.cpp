#include "bench/scales.h"

#include <QColor>

#include <array>

#include "bench/plotsurface.h"

namespace bench {

namespace {

constexpr std::array<int, 8> kLaneLow{289, 259, 232, 205, 176, 148, 120, 93};
constexpr int kLaneHigh = 18;  // nearest(1.11 * 16)

// C++ division truncates towards zero, so a negative inexact quotient is lowered by one: -7 / 2
// gives -4.
qint64 FloorDiv(qint64 n, qint64 d) {
    qint64 q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return q;
}

}  // namespace

int Nearest(qint64 k, qint64 num, qint64 den) {
    if (den < 0) {
        den = -den;
        num = -num;
    }
    const qint64 n = k * num;
    const qint64 q = FloorDiv(n, den);
    const qint64 twice = 2 * (n - q * den);  // 0 <= remainder < den
    // For Y(50), 5550 / 100 leaves q = 55 and twice = 100, a tie; 55 is odd, so it becomes 56.
    if (twice > den || (twice == den && (q % 2 != 0))) return static_cast<int>(q + 1);
    return static_cast<int>(q);
}

int Y(int v) {
    return 293 - Nearest(v, 111, 100);
}

int X(int k) {
    return 9 + Nearest(k, 1405, 1000);
}

int H(int p) {
    return 9 + Nearest(2 * qint64{p}, 1376, 1000);
}

int LaneY(int bit, int value) {
    const int low = kLaneLow[static_cast<size_t>(bit & 7)];
    return (value >> (bit & 7)) & 1 ? low - kLaneHigh : low;
}

int GridX(int i) {
    return 10 + Nearest(i, 70025, 1000);
}

int GridY(int i) {
    return 293 - Nearest(25 * qint64{i}, 111, 100);
}

void Raster(PlotSurface& s) {
    s.setPen(Qt::black, 1);
    s.setFill(Qt::white);
    s.setDisplayClip(QRect());
    s.Rectangle(8, 8, 714, 296);
    // On a scaled display the grid and the traces stay inside the frame; the plot image
    // keeps its exact pixels (the horizontal lines end one past the frame there).
    s.setDisplayClip(QRect(QPoint(8, 8), QPoint(713, 295)));
    s.setPen(QColor(0, 128, 0), 1);
    for (int i = 1; i <= 9; ++i) {
        s.Line(GridX(i), 10, GridX(i), 296);
        s.Line(10, GridY(i), 715, GridY(i));
    }
}

}  // namespace bench
