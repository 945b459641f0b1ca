#pragma once

#include <QString>

namespace bench {

// The plot modes' names, in the order of their buttons. Everything else a mode is (caption,
// button, traces, samples, pens, how its passes are read) is kept in one table: modefacts.h.
enum class PlotMode { Plotter, Plotter2, XY, Bits, AD0, AD1, AD01, AD012, Port };

// Polled modes request each sample; the others listen to the board's stream.
bool IsPolled(PlotMode mode);
// The caption of the mode's button: "Plotter", "AD0/1", "Port 0...7".
QString ModeCaption(PlotMode mode);

}  // namespace bench
