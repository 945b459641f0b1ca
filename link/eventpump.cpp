#include "link/eventpump.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <errno.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "link/clock.h"

namespace devlink {

namespace {

// The longest single wait. WaitUntil may return early and its callers wait again, so a far
// deadline (a huge time field) is reached in steps, and converting it to nanoseconds
// cannot overflow.
constexpr double kLongestWaitMs = 3600.0 * 1000.0;

// A timerfd armed for the absolute deadline wakes the event loop within a fraction of a
// millisecond; a plain Qt timer can be a millisecond late, too coarse for sample pacing.
class QtEventPump final : public EventPump {
  public:
    explicit QtEventPump(const Clock& clock) : clock_(clock) {}
    ~QtEventPump() override {
        delete notifier_.data();
        if (fd_ >= 0) close(fd_);
    }

    void ProcessPending() override {
        if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents();
    }

    void WaitUntil(double deadlineMs) override {
        const double now = clock_.Ms();
        if (deadlineMs <= now) {
            ProcessPending();
            return;
        }
        if (QCoreApplication::instance() == nullptr ||
            QThread::currentThread() != QCoreApplication::instance()->thread()) {
            SleepUntil(deadlineMs);
            return;
        }
        if (!EnsureTimer()) {
            SleepUntil(deadlineMs);
            return;
        }
        // A timer already set to ring before this deadline is left as it is: the early wake
        // only makes the caller wait again, and a reply read saves a system call. Re-arming
        // resets the timer's count, so an earlier deadline that passed unobserved cannot
        // wake this wait; no disarming is needed afterwards.
        if (!(armedAtMs_ > now && armedAtMs_ <= deadlineMs)) {
            Arm(deadlineMs - now);
            armedAtMs_ = now + qMin(deadlineMs - now, kLongestWaitMs);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

  private:
    bool EnsureTimer() {
        if (fd_ < 0) fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ < 0) return false;
        if (notifier_.isNull()) {
            // Owned by the application object, so it goes away with the event loop it serves.
            notifier_ =
                new QSocketNotifier(fd_, QSocketNotifier::Read, QCoreApplication::instance());
            QObject::connect(notifier_.data(), &QSocketNotifier::activated, [this] {
                Drain();
                armedAtMs_ = -1;
            });
        }
        return true;
    }

    void Arm(double inMs) {
        itimerspec when{};
        const auto ns = static_cast<std::int64_t>(qMin(inMs, kLongestWaitMs) * 1e6) + 1;
        when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000LL);
        when.it_value.tv_nsec = static_cast<long>(ns % 1000000000LL);
        timerfd_settime(fd_, 0, &when, nullptr);
    }

    void Drain() {
        std::uint64_t expirations = 0;
        while (read(fd_, &expirations, sizeof expirations) > 0) {
        }
    }

    void SleepUntil(double deadlineMs) {
        const double left = qMin(deadlineMs - clock_.Ms(), kLongestWaitMs);
        if (left <= 0) return;
        timespec ts{};
        const auto ns = static_cast<std::int64_t>(left * 1e6);
        ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
        ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
        nanosleep(&ts, nullptr);
    }

    const Clock& clock_;
    int fd_ = -1;
    double armedAtMs_ = -1;  // when the armed timer rings; -1: not armed
    QPointer<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<EventPump> MakeQtEventPump(const Clock& clock) {
    return std::make_unique<QtEventPump>(clock);
}

}  // namespace devlink
