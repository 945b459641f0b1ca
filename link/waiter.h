#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <limits>

namespace devlink {

class Clock;
class Port;

// Thrown by a wait of an action that has been ended (the window closing, a view switch, a
// new plot, a hold, the port lost or replaced). The action unwinds on it without sending
// another byte or keeping a value it did not receive.
struct WaitEnded {};

// Every wait of the driving thread: it blocks in ppoll on the port, a wake-up eventfd and,
// for deadlines, a timerfd. It also holds the one way an action ends: an action begins with
// BeginAction, and from EndAction (any thread, also a signal handler) until the next begins,
// every wait throws WaitEnded. The ending carries whether a stop was asked (a view switch,
// a hold: PlotStop), so a plot learns both from one word.
class Waiter {
  public:
    Waiter(const Clock& clock, Port& port);
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // --- the action's end (any thread unless said)
    // Driving thread: the next action begins; the stop stays as it was.
    void BeginAction();
    void EndAction();
    // The stop asked, and the running action ended: a view switch.
    void RequestStop();
    bool Ended() const;
    void ThrowIfEnded() const;
    // The stop request of plot loops: false at start; a plot clears it when it starts and
    // asks it when it ends; a view switch asks it (RequestStop).
    bool PlotStop() const;
    void SetPlotStop(bool on);

    // --- waits (driving thread); each throws WaitEnded once the action has been ended
    // Between two requests of an action: commands the window asked for meanwhile go out
    // (the interjection handler), then WaitEnded if the action has been ended.
    void AtSafePoint();
    // Sends one request of the action unless it has been ended: an ending that comes while
    // the request goes out returns only once it is out (or after kSendWaitMs), so nothing
    // of the action reaches the board after its ending has returned.
    template <class Send>
    void SendUnlessEnded(Send&& send) {
        BeginSend();
        try {
            send();
        } catch (...) {
            EndSend();
            throw;
        }
        EndSend();
    }
    // How long an ending waits for a request that is going out.
    static constexpr int kSendWaitMs = 5;
    // Waits until the clock reaches deadlineMs (a timerfd wakes it precisely).
    void WaitUntil(double deadlineMs);
    // Waits until the port holds data (or is not open), or until the clock reaches untilMs:
    // false then.
    bool WaitForData(double untilMs = std::numeric_limits<double>::infinity());
    // One wait for a reader, until bytes, a hang-up, a wake-up or deadlineMs; moves what
    // came into the queue and returns how many (-1: the device has gone). Does not throw.
    qint64 AwaitBytes(double deadlineMs);
    // A reader that has emptied the queue lets a stream's bytes gather up to gatherMs
    // (never past deadlineMs); only a wake-up cuts it short.
    void Gather(double deadlineMs, double gatherMs);
    // Waits, outside any action, until untilMs, a wake-up, or (watchPort) bytes or a hang-up
    // on the port. Bytes that came are moved into the queue. Returns whether bytes came.
    bool IdleWait(double untilMs, bool watchPort);

    // Wakes the current or next wait (any thread, async-signal-safe).
    void Wake();
    // Runs when a wait was woken (not nested): the session sends the commands that may go
    // out between an action's requests.
    void SetInterjectionHandler(std::function<void()> handler) { interject_ = std::move(handler); }
    // Runs when a wait reaches dueMs (set again each time): a plot hands its drawn samples
    // on while the board keeps it waiting.
    void SetDue(double dueMs, std::function<void()> fn);
    void ClearDue();
    // The call set by SetDue comes later: at dueMs.
    void PostponeDue(double dueMs) {
        if (due_) dueMs_ = dueMs;
    }
    // How often a wait has blocked (for tests that check nothing waits needlessly).
    quint64 blockingWaits() const { return blockingWaits_; }

  private:
    enum class Woke { Timeout, Data, Wake, Hangup };
    // One blocking wait: the wake-up, the port's data when watchPort (its hang-up always),
    // until deadlineMs (a timerfd when precise, else ppoll's own time-out). Handles the
    // wake-up and the due function.
    Woke Wait(double deadlineMs, bool watchPort, bool precise);
    qint64 Took(Woke woke);
    void ArmTimer(double untilMs);
    // Runs the interjection (a set command during a plot), unless it is running already.
    void Interject();
    // The sender marks itself before it checks the ending, the ender ends before it checks
    // the mark: one of the two sees the other. Throws WaitEnded if ended.
    void BeginSend();
    void EndSend();
    // An ending waits out a request that another thread is sending.
    void WaitOutSend() const;

    const Clock& clock_;
    Port& port_;
    int wakeFd_ = -1;
    int timerFd_ = -1;
    // The running action's generation, and the ended one shifted left by one with the stop
    // in its lowest bit: one word, so an ending and its stop are seen together.
    std::atomic<quint64> actionGen_{1};
    std::atomic<quint64> ended_{0};
    // The thread (its kernel id) sending a request of the action, 0 when none is.
    std::atomic<long> sending_{0};
    std::function<void()> interject_;
    bool interjecting_ = false;
    double dueMs_ = -1;
    std::function<void()> due_;
    quint64 blockingWaits_ = 0;
};

}  // namespace devlink
