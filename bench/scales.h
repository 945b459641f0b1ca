#pragma once

#include <QtGlobal>

namespace bench {

class PlotSurface;

// nearest(k * num / den): exact integer arithmetic, an exact half goes to the even
// neighbour (den > 0). The plot constants are exact decimals: 1.11 = 111 / 100.
int Nearest(qint64 k, qint64 num, qint64 den);

// Value scale: Y(v) = 293 - nearest(1.11 v); Y(0) = 293, Y(255) = 10.
int Y(int v);
// Time scale: X(k) = 9 + nearest(1.405 k); X(0) = 9, X(500) = 711.
int X(int k);
// Horizontal value scale of "XY": H(p) = 9 + nearest(1.376 * 2p); H(255) = 711.
int H(int p);
// Bit lanes: the y of lane `bit` (0..7) for a value: its low line when the bit is clear,
// 18 pixels higher when it is set.
int LaneY(int bit, int value);
// Grid lines, i = 1..9: x = 10 + nearest(70.025 i), y = 293 - nearest(1.11 * 25 i).
int GridX(int i);
int GridY(int i);

// Clears the plot area and draws the frame and grid: pen width 1, fill white, black frame
// (8, 8)-(714, 296); then green, for i = 1..9, the vertical (GridX(i), 10)-(.., 296) and the
// horizontal (10, GridY(i))-(715, ..). Leaves the pen green with width 1 and the display
// picture's drawing confined to the frame (PlotSurface::setDisplayClip).
void Raster(PlotSurface& surface);

}  // namespace bench
