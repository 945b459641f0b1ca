#include "benchutil.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace {

// The pseudo-terminal at link, raw, with nothing pending; -1 when it cannot be opened.
int OpenRaw(const QString& link) {
    const int fd = open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    return fd;
}

}  // namespace

LoopFigures MinimalPolledLoop(const QString& link, double seconds) {
    LoopFigures f;
    const int fd = OpenRaw(link);
    if (fd < 0) return f;
    const double c0 = CpuMs();
    const double t0 = MonotonicMs();
    const double end = t0 + seconds * 1000;
    char buf[64];
    while (MonotonicMs() < end) {
        if (write(fd, "E", 1) != 1) break;
        bool done = false;
        while (!done) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            const ssize_t k = read(fd, buf, sizeof buf);
            if (k <= 0) break;
            done = std::memchr(buf, '\n', static_cast<size_t>(k)) != nullptr;
        }
        if (!done) break;
        ++f.items;
    }
    f.wallMs = MonotonicMs() - t0;
    f.cpuMs = CpuMs() - c0;
    close(fd);
    return f;
}

LoopFigures MinimalStreamLoop(const QString& link, double seconds) {
    LoopFigures f;
    const int fd = OpenRaw(link);
    if (fd < 0) return f;
    const double c0 = CpuMs();
    const double t0 = MonotonicMs();
    const double end = t0 + seconds * 1000;
    char buf[4096];
    for (double now = t0; now < end; now = MonotonicMs()) {
        pollfd p{fd, POLLIN, 0};
        const int left = static_cast<int>(end - now) + 1;
        const int r = poll(&p, 1, left);
        if (r < 0) break;
        if (r == 0) continue;
        const ssize_t k = read(fd, buf, sizeof buf);
        if (k <= 0) break;
        for (ssize_t i = 0; i < k; ++i) f.items += buf[i] == '\n' ? 1 : 0;
    }
    f.wallMs = MonotonicMs() - t0;
    f.cpuMs = CpuMs() - c0;
    close(fd);
    return f;
}

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}
