#pragma once

namespace devlink {

// How a long wait lets the window go on working. The waits of the reply reader and the
// plot driver call these; the application decides what "the window's events" are.
class EventPump {
  public:
    virtual ~EventPump() = default;
    // Handle whatever is pending, without waiting.
    virtual void ProcessPending() = 0;
    // Block until something happens (an event, serial data) or the clock reaches
    // deadlineMs (ClockMs scale), handling what arrives. May return early.
    virtual void WaitUntil(double deadlineMs) = 0;
};

// The pump in force: the one installed, or a default that drives the Qt event loop of
// the current thread when a QCoreApplication exists and otherwise just sleeps.
EventPump& Pump();
void SetEventPump(EventPump* pump);  // nullptr restores the default

// Waits until ClockMs() >= deadlineMs, handling events meanwhile.
void WaitWithEvents(double deadlineMs);

}  // namespace devlink
