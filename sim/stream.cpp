// Streams started from the control socket: output that a board program would
// send on its own, at a given pace or as fast as the line takes it.
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "sim/stream.h"

namespace qrsim {

namespace {

struct CirclePoint {
    std::uint8_t x, y;
};

const std::array<CirclePoint, 256>& circle() {
    static const std::array<CirclePoint, 256> points = [] {
        std::array<CirclePoint, 256> p{};
        for (int i = 0; i < 256; ++i) {
            const double a = 2.0 * std::numbers::pi * i / 256.0;
            p[static_cast<std::size_t>(i)] = {
                static_cast<std::uint8_t>(std::lround(127.5 + 127.0 * std::cos(a))),
                static_cast<std::uint8_t>(std::lround(127.5 + 127.0 * std::sin(a)))};
        }
        return p;
    }();
    return points;
}

}  // namespace

StreamSource::StreamSource(Hardware& hardware, TxLine& tx, const ReplyFormat& format)
    : hw_(hardware), tx_(tx), format_(format) {}

void StreamSource::start(const StreamSetup& setup, double nowMs) {
    stream_ = StreamState{setup, nowMs, 0};
    blocked_ = false;
}

void StreamSource::powerOn() {
    stream_.reset();
    blocked_ = false;
}

double StreamSource::nextEventMs() const {
    // An unpaced stream keeps nextAt at its start time: due whenever not blocked.
    if (stream_ && !blocked_) return stream_->nextAt;
    return std::numeric_limits<double>::infinity();
}

std::string StreamSource::value(std::uint64_t index, double now) {
    const std::uint64_t step = index / 2;
    const bool second = (index % 2) == 1;
    switch (stream_->setup.kind) {
        case StreamKind::Ramp:
        case StreamKind::Bits:
            return format_.line(index % 256);
        case StreamKind::Pairs:
            return format_.line(second ? 255 - step % 256 : step % 256);
        case StreamKind::Xy: {
            const CirclePoint& p = circle()[step % 256];
            return format_.line(second ? p.y : p.x);
        }
        case StreamKind::Const:
            return format_.line(stream_->setup.constValue);
        case StreamKind::Adc0:
            return format_.line(hw_.analogInput(0, now));
        case StreamKind::Random:
            return std::string(1, static_cast<char>(hw_.nextRandom() >> 56));
        case StreamKind::Digits:
            return std::string(1, static_cast<char>('0' + index % 10));
        case StreamKind::Big:
            return format_.line(2147483648ull + index);
    }
    return {};
}

void StreamSource::run(double now) {
    blocked_ = false;
    if (!stream_) return;
    StreamState& s = *stream_;
    const bool paced = s.setup.rate > 0;
    const double period = paced ? 1000.0 / s.setup.rate : 0;
    // A pace the line cannot follow degrades to the line's pace; it never
    // piles up a backlog to burst out later.
    if (paced && s.nextAt < now - kMaxLagMs) s.nextAt = now - kMaxLagMs;
    while (true) {
        if (s.setup.count && s.index >= *s.setup.count) {
            stream_.reset();
            return;
        }
        if (paced && s.nextAt > now) return;
        const double t = paced ? s.nextAt : now;
        const std::string text = value(s.index, t);
        if (!tx_.canProduce(text.size())) {
            blocked_ = true;
            return;
        }
        tx_.push(text, now);
        ++s.index;
        if (paced) s.nextAt += period;
    }
}

}  // namespace qrsim
