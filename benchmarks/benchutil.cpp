#include "benchutil.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "clock.h"

double MinimalLoopRate(const QString& link, double seconds) {
    const int fd = open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) return 0;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    tcflush(fd, TCIOFLUSH);
    int n = 0;
    const double end = devlink::ClockMs() + seconds * 1000;
    const double t0 = devlink::ClockMs();
    char buf[64];
    while (devlink::ClockMs() < end) {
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
        ++n;
    }
    close(fd);
    return n / (devlink::ClockMs() - t0) * 1000.0;
}

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}
