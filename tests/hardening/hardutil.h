// Helpers of the hardening tests: controls by name, a control line to the simulated board
// from any thread, this process's resident memory, and small file helpers.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/findcontrol.h"
#include "tests/support/settle.h"
#include "tests/support/simwindow.h"

namespace hard {

using testsupport::Find;

inline QLineEdit* Edit(QObject* root, int n) {
    return Find<QLineEdit>(root, QStringLiteral("Edit%1").arg(n));
}

// One tick of a window timer, at once, through its real connection (which shows errors in
// the error box as a tick from the event loop would). An idle timer is started for it and
// stopped again.
inline void Tick(QTimer* timer) {
    const bool wasActive = timer->isActive();
    if (!wasActive) timer->start();
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
    if (!wasActive) timer->stop();
}

// One tick of the live poll, once the link has run what the window handed it before: a tick
// that finds the link busy is skipped, as the poll's design wants, and would poll nothing.
inline void PollTick(app::TForm1* form) {
    testsupport::Settle(form);
    Tick(Find<QTimer>(form, QStringLiteral("Timer2")));
}

// One control line over a connection of its own, so any thread may call it (SimBoard keeps
// one connection for the test's thread). The reply without its newline; empty on failure.
inline QByteArray ControlOnce(const QString& socketPath, const QByteArray& command) {
    const QByteArray path = socketPath.toLocal8Bit();
    sockaddr_un addr{};
    if (path.size() >= static_cast<qsizetype>(sizeof addr.sun_path)) return {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    QByteArray reply;
    const QByteArray line = command + '\n';
    const QDeadlineTimer deadline(5000);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, line.constData(), static_cast<std::size_t>(line.size()), MSG_NOSIGNAL) ==
            line.size()) {
        char c = 0;
        while (!deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (::read(fd, &c, 1) != 1 || c == '\n') break;
            reply += c;
        }
    }
    ::close(fd);
    return reply;
}

// Sends control lines from a thread of its own, each after its delay (counted from the
// previous one), whatever the test's thread is doing meanwhile.
class LaterFromThread {
  public:
    struct Step {
        int delayMs;
        QByteArray command;
    };
    LaterFromThread(const QString& socketPath, QList<Step> steps)
        : thread_([this, socketPath, steps] {
              for (const Step& s : steps) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
                  replies_ << ControlOnce(socketPath, s.command);
              }
          }) {}
    ~LaterFromThread() { join(); }
    LaterFromThread(const LaterFromThread&) = delete;
    LaterFromThread& operator=(const LaterFromThread&) = delete;

    // The replies, in order; call after the last step had its time.
    QList<QByteArray> replies() {
        join();
        return replies_;
    }

  private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    QList<QByteArray> replies_;
    std::thread thread_;
};

// Waits, handling events, until what the board still had on its way has come in: the bytes
// waiting at the window's port stay the same for quietMs (at most timeoutMs). Ends as soon
// as the line is quiet, and waits longer on a loaded machine where the tail comes late.
template <typename Link>
bool WaitUntilLineQuiet(Link& link, int quietMs = 30, int timeoutMs = 5000) {
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    auto last = link.status().PendingBytes();
    while (!total.hasExpired(timeoutMs)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
        const auto now = link.status().PendingBytes();
        if (now != last) {
            last = now;
            quiet.restart();
        } else if (quiet.hasExpired(quietMs)) {
            return true;
        }
    }
    return false;
}

// This process's resident memory (VmRSS) in KiB; -1 when it cannot be read.
inline qint64 ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The settings file that makes the window start on this port with this board.
inline bool WriteSettings(const QString& dir, const QByteArray& port, const QByteArray& board) {
    return testsupport::WriteStartSettings(dir, port, board);
}

}  // namespace hard
