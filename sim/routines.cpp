// The built-in routines at addresses 240 and up.
#include "sim/routines.h"

#include <limits>
#include <string>

namespace qrsim {

namespace {

constexpr int kRoutinePwmFreq = 240;
constexpr int kRoutineReference = 241;
constexpr int kRoutineScope = 242;
constexpr int kRoutineScopePair = 243;
constexpr int kRoutineSine = 244;
constexpr int kRoutineDdsScope = 245;
constexpr int kRoutineSweep = 246;

}  // namespace

Routines::Routines(Hardware& hardware, TxLine& tx, const ReplyFormat& format)
    : hw_(hardware), tx_(tx), format_(format) {}

Routines::Start Routines::start(int address, double t) {
    Registers& r = hw_.registers();
    switch (address) {
        case kRoutinePwmFreq:
            r.vfreq = r.a;
            break;
        case kRoutineReference:
            r.wref = r.a;
            break;
        case kRoutineSine:
            hw_.table() = sineTable();
            hw_.rebaseTable(t, Hardware::kDefaultTableRate);
            break;
        case kRoutineScope:
        case kRoutineScopePair:
        case kRoutineDdsScope:
        case kRoutineSweep:
            startCapture(address, t);
            return Start::Running;
        default:
            if (address < 240) return Start::NoSuch;
            break;  // the other routine numbers do nothing here
    }
    return Start::Done;
}

void Routines::startCapture(int address, double t) {
    const std::uint8_t a = hw_.registers().a;
    capture_ = Capture{};
    capture_.kind = address == kRoutineScopePair ? Kind::ScopePair
                    : address == kRoutineSweep   ? Kind::Sweep
                                                 : Kind::Scope;
    capture_.start = t;
    capture_.sweepTop = a;
    capture_.values.reserve(2 * kScopeSamples);
    // DDS: A Hz, i.e. 256*A table entries per second; A = 0 holds.
    if (address == kRoutineDdsScope) hw_.rebaseTable(t, 256.0 * a);
}

double Routines::nextSampleMs() const {
    if (capture_.samplesTaken >= kScopeSamples) return std::numeric_limits<double>::infinity();
    return capture_.start + capture_.samplesTaken * kScopeIntervalMs;
}

Routines::Progress Routines::run(double now) {
    Capture& b = capture_;
    // Capture: one sample step per interval, taken at its own time.
    while (b.samplesTaken < kScopeSamples) {
        const double t = b.start + b.samplesTaken * kScopeIntervalMs;
        if (t > now) return Progress::Waiting;
        if (b.kind == Kind::Sweep) {
            // A chirp: step k plays A*(k+1)/256 Hz, ending at A Hz.
            hw_.rebaseTable(t, static_cast<double>(b.sweepTop) * (b.samplesTaken + 1));
        }
        b.values.push_back(hw_.analogInput(0, t));
        if (b.kind == Kind::ScopePair) b.values.push_back(hw_.analogInput(1, t));
        ++b.samplesTaken;
    }
    // Then the block goes out, one value per line.
    while (b.linesSent < static_cast<int>(b.values.size())) {
        const std::string text = format_.line(b.values[static_cast<std::size_t>(b.linesSent)]);
        if (!tx_.canProduce(text.size())) return Progress::Blocked;
        tx_.push(text, now);
        ++b.linesSent;
    }
    capture_ = Capture{};
    return Progress::Finished;
}

}  // namespace qrsim
