#include "tests/bench/scriptedboard.h"

#include <QFile>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "link/clock.h"
#include "sim/pty.h"

ScriptedBoard::ScriptedBoard(const devlink::Clock& clock) : clock_(clock) {
    std::string slave;
    std::string error;
    master_ = qrsim::OpenRawPtyMaster(O_NONBLOCK, slave, error);
    if (master_ < 0) return;
    // Without the pipe the thread could not be woken, so the master is given up and ok() reports
    // false.
    if (pipe(wake_) != 0) {
        close(master_);
        master_ = -1;
        return;
    }
    link_ = dir_.filePath(QStringLiteral("board"));
    QFile::link(QString::fromStdString(slave), link_);
    thread_ = std::thread([this] { Loop(); });
}

ScriptedBoard::~ScriptedBoard() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    // The thread may be asleep with no time limit, so the flag alone would leave join() waiting.
    Wake();
    if (thread_.joinable()) thread_.join();
    for (int fd : {master_, wake_[0], wake_[1]})
        if (fd >= 0) close(fd);
}

void ScriptedBoard::Wake() {
    if (wake_[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = write(wake_[1], &c, 1);
    }
}

void ScriptedBoard::setReply(Reply reply, double delayMs) {
    setReply(std::move(reply), [delayMs](int) { return delayMs; });
}

void ScriptedBoard::setReply(Reply reply, std::function<double(int)> delayFor) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
    delayFor_ = std::move(delayFor);
    // Answers already queued keep their text and time; only the count passed to delayFor restarts
    // at 0. No wake is needed, as the reply is consulted only when a byte is read.
    answers_ = 0;
}

void ScriptedBoard::sendLater(const QByteArray& bytes, double afterMs) {
    {
        std::lock_guard lock(mutex_);
        pending_.append({clock_.Ms() + afterMs, bytes});
    }
    Wake();
}

void ScriptedBoard::stream(std::function<int(int)> next, double periodMs, double afterMs) {
    {
        std::lock_guard lock(mutex_);
        next_ = std::move(next);
        periodMs_ = periodMs;
        nextStreamMs_ = clock_.Ms() + afterMs;
        streamed_ = 0;
    }
    Wake();
}

void ScriptedBoard::vanish() {
    {
        std::lock_guard lock(mutex_);
        // Only the flag is set here: the thread closes the descriptor itself, since it may be
        // using it right now.
        vanish_ = true;
    }
    Wake();
}

QList<ScriptedBoard::Byte> ScriptedBoard::received() const {
    std::lock_guard lock(mutex_);
    // A copy of its own: shared with the board's list, it would be counted with Qt's
    // atomics, which the thread sanitizer does not see, against the board's appends.
    return QList<Byte>(received_.cbegin(), received_.cend());
}

QByteArray ScriptedBoard::receivedBytes() const {
    std::lock_guard lock(mutex_);
    QByteArray out;
    for (const Byte& b : received_) out.append(b.value);
    return out;
}

QByteArray ScriptedBoard::receivedAtLeast(quint64 count, int timeoutMs) const {
    const double deadline = clock_.Ms() + timeoutMs;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // A board that vanished gets nothing more.
            if (static_cast<quint64>(received_.size()) >= count || vanish_ || master_ < 0 ||
                clock_.Ms() > deadline) {
                QByteArray out;
                for (const Byte& b : received_) out.append(b.value);
                return out;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int ScriptedBoard::streamed() const {
    std::lock_guard lock(mutex_);
    return streamed_;
}

void ScriptedBoard::Loop() {
    for (;;) {
        QList<QByteArray> due;
        double wakeAt = -1;
        {
            std::unique_lock lock(mutex_);
            if (quit_) return;
            if (vanish_ && master_ >= 0) {
                close(master_);
                master_ = -1;
            }
            if (master_ < 0) {
                lock.unlock();
                pollfd wake{wake_[0], POLLIN, 0};
                ppoll(&wake, 1, nullptr, nullptr);
                char buf[64];
                [[maybe_unused]] const ssize_t n = read(wake_[0], buf, sizeof buf);
                continue;
            }
            const double now = clock_.Ms();
            for (qsizetype i = 0; i < pending_.size();) {
                if (pending_[i].atMs <= now) {
                    due.append(pending_[i].bytes);
                    pending_.removeAt(i);
                } else {
                    wakeAt = wakeAt < 0 ? pending_[i].atMs : std::min(wakeAt, pending_[i].atMs);
                    ++i;
                }
            }
            while (next_ && nextStreamMs_ <= now) {
                const int v = next_(streamed_);
                if (v < 0) {
                    next_ = nullptr;
                    break;
                }
                due.append(QByteArray::number(v) + "\n");
                ++streamed_;
                nextStreamMs_ += periodMs_;
            }
            if (next_) wakeAt = wakeAt < 0 ? nextStreamMs_ : std::min(wakeAt, nextStreamMs_);
        }
        for (const QByteArray& bytes : due) {
            qsizetype done = 0;
            while (done < bytes.size()) {
                const ssize_t n = write(master_, bytes.constData() + done,
                                        static_cast<size_t>(bytes.size() - done));
                if (n > 0) {
                    done += n;
                    sent_ += n;
                    continue;
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR) break;
                // The other side reads nothing (a closed port, a program busy elsewhere):
                // keep taking what it sends while waiting for room, and stop on request.
                ReadAvailable();
                {
                    std::lock_guard lock(mutex_);
                    if (quit_ || vanish_) break;
                }
                pollfd out[2] = {{master_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
                timespec step{0, 20000000};
                ppoll(out, 2, &step, nullptr);
            }
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        timespec ts{};
        timespec* timeout = nullptr;
        if (wakeAt >= 0) {
            const double left = std::max(0.0, wakeAt - clock_.Ms());
            ts.tv_sec = static_cast<time_t>(left / 1000);
            ts.tv_nsec = static_cast<long>(std::fmod(left, 1000.0) * 1e6);
            timeout = &ts;
        }
        if (ppoll(fds, 2, timeout, nullptr) <= 0) continue;
        if ((fds[0].revents & POLLHUP) != 0 && (fds[0].revents & POLLIN) == 0) {
            // No one holds the other end yet (or any more): look again shortly, idle.
            timespec idle{0, 2000000};
            if (timeout != nullptr && ts.tv_sec == 0 && ts.tv_nsec < idle.tv_nsec) idle = ts;
            ppoll(&fds[1], 1, &idle, nullptr);
        }
        if (fds[1].revents & POLLIN) {
            char buf[64];
            [[maybe_unused]] const ssize_t n = read(wake_[0], buf, sizeof buf);
        }
        if (fds[0].revents & POLLIN) ReadAvailable();
    }
}

void ScriptedBoard::ReadAvailable() {
    // Reading under the lock lets receivedSettled() tell "nothing left to read" from
    // "read but not yet recorded".
    std::lock_guard lock(mutex_);
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    const double at = clock_.Ms();
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
        received_.append({buf[i], at});
        const QByteArray answer = reply_ ? reply_(buf[i]) : QByteArray();
        // The delay runs from the read, and n counts answers, not bytes: with a delay of 30, a
        // byte read at 100 has its answer due at 130. This runs on the board's thread, whose next
        // round finds the entry without a wake.
        if (!answer.isEmpty()) pending_.append({at + delayFor_(answers_++), answer});
    }
}
