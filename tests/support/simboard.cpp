/*
 * Launches the simulator as a child process, sends it commands over a Unix socket and reads back
 * what it logged. start() comes first, because it hands the simulator the link, log and control
 * paths that the other calls rely on. control() connects on first use and keeps that connection
 * until something fails. Reading the log needs no connection: log() parses the file afresh on each
 * call, and received() and waitForReceived() build on it.
 */
#include "tests/support/simboard.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifndef QUILLRUNE_SIM_PATH
#error "QUILLRUNE_SIM_PATH must name the quillrune-sim executable"
#endif

namespace testsupport {

namespace {

constexpr int kControlTimeoutMs = 5000;

// Waits for fd to become ready for events, up to the deadline.
bool waitFd(int fd, short events, const QDeadlineTimer& deadline) {
    // A signal can interrupt poll() early, so EINTR loops back with only the time left. Errors and
    // hang-ups also make poll() return above zero; the caller's send() or read() then reports
    // them.
    while (true) {
        pollfd p{fd, events, 0};
        const auto left = deadline.remainingTime();
        if (left == 0) return false;
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

SimBoard::SimBoard(QStringList extraArgs)
    : extraArgs_(std::move(extraArgs)), dir_(QDir::tempPath() + "/morvane-sim-XXXXXX") {
    // stdout carries the "ready" line; the sim's complaints go to the test's stderr.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave its sim running.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// The simulator is stopped in the body, before the members are destroyed, so it has normally
// exited by the time dir_ removes the directory holding its files.
SimBoard::~SimBoard() {
    closeControl();
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
}

QString SimBoard::dir() const {
    return dir_.path();
}
QString SimBoard::linkPath() const {
    return dir_.filePath("port");
}
QString SimBoard::controlPath() const {
    return dir_.filePath("control");
}
QString SimBoard::logPath() const {
    return dir_.filePath("sim.log");
}
QByteArray SimBoard::portText() const {
    return linkPath().toLocal8Bit() + ":";
}

// The limit applies to the launch and again to the wait for the ready line, so the default 5000
// can take nearly 10 seconds. After a false return a launched process may still run until the
// destructor stops it.
bool SimBoard::start(int timeoutMs) {
    if (!dir_.isValid() || process_.state() != QProcess::NotRunning) return false;
    QStringList args{"--link", linkPath(), "--log", logPath(), "--control", controlPath()};
    args += extraArgs_;
    process_.start(QStringLiteral(QUILLRUNE_SIM_PATH), args);
    if (!process_.waitForStarted(timeoutMs)) return false;
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
    while (!out.contains('\n')) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) return false;
        // A timeoutMs of -1 makes remainingTime() return -1; the clamp turns that into 1 ms waits,
        // so the loop keeps checking whether the process has exited.
        process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        out += process_.readAllStandardOutput();
    }
    // The buffer holds all standard output since launch, so any text ahead of the ready line fails
    // the start.
    return out.startsWith("ready ");
}

void SimBoard::closeControl() {
    if (controlFd_ >= 0) ::close(controlFd_);
    controlFd_ = -1;
}

// One deadline covers connecting, sending and reading. Each failure drops the connection, so a
// late reply can't be taken for the answer to the next command, which connects anew.
QByteArray SimBoard::control(const QByteArray& command) {
    const QDeadlineTimer deadline(kControlTimeoutMs);
    if (controlFd_ < 0) {
        const QByteArray path = controlPath().toLocal8Bit();
        sockaddr_un addr{};
        // Linux gives sun_path 108 bytes, so 107 is the longest path accepted; the zeroed struct
        // then supplies the terminating null.
        if (path.size() >= static_cast<qsizetype>(sizeof addr.sun_path)) return {};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        controlFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (controlFd_ < 0) return {};
        if (::connect(controlFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            closeControl();
            return {};
        }
    }
    QByteArray request = command;
    request += '\n';
    qsizetype sent = 0;
    while (sent < request.size()) {
        if (!waitFd(controlFd_, POLLOUT, deadline)) {
            closeControl();
            return {};
        }
        // send() may take only part of the request, hence the offset. MSG_NOSIGNAL turns a closed
        // peer into an error return instead of a SIGPIPE that would end the test.
        const ssize_t w = ::send(controlFd_, request.constData() + sent,
                                 static_cast<std::size_t>(request.size() - sent), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            closeControl();
            return {};
        }
        sent += w;
    }
    // Replies come strictly one per request, so reading up to the newline
    // never swallows part of the next reply.
    QByteArray reply;
    char c = 0;
    while (true) {
        if (!waitFd(controlFd_, POLLIN, deadline)) {
            closeControl();
            return {};
        }
        const ssize_t n = ::read(controlFd_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closeControl();
            return {};
        }
        if (c == '\n') return reply;
        reply += c;
    }
}

QVector<LoggedByte> SimBoard::log() const {
    QVector<LoggedByte> bytes;
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly)) return bytes;
    const QByteArray all = f.readAll();
    // A line "12.5 65" becomes {12.5, 65}; the value is read as decimal.
    for (const QByteArray& line : all.split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype space = line.indexOf(' ');
        if (space <= 0) continue;
        bool okMs = false, okValue = false;
        const double ms = line.left(space).toDouble(&okMs);
        const uint value = line.mid(space + 1).toUInt(&okValue);
        // A line still being written has no value yet; it shows up next time.
        if (!okMs || !okValue || value > 255) continue;
        bytes.push_back({ms, static_cast<quint8>(value)});
    }
    return bytes;
}

int SimBoard::eventCount(const QByteArray& event) const {
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly)) return 0;
    int count = 0;
    // "# <ms> <event>"
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith('#')) continue;
        // In "# 12.5 client opened" the search from index 2 finds the space at 6, leaving "client
        // opened". The whole remainder must match, so "client" alone doesn't count.
        const qsizetype space = line.indexOf(' ', 2);
        if (space > 0 && line.mid(space + 1) == event) ++count;
    }
    return count;
}

QByteArray SimBoard::received() const {
    QByteArray out;
    for (const LoggedByte& b : log()) out += static_cast<char>(b.value);
    return out;
}

bool SimBoard::waitForReceived(qsizetype count, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // The log is checked before the deadline, so a zero timeout still gets one look.
        if (log().size() >= count) return true;
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
}

}  // namespace testsupport
