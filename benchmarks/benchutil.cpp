#include "benchmarks/benchutil.h"

#include <QDir>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "sim/pty.h"
#include "tests/support/simwindow.h"

namespace {

// The pseudo-terminal at link, raw, with nothing pending; -1 when it cannot be opened.
int OpenRaw(const QString& link) {
    const int fd = qrsim::OpenRawTerminal(link.toStdString(), 0);
    // Bytes left from earlier use would otherwise be taken for the first reply or counted as
    // items.
    if (fd >= 0) tcflush(fd, TCIOFLUSH);
    return fd;
}

// Opens the device raw and runs step(fd, end) until the time is up or it returns false;
// step adds what it took to the figures.
template <typename Step>
LoopFigures TimedLoop(const QString& link, double seconds, Step step) {
    LoopFigures f;
    const int fd = OpenRaw(link);
    if (fd < 0) return f;
    const double c0 = CpuMs();
    const double t0 = MonotonicMs();
    const double end = t0 + seconds * 1000;
    // The time is checked only between steps, so a step can run past end; wallMs is therefore
    // measured, not taken from seconds.
    while (MonotonicMs() < end && step(fd, end, f)) {
    }
    f.wallMs = MonotonicMs() - t0;
    f.cpuMs = CpuMs() - c0;
    close(fd);
    return f;
}

}  // namespace

LoopFigures MinimalPolledLoop(const QString& link, double seconds) {
    return TimedLoop(link, seconds, [](int fd, double, LoopFigures& f) {
        if (write(fd, "E", 1) != 1) return false;
        char buf[64];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // A second without a byte ends the whole run, and the unfinished sample is not
            // counted.
            if (poll(&p, 1, 1000) <= 0) return false;
            const ssize_t k = read(fd, buf, sizeof buf);
            if (k <= 0) return false;
            // A reply may come in pieces, so reading goes on until a chunk holds the LF.
            if (std::memchr(buf, '\n', static_cast<size_t>(k)) != nullptr) break;
        }
        ++f.items;
        return true;
    });
}

LoopFigures MinimalStreamLoop(const QString& link, double seconds) {
    return TimedLoop(link, seconds, [](int fd, double end, LoopFigures& f) {
        pollfd p{fd, POLLIN, 0};
        // The cast drops the fraction: with 0.4 ms left, poll would get 0 and spin, so 1 is added.
        const int left = static_cast<int>(end - MonotonicMs()) + 1;
        const int r = poll(&p, 1, left);
        if (r < 0) return false;
        // A silent stream is no failure; TimedLoop's own check ends the run.
        if (r == 0) return true;
        char buf[4096];
        const ssize_t k = read(fd, buf, sizeof buf);
        if (k <= 0) return false;
        for (ssize_t i = 0; i < k; ++i) f.items += buf[i] == '\n' ? 1 : 0;
        return true;
    });
}

bool WriteSettingsFor(const QString& dir, const QByteArray& port, const QByteArray& board) {
    return testsupport::WriteStartSettings(dir, port, board);
}

namespace {

// CPU time (user and system) of the task with this id, from /proc; -1 when unreadable.
double TaskCpuMs(const QString& tid) {
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis: utime and stime are the 12th and
    // 13th of them, in clock ticks.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13) return -1;
    const double ticks = f[11].toDouble() + f[12].toDouble();
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

double ThreadCpuMs(const char* name) {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
        return TaskCpuMs(tid);
    }
    return -1;
}

double MainThreadCpuMs() {
    return TaskCpuMs(QString::number(getpid()));
}

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // From "VmRSS:   5120 kB" this takes 5120: label cut, padding trimmed, first word kept.
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}
