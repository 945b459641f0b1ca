#pragma once

namespace devlink {

// Millisecond clock with sub-millisecond resolution, zeroed by StartClock.
void StartClock();
double ClockMs();

// Blocks the caller (no window events) until ms milliseconds have passed. Sleeps for the
// bulk of a long pause and spins only for the last fraction of a millisecond, so pacing
// stays exact without burning a core.
void WaitMs(double ms);

}  // namespace devlink
