/*
 * Moves raw bytes through the master end of a pseudo-terminal whose slave is reached through a
 * symlink in a temporary directory. The constructor sets up both; afterwards sending and the three
 * receive loops share one descriptor, master_, and the receive loops differ in when they stop. A
 * negative master_, after a failed opening or after vanish(), makes all of them do nothing.
 */
#include "tests/link/ptypair.h"

#include <QElapsedTimer>
#include <QFile>

#include <poll.h>
#include <unistd.h>

#include <string>

#include "sim/pty.h"

PtyPair::PtyPair() {
    std::string slave;
    std::string error;
    master_ = qrsim::OpenRawPtyMaster(0, slave, error);
    if (master_ < 0) return;
    link_ = dir_.filePath(QStringLiteral("board"));
    QFile::link(QString::fromStdString(slave), link_);
}

PtyPair::~PtyPair() {
    vanish();
}

void PtyPair::send(const QByteArray& bytes) {
    qsizetype done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        // A write may take only part of the bytes, so done carries the offset into the next round.
        const ssize_t n =
            write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0) break;
        done += n;
    }
}

QByteArray PtyPair::receive(int waitMs) {
    QByteArray out;
    while (master_ >= 0) {
        pollfd p{master_, POLLIN, 0};
        // The wait starts anew for each chunk, so waitMs limits the gap between chunks, not the
        // total. A hang-up without POLLIN ends the loop instead of spinning.
        if (poll(&p, 1, waitMs) <= 0 || (p.revents & POLLIN) == 0) break;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, n);
    }
    return out;
}

QByteArray PtyPair::receiveCount(qsizetype count, int timeoutMs) {
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (master_ >= 0 && out.size() < count && !timer.hasExpired(timeoutMs)) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeoutMs - timer.elapsed())) <= 0) break;
        if ((p.revents & POLLIN) == 0) break;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, n);
    }
    return out;
}

QByteArray PtyPair::receiveUntilClosed(int timeoutMs) {
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (master_ >= 0 && !timer.hasExpired(timeoutMs)) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeoutMs - timer.elapsed())) <= 0) break;
        if ((p.revents & POLLIN) == 0) break;  // hung up with nothing left to read
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;  // EIO: the other end is closed and drained
        out.append(buf, n);
    }
    return out;
}

void PtyPair::vanish() {
    if (master_ >= 0) close(master_);
    // Resetting to -1 keeps the destructor from closing the descriptor a second time.
    master_ = -1;
}
