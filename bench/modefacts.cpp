#include "bench/modefacts.h"

#include "bench/plotdriver.h"

namespace bench {

namespace {

constexpr QRgb kBlack = 0xff000000;
constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kGreen = 0xff008000;

constexpr TraceFacts kNone{"", kBlack, 0, 0, false};

// Streamed modes put their traces in the order the board sends the values; polled modes in
// the order of their requests.
const std::array<ModeFacts, 9> kModes{{
    {PlotMode::Plotter,
     "Plotter",
     false,
     PlotLayout::Time,
     2,
     250,
     3,
     1,
     {{{"value", kBlack, 0, 0, false}, kNone, kNone}}},
    {PlotMode::Plotter2,
     "Plotter2",
     false,
     PlotLayout::Time,
     2,
     250,
     3,
     2,
     {{{"value1", kBlack, 0, 0, false}, {"value2", kBlack, 0, 1, false}, kNone}}},
    {PlotMode::XY,
     "XY",
     false,
     PlotLayout::Pairs,
     0,
     513,
     3,
     2,
     {{{"x", kBlack, 0, 0, false}, {"y", kBlack, 0, 1, false}, kNone}}},
    {PlotMode::Bits,
     "Bit 0...7",
     false,
     PlotLayout::Lanes,
     2,
     250,
     1,
     1,
     {{{"bits", kBlack, 0, 0, false}, kNone, kNone}}},
    {PlotMode::AD0,
     "AD0",
     true,
     PlotLayout::Time,
     1,
     500,
     2,
     1,
     {{{"AD0", kBlack, 'E', 0, true}, kNone, kNone}}},
    {PlotMode::AD1,
     "AD1",
     true,
     PlotLayout::Time,
     1,
     500,
     2,
     1,
     {{{"AD1", kBlack, 'F', 0, true}, kNone, kNone}}},
    {PlotMode::AD01,
     "AD0/1",
     true,
     PlotLayout::Time,
     1,
     500,
     2,
     2,
     {{{"AD0", kBlack, 'E', 0, true}, {"AD1", kRed, 'F', 1, true}, kNone}}},
    {PlotMode::AD012,
     "AD0/1/2",
     true,
     PlotLayout::Time,
     1,
     500,
     2,
     3,
     {{{"AD0", kBlack, 'E', 0, true}, {"AD1", kRed, 'F', 1, true}, {"AD2", kGreen, 'G', 2, true}}}},
    {PlotMode::Port,
     "Port 0...7",
     true,
     PlotLayout::Lanes,
     1,
     501,
     1,
     1,
     {{{"Pin", kBlack, 'H', 0, false}, kNone, kNone}}},
}};

}  // namespace

const std::array<ModeFacts, 9>& AllModeFacts() {
    return kModes;
}

const ModeFacts& FactsOf(PlotMode mode) {
    for (const ModeFacts& facts : kModes) {
        if (facts.mode == mode) return facts;
    }
    return kModes.back();
}

QStringList TraceNames(const ModeFacts& facts) {
    QStringList names;
    for (int t = 0; t < facts.values; ++t)
        names << QString::fromLatin1(facts.traces[static_cast<size_t>(t)].name);
    return names;
}

}  // namespace bench
