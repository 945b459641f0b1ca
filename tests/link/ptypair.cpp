#include "tests/link/ptypair.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        vanish();
        return;
    }
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    link_ = dir_.filePath(QStringLiteral("board"));
    QFile::link(QString::fromLocal8Bit(ptsname(master_)), link_);
}

PtyPair::~PtyPair() {
    vanish();
}

void PtyPair::send(const QByteArray& bytes) {
    qsizetype done = 0;
    while (master_ >= 0 && done < bytes.size()) {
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
        if (poll(&p, 1, waitMs) <= 0 || (p.revents & POLLIN) == 0) break;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, n);
    }
    return out;
}

void PtyPair::vanish() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}
