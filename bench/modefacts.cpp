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
    {.mode = PlotMode::Plotter,
     .caption = "Plotter",
     .polled = false,
     .layout = PlotLayout::Time,
     .xStep = 2,
     .shownSamples = 250,
     .penWidth = 3,
     .values = 1,
     .traces = {{{"value", kBlack, 0, 0, false}, kNone, kNone}}},
    {.mode = PlotMode::Plotter2,
     .caption = "Plotter2",
     .polled = false,
     .layout = PlotLayout::Time,
     .xStep = 2,
     .shownSamples = 250,
     .penWidth = 3,
     .values = 2,
     .traces = {{{"value1", kBlack, 0, 0, false}, {"value2", kBlack, 0, 1, false}, kNone}}},
    {.mode = PlotMode::XY,
     .caption = "XY",
     .polled = false,
     .layout = PlotLayout::Pairs,
     .xStep = 0,
     .shownSamples = 513,
     .penWidth = 3,
     .values = 2,
     .traces = {{{"x", kBlack, 0, 0, false}, {"y", kBlack, 0, 1, false}, kNone}}},
    {.mode = PlotMode::Bits,
     .caption = "Bit 0...7",
     .polled = false,
     .layout = PlotLayout::Lanes,
     .xStep = 2,
     .shownSamples = 250,
     .penWidth = 1,
     .values = 1,
     .traces = {{{"bits", kBlack, 0, 0, false}, kNone, kNone}}},
    {.mode = PlotMode::AD0,
     .caption = "AD0",
     .polled = true,
     .layout = PlotLayout::Time,
     .xStep = 1,
     .shownSamples = 500,
     .penWidth = 2,
     .values = 1,
     .traces = {{{"AD0", kBlack, 'E', 0, true}, kNone, kNone}}},
    {.mode = PlotMode::AD1,
     .caption = "AD1",
     .polled = true,
     .layout = PlotLayout::Time,
     .xStep = 1,
     .shownSamples = 500,
     .penWidth = 2,
     .values = 1,
     .traces = {{{"AD1", kBlack, 'F', 0, true}, kNone, kNone}}},
    {.mode = PlotMode::AD01,
     .caption = "AD0/1",
     .polled = true,
     .layout = PlotLayout::Time,
     .xStep = 1,
     .shownSamples = 500,
     .penWidth = 2,
     .values = 2,
     .traces = {{{"AD0", kBlack, 'E', 0, true}, {"AD1", kRed, 'F', 1, true}, kNone}}},
    {.mode = PlotMode::AD012,
     .caption = "AD0/1/2",
     .polled = true,
     .layout = PlotLayout::Time,
     .xStep = 1,
     .shownSamples = 500,
     .penWidth = 2,
     .values = 3,
     .traces = {{{"AD0", kBlack, 'E', 0, true},
                 {"AD1", kRed, 'F', 1, true},
                 {"AD2", kGreen, 'G', 2, true}}}},
    {.mode = PlotMode::Port,
     .caption = "Port 0...7",
     .polled = true,
     .layout = PlotLayout::Lanes,
     .xStep = 1,
     .shownSamples = 501,
     .penWidth = 1,
     .values = 1,
     .traces = {{{"Pin", kBlack, 'H', 0, false}, kNone, kNone}}},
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
