/*
 * Keeps time as CLOCK_MONOTONIC nanoseconds since an atomic start stamp; a Start during WaitMs
 * would shift the scale its deadline was computed on.
 */
#include "link/clock.h"

#include <errno.h>
#include <time.h>

namespace devlink {

namespace {

std::int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Sleeping ends up to a few tens of microseconds late; spin the last stretch instead.
constexpr double kSpinTailMs = 0.2;

}  // namespace

void Clock::Start() {
    startNs_.store(NowNs());
}

double Clock::Ms() const {
    return static_cast<double>(NowNs() - startNs_.load()) / 1e6;
}

void Clock::WaitMs(double ms) const {
    const double end = Ms() + ms;
    if (ms > kSpinTailMs) {
        // With Ms() at 100 and ms 5, the sleep targets 104.8 and the spin ends at 105.
        const std::int64_t wakeNs =
            startNs_.load() + static_cast<std::int64_t>((end - kSpinTailMs) * 1e6);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(wakeNs / 1000000000LL);
        ts.tv_nsec = static_cast<long>(wakeNs % 1000000000LL);
        // The wake time is absolute, so retrying after a signal does not lengthen the pause.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
    // Pauses up to 0.2 ms only spin; negative ones return at once.
    while (Ms() < end) {
    }
}

}  // namespace devlink
