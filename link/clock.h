#pragma once

#include <atomic>
#include <cstdint>

namespace devlink {

// Millisecond clock with sub-millisecond resolution, zeroed by Start. Reading it from
// another thread is safe (a test's board stamps the bytes it receives with it).
class Clock {
  public:
    Clock() { Start(); }
    void Start();
    double Ms() const;

    // Blocks the caller (no window events) until ms milliseconds have passed. Sleeps for
    // the bulk of a long pause and spins only for the last fraction of a millisecond, so
    // pacing stays exact without burning a core.
    void WaitMs(double ms) const;
    // The CLOCK_MONOTONIC time, in ns, at which Ms() reads ms (for absolute timers).
    std::int64_t MonotonicNs(double ms) const {
        return startNs_.load() + static_cast<std::int64_t>(ms * 1e6);
    }

  private:
    std::atomic<std::int64_t> startNs_{0};
};

}  // namespace devlink
