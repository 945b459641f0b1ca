/*
 * Holds one constant table with the facts of every plot mode and answers lookups from it. The
 * table is indexed by the numeric value of PlotMode, so a compile-time check ties its order to the
 * enum and FactsOf can reach an entry without a search. The caption and polled queries go through
 * FactsOf and share its range check, while TraceNames works on an entry the caller already has.
 * Nothing here changes at run time, so there is no order of calls to keep.
 */
#include "bench/modefacts.h"

#include <iterator>
#include <stdexcept>
#include <string>

#include "link/protocol.h"

namespace bench {

namespace {

// QRgb is laid out as 0xAARRGGBB: the leading ff makes each pen opaque, and the 80 in green is 128
// of 255.
constexpr QRgb kBlack = 0xff000000;
constexpr QRgb kRed = 0xffff0000;
constexpr QRgb kGreen = 0xff008000;

// Fills the places of the three-element trace array that a mode leaves free. Readers must stop at
// ModeFacts::values, since this entry is no trace of the mode.
constexpr TraceFacts kNone{"", kBlack, 0, 0, false};

// A polled trace, named after the reading its query letter asks for.
constexpr TraceFacts Asked(char letter, QRgb colour, int position, bool analogue) {
    // Runs at compile time, because kModes is constexpr; ReadingName must therefore stay constexpr
    // and return text with static storage, as only the pointer is kept.
    return {devlink::ReadingName(letter), colour, letter, position, analogue};
}

// Streamed modes put their traces in the order the board sends the values; polled modes in
// the order of their requests. The modes come in the order of PlotMode's names, which is the
// order of their buttons.
constexpr ModeFacts kModes[] = {
    {.mode = PlotMode::Plotter,
     .caption = "Plotter",
     .button = "Button66",
     .explanation =
         "Plotter: draws 256 values that the board's program sends (for example Gosub 242 in a "
         "loop) and keeps them for [Dat] and Save",
     .polled = false,
     .layout = PlotLayout::Time,
     .xStep = 2,
     .shownSamples = 250,
     .passSamples = 256,
     .penWidth = 3,
     .values = 1,
     .traces = {{{"value", kBlack, 0, 0, false}, kNone, kNone}},
     .keepsSamples = true},
    {.mode = PlotMode::Plotter2,
     .caption = "Plotter2",
     .button = "Button67",
     .explanation = "Plotter2: two traces from value pairs the board's program sends (Gosub 243)",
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
     .button = "Button68",
     .explanation = "XY: pairs of values the board's program sends, drawn as x and y",
     .polled = false,
     .layout = PlotLayout::Pairs,
     .xStep = 0,
     .shownSamples = 513,
     .passSamples = 513,
     .penWidth = 3,
     .values = 2,
     .traces = {{{"x", kBlack, 0, 0, false}, {"y", kBlack, 0, 1, false}, kNone}},
     .dropsAfterStop = true},
    {.mode = PlotMode::Bits,
     .caption = "Bit 0...7",
     .button = "Button69",
     .explanation = "Bit 0...7: each bit of the values the board's program sends, as eight lanes",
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
     .button = "Button70",
     .explanation = "AD0: asks the board for analogue input AD0, 500 samples per pass",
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
     .button = "Button71",
     .explanation = "AD1: asks the board for analogue input AD1, 500 samples per pass",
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
     .button = "Button72",
     .explanation = "AD0/1: AD0 (black) and AD1 (red), 500 samples per pass",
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
     .button = "Button73",
     .explanation = "AD0/1/2: AD0 (black), AD1 (red) and AD2 (green), 500 samples per pass",
     .polled = true,
     .layout = PlotLayout::Time,
     .xStep = 1,
     .shownSamples = 500,
     .passSamples = 500,
     .penWidth = 2,
     .values = 3,
     .traces = {{Asked('E', kBlack, 0, true), Asked('F', kRed, 1, true),
                 Asked('G', kGreen, 2, true)}},
     .steps = true,
     .purgesTwice = true},
    {.mode = PlotMode::Port,
     .caption = "Port 0...7",
     .button = "Button74",
     .explanation = "Port 0...7: asks the board for its input pins, drawn as eight lanes",
     .polled = true,
     .layout = PlotLayout::Lanes,
     .xStep = 1,
     .shownSamples = 501,
     .passSamples = 501,
     .penWidth = 1,
     .values = 1,
     .traces = {{Asked('H', kBlack, 0, false), kNone, kNone}}},
};

// FactsOf finds a mode's facts at the place its value names.
constexpr bool InEnumOrder() {
    // Compares each entry's place with its mode's numeric value: AD0 stands at place 4, so its
    // value must be 4. Swapping two entries, or inserting a name in the enum without its entry at
    // the same place, makes this false and stops the build.
    for (std::size_t i = 0; i < std::size(kModes); ++i)
        if (kModes[i].mode != static_cast<PlotMode>(i)) return false;
    return true;
}
static_assert(InEnumOrder(), "the mode table lists the modes in the order of PlotMode");

}  // namespace

// The span views the static table without copying it, so it stays valid for the whole run of the
// program.
std::span<const ModeFacts> AllModeFacts() {
    return kModes;
}

const ModeFacts& FactsOf(PlotMode mode) {
    // A value outside the enum's names (a cast from a number) has no facts to fall back on.
    const auto i = static_cast<std::size_t>(mode);
    // One comparison covers both ends: a negative value turns into a huge size_t. With nine
    // entries, 0 to 8 pass and 9 throws.
    if (i >= std::size(kModes))
        throw std::out_of_range("no plot mode " + std::to_string(static_cast<int>(mode)));
    // A reference into the static table, which callers may keep.
    return kModes[i];
}

// Throws std::out_of_range like FactsOf for a value that names no mode, as ModeCaption does.
bool IsPolled(PlotMode mode) {
    return FactsOf(mode).polled;
}

QString ModeCaption(PlotMode mode) {
    return QString::fromLatin1(FactsOf(mode).caption);
}

QStringList TraceNames(const ModeFacts& facts) {
    QStringList names;
    // The count comes from values, not from the array's size: "AD0/1" has 2, so places 0 and 1 are
    // named and the unused third is skipped. values must not exceed 3, as the index is not
    // checked. Names follow the array's order, which in the table agrees with each trace's
    // position.
    for (int t = 0; t < facts.values; ++t)
        names << QString::fromLatin1(facts.traces[static_cast<size_t>(t)].name);
    return names;
}

}  // namespace bench
