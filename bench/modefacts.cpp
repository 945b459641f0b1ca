/*
 * Holds one constant table with a row per plot mode, plus the lookups that read it. FactsOf
 * searches the table by mode, and IsPolled and ModeCaption go through it, while TraceNames works
 * on a row the caller already has. Nothing here changes after the table is initialised, so rows
 * are handed out by reference and can be kept, as PlotRun does for the length of a plot.
 */
#include "bench/modefacts.h"

#include "link/protocol.h"

namespace bench {

namespace {

// QRgb is laid out as 0xAARRGGBB, so the leading ff makes each pen opaque.
constexpr QRgb kBlack = 0xff000000;
constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kGreen = 0xff008000;

// Fills the slots of traces that a mode does not use. Readers stop at the row's values count, so
// AD0, with values = 1, never reaches its two fillers.
constexpr TraceFacts kNone{"", kBlack, 0, 0, false};

// A polled trace, named after the reading its query letter asks for.
constexpr TraceFacts Asked(char letter, QRgb colour, int position, bool analogue) {
    // The initialisers follow the field order of TraceFacts, not the parameter order. The name is
    // kept as a pointer, so the text behind it must outlive the table.
    return {devlink::ReadingName(letter), colour, letter, position, analogue};
}

// Streamed modes put their traces in the order the board sends the values; polled modes in
// the order of their requests.
const std::array<ModeFacts, 9> kModes{{
    {.mode = PlotMode::Plotter,
     .caption = "Plotter",
     .polled = false,
     .layout = PlotLayout::Time,
     .xStep = 2,
     .shownSamples = 250,
     .passSamples = 256,
     .penWidth = 3,
     .values = 1,
     .traces = {{{"value", kBlack, 0, 0, false}, kNone, kNone}}},
    {.mode = PlotMode::Plotter2,
     .caption = "Plotter2",
     .polled = false,
     .layout = PlotLayout::Time,
     .xStep = 2,
     .shownSamples = 250,
     .passSamples = 250,
     .penWidth = 3,
     .values = 2,
     .traces = {{{"value1", kBlack, 0, 0, false}, {"value2", kBlack, 0, 1, false}, kNone}}},
    {.mode = PlotMode::XY,
     .caption = "XY",
     .polled = false,
     .layout = PlotLayout::Pairs,
     .xStep = 0,
     .shownSamples = 513,
     .passSamples = 513,
     .penWidth = 3,
     .values = 2,
     .traces = {{{"x", kBlack, 0, 0, false}, {"y", kBlack, 0, 1, false}, kNone}}},
    {.mode = PlotMode::Bits,
     .caption = "Bit 0...7",
     .polled = false,
     .layout = PlotLayout::Lanes,
     .xStep = 2,
     .shownSamples = 250,
     .passSamples = 250,
     .penWidth = 1,
     .values = 1,
     .traces = {{{"bits", kBlack, 0, 0, false}, kNone, kNone}}},
    {.mode = PlotMode::AD0,
     .caption = "AD0",
     .polled = true,
     .layout = PlotLayout::Time,
     .xStep = 1,
     .shownSamples = 500,
     .passSamples = 500,
     .penWidth = 2,
     .values = 1,
     .traces = {{Asked('E', kBlack, 0, true), kNone, kNone}}},
    {.mode = PlotMode::AD1,
     .caption = "AD1",
     .polled = true,
     .layout = PlotLayout::Time,
     .xStep = 1,
     .shownSamples = 500,
     .passSamples = 500,
     .penWidth = 2,
     .values = 1,
     .traces = {{Asked('F', kBlack, 0, true), kNone, kNone}}},
    {.mode = PlotMode::AD01,
     .caption = "AD0/1",
     .polled = true,
     .layout = PlotLayout::Time,
     .xStep = 1,
     .shownSamples = 500,
     .passSamples = 500,
     .penWidth = 2,
     .values = 2,
     .traces = {{Asked('E', kBlack, 0, true), Asked('F', kRed, 1, true), kNone}},
     .steps = true},
    {.mode = PlotMode::AD012,
     .caption = "AD0/1/2",
     .polled = true,
     .layout = PlotLayout::Time,
     .xStep = 1,
     .shownSamples = 500,
     .passSamples = 500,
     .penWidth = 2,
     .values = 3,
     .traces = {{Asked('E', kBlack, 0, true), Asked('F', kRed, 1, true),
                 Asked('G', kGreen, 2, true)}},
     .steps = true},
    {.mode = PlotMode::Port,
     .caption = "Port 0...7",
     .polled = true,
     .layout = PlotLayout::Lanes,
     .xStep = 1,
     .shownSamples = 501,
     .passSamples = 501,
     .penWidth = 1,
     .values = 1,
     .traces = {{Asked('H', kBlack, 0, false), kNone, kNone}}},
}};

}  // namespace

// The size 9 must match the number of rows: a larger one would leave value-initialised rows at the
// end, and FactsOf would fall back to one of those.
const std::array<ModeFacts, 9>& AllModeFacts() {
    return kModes;
}

const ModeFacts& FactsOf(PlotMode mode) {
    for (const ModeFacts& facts : kModes) {
        if (facts.mode == mode) return facts;
    }
    // A mode without a row gets the last one, Port, so callers always have a row to read; the
    // order of the table therefore matters here too.
    return kModes.back();
}

bool IsPolled(PlotMode mode) {
    return FactsOf(mode).polled;
}

QString ModeCaption(PlotMode mode) {
    return QString::fromLatin1(FactsOf(mode).caption);
}

QStringList TraceNames(const ModeFacts& facts) {
    QStringList names;
    // Names come out by slot, which in every row equals the trace's position. AD0/1 has values =
    // 2, so it gives the names for 'E' and 'F' and skips the third slot.
    for (int t = 0; t < facts.values; ++t)
        names << QString::fromLatin1(facts.traces[static_cast<size_t>(t)].name);
    return names;
}

}  // namespace bench
