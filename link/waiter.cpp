/*
 * Blocks the driving thread in ppoll and lets other threads end its action. An ending puts the
 * action's generation into ended_, writes the eventfd and then waits out a send in progress. The
 * woken Wait returns what it saw, and the waiting method checks ended_ and throws. Wait also runs
 * the interjection and the due function on the driving thread, so both may run inside a wait.
 */
#include "link/waiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "link/clock.h"
#include "link/port.h"

namespace devlink {

// Both descriptors are non-blocking, so reading or writing them can't stall a thread. An eventfd
// that could not be made stays negative, which Wake skips and ppoll ignores.
Waiter::Waiter(const Clock& clock, Port& port) : clock_(clock), port_(port) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

Waiter::~Waiter() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (timerFd_ >= 0) ::close(timerFd_);
}

void Waiter::BeginAction() {
    // Moving the generation on is what revives the waits: after action 3 was ended, ended_ >> 1 is
    // 3, and it no longer matches once actionGen_ is 4.
    actionGen_.fetch_add(1, std::memory_order_acq_rel);
}

void Waiter::EndAction() {
    const quint64 gen = actionGen_.load(std::memory_order_acquire);
    quint64 was = ended_.load(std::memory_order_acquire);
    // The exchange repeats until no other thread has changed ended_ in between, so a stop bit set
    // meanwhile is kept. Generation 3 gives 6 without the stop, 7 with it.
    while (!ended_.compare_exchange_weak(was, (gen << 1) | (was & 1), std::memory_order_seq_cst)) {
    }
    Wake();
    WaitOutSend();
}

void Waiter::RequestStop() {
    // A plain store is enough here, because both the generation and the stop bit are overwritten.
    ended_.store((actionGen_.load(std::memory_order_acquire) << 1) | 1, std::memory_order_seq_cst);
    Wake();
    WaitOutSend();
}

namespace {

// The calling thread's kernel id: a plain system call, so also usable in a signal handler.
long ThreadId() {
    return ::syscall(SYS_gettid);
}

}  // namespace

void Waiter::BeginSend() {
    // Sequential consistency matters here: with weaker orders the load of ended_ could be seen
    // before this store, and sender and ender could miss each other.
    sending_.store(ThreadId(), std::memory_order_seq_cst);
    const quint64 ended = ended_.load(std::memory_order_seq_cst);
    if ((ended >> 1) == actionGen_.load(std::memory_order_seq_cst)) {
        // SendUnlessEnded calls BeginSend outside its try block, so EndSend won't run after this
        // throw and the mark must be cleared here.
        sending_.store(0, std::memory_order_seq_cst);
        throw WaitEnded{};
    }
}

void Waiter::EndSend() {
    sending_.store(0, std::memory_order_seq_cst);
}

void Waiter::WaitOutSend() const {
    // Async-signal-safe: atomics, gettid and nanosleep only. The sending thread itself (its
    // write failing ends the action, or a signal taken on it) does not wait for itself.
    const long self = ThreadId();
    const timespec step{0, 50'000};
    // Twenty steps of 50 microseconds make a millisecond, so kSendWaitMs = 5 gives 100 steps.
    for (int waited = 0; waited < kSendWaitMs * 20; ++waited) {
        const long sender = sending_.load(std::memory_order_seq_cst);
        if (sender == 0 || sender == self) return;
        ::nanosleep(&step, nullptr);
    }
}

bool Waiter::Ended() const {
    return (ended_.load(std::memory_order_acquire) >> 1) ==
           actionGen_.load(std::memory_order_acquire);
}

bool Waiter::PlotStop() const {
    return (ended_.load(std::memory_order_acquire) & 1) != 0;
}

// Changes the lowest bit atomically and leaves the generation alone, so an ending that comes at
// the same moment is not lost.
void Waiter::SetPlotStop(bool on) {
    if (on)
        ended_.fetch_or(1, std::memory_order_acq_rel);
    else
        ended_.fetch_and(~quint64{1}, std::memory_order_acq_rel);
}

void Waiter::ThrowIfEnded() const {
    if (Ended()) throw WaitEnded{};
}

void Waiter::AtSafePoint() {
    // The interjection goes first, so an ending that arrives while it runs is still seen before
    // the action's next request.
    Interject();
    ThrowIfEnded();
}

void Waiter::Interject() {
    // The handler may itself wait, and that wait calls Interject again; the flag stops the
    // recursion.
    if (interject_ && !interjecting_) {
        interjecting_ = true;
        interject_();
        interjecting_ = false;
    }
}

void Waiter::Wake() {
    // Only async-signal-safe work: a signal handler ends the command line's action here.
    const std::uint64_t one = 1;
    // The eventfd keeps its count until it is read, so a wake-up written before the wait begins
    // makes the next ppoll return at once.
    if (wakeFd_ >= 0) [[maybe_unused]]
        const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void Waiter::SetDue(double dueMs, std::function<void()> fn) {
    dueMs_ = dueMs;
    due_ = std::move(fn);
}

void Waiter::ClearDue() {
    dueMs_ = -1;
    due_ = {};
}

void Waiter::ArmTimer(double untilMs) {
    // A timerfd at the absolute deadline: woken within a fraction of a millisecond.
    itimerspec expiry{};
    const std::int64_t ns = clock_.MonotonicNs(untilMs);
    expiry.it_value.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    expiry.it_value.tv_nsec = static_cast<long>(ns % 1000000000LL);
    // An all-zero it_value would disarm the timer instead of firing it, so the earliest time used
    // is 1 ns.
    if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0) expiry.it_value.tv_nsec = 1;
    ::timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &expiry, nullptr);
}

Waiter::Woke Waiter::Wait(double deadlineMs, bool watchPort, bool precise) {
    // With a deadline of 100 and a due time of 40, the wait ends at 40, runs the due function and
    // returns; callers that need the full time loop.
    const bool dueFirst = due_ && dueMs_ < deadlineMs;
    const double until = dueFirst ? dueMs_ : deadlineMs;
    pollfd fds[3];
    nfds_t n = 0;
    // The wake-up must stay at index 0, which is read by that fixed index below.
    fds[n++] = pollfd{wakeFd_, POLLIN, 0};
    int portIndex = -1;
    // The port's hang-up wakes every wait, also one that does not read (a plot's pause
    // between passes): an unplugged board ends the action at once.
    if (const int fd = port_.Descriptor(); fd >= 0) {
        portIndex = static_cast<int>(n);
        // Even with no events asked for, poll reports POLLHUP, POLLERR and POLLNVAL.
        fds[n++] = pollfd{fd, static_cast<short>(watchPort ? POLLIN : 0), 0};
    }
    int timerIndex = -1;
    timespec relative{};
    timespec* timeout = nullptr;
    // With an infinite limit the timeout stays null, and only a descriptor or a signal ends the
    // wait.
    if (std::isfinite(until)) {
        if (precise && !dueFirst) {
            ArmTimer(until);
            timerIndex = static_cast<int>(n);
            fds[n++] = pollfd{timerFd_, POLLIN, 0};
        } else {
            const double rest = std::max(0.0, until - clock_.Ms());
            // Rounded up, so the wait doesn't end a fraction of a nanosecond early; a deadline
            // already past gives 0 and ppoll only looks.
            const auto ns = static_cast<std::int64_t>(std::ceil(rest * 1e6));
            relative.tv_sec = static_cast<time_t>(ns / 1000000000LL);
            relative.tv_nsec = static_cast<long>(ns % 1000000000LL);
            timeout = &relative;
        }
    }
    ++blockingWaits_;
    const int r = ::ppoll(fds, n, timeout, nullptr);
    // Stays Timeout when a signal interrupts ppoll too, so Timeout doesn't prove that the deadline
    // was reached.
    Woke woke = Woke::Timeout;
    if (r > 0) {
        if (portIndex >= 0 && fds[portIndex].revents != 0)
            woke = (fds[portIndex].revents & (POLLHUP | POLLERR | POLLNVAL)) ? Woke::Hangup
                                                                             : Woke::Data;
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
            // The port's result takes precedence: when bytes and a wake-up come together, Data is
            // returned, but the wake-up is still drained and the interjection run.
            if (woke == Woke::Timeout) woke = Woke::Wake;
            Interject();
        }
        if (timerIndex >= 0 && (fds[timerIndex].revents & POLLIN)) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t got = ::read(timerFd_, &expirations, sizeof expirations);
        }
    }
    if (due_ && clock_.Ms() >= dueMs_) {
        // Emptied before the call, so the function can set itself again through SetDue without
        // that being wiped afterwards.
        const std::function<void()> fn = std::exchange(due_, {});
        dueMs_ = -1;
        fn();
    }
    return woke;
}

qint64 Waiter::Took(Woke woke) {
    if (woke != Woke::Data && woke != Woke::Hangup) return 0;
    return port_.Arrived(woke == Woke::Hangup);
}

qint64 Waiter::AwaitBytes(double deadlineMs) {
    return Took(Wait(deadlineMs, true, false));
}

void Waiter::Gather(double deadlineMs, double gatherMs) {
    const double pause = std::min(gatherMs, deadlineMs - clock_.Ms());
    if (pause <= 0) return;
    // Only the wake-up may cut it short, so an ending is seen at once.
    pollfd fd{wakeFd_, POLLIN, 0};
    // The eventfd is not read here, so the next Wait still finds the wake-up and runs the
    // interjection.
    const auto ns = static_cast<std::int64_t>(pause * 1e6);
    const timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    ::ppoll(&fd, 1, &ts, nullptr);
}

bool Waiter::IdleWait(double untilMs, bool watchPort) {
    // Outside an action nothing may be interjected: the session takes its requests itself.
    const bool was = std::exchange(interjecting_, true);
    const Woke woke = Wait(untilMs, watchPort && port_.status().PortOpen(), false);
    interjecting_ = was;
    // A negative count, for a device that has gone, is reported as no bytes.
    return Took(woke) > 0;
}

void Waiter::WaitUntil(double deadlineMs) {
    // Checked before the clock, so an ended action throws even when the deadline has already
    // passed.
    ThrowIfEnded();
    while (clock_.Ms() < deadlineMs) {
        // Bytes don't end this wait; Took is there to hand a hang-up to the port before the ending
        // is checked.
        Took(Wait(deadlineMs, false, true));
        ThrowIfEnded();
    }
}

// True also comes back when the port is not open, so it doesn't promise that bytes are there.
// Pending bytes are looked at before the clock and win over a deadline already past.
bool Waiter::WaitForData(double untilMs) {
    ThrowIfEnded();
    while (port_.status().PortOpen() && port_.status().PendingBytes() == 0) {
        if (clock_.Ms() >= untilMs) return false;
        AwaitBytes(untilMs);
        ThrowIfEnded();
    }
    return true;
}

}  // namespace devlink
