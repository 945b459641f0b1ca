#pragma once

#include <memory>

namespace devlink {

class Clock;

// How a long wait lets the window go on working. The link's waits call these; the
// application decides what "the window's events" are.
class EventPump {
  public:
    virtual ~EventPump() = default;
    // Handle whatever is pending, without waiting.
    virtual void ProcessPending() = 0;
    // Block until something happens (an event, serial data) or the clock reaches
    // deadlineMs, handling what arrives. May return early.
    virtual void WaitUntil(double deadlineMs) = 0;
};

// Drives the Qt event loop of the current thread when a QCoreApplication exists and
// otherwise just sleeps. A timerfd armed for the deadline wakes the loop precisely.
std::unique_ptr<EventPump> MakeQtEventPump(const Clock& clock);

}  // namespace devlink
