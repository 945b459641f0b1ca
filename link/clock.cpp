#include "clock.h"

#include <errno.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace devlink {

namespace {

std::atomic<std::int64_t> g_startNs{0};

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Sleeping ends up to a few tens of microseconds late; spin the last stretch instead.
constexpr double kSpinTailMs = 0.2;

}  // namespace

void StartClock() {
    g_startNs.store(NowNs());
}

double ClockMs() {
    return static_cast<double>(NowNs() - g_startNs.load()) / 1e6;
}

void WaitMs(double ms) {
    const double t0 = ClockMs();
    const double end = t0 + ms;
    if (ms > kSpinTailMs) {
        const std::int64_t wakeNs =
            g_startNs.load() + static_cast<std::int64_t>((end - kSpinTailMs) * 1e6);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(wakeNs / 1000000000LL);
        ts.tv_nsec = static_cast<long>(wakeNs % 1000000000LL);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
    while (ClockMs() < end) {
    }
}

}  // namespace devlink
