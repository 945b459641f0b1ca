#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// Small helpers shared by the benchmark programs: CPU time, percentiles, printing.
inline double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// CPU time (user and system) of this process's thread named name ("link"), from /proc;
// -1 when there is none.
double ThreadCpuMs(const char* name);
// CPU time of the process's first thread: the window's.
double MainThreadCpuMs();

// Wall time for the minimal loops, which run with the link's port closed and need no link.
inline double MonotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

inline void Report(const char* what, const QString& figure) {
    std::printf("%-58s %s\n", what, qPrintable(figure));
    std::fflush(stdout);
}

// What a timed loop got done: items (samples, values), wall time and this process's CPU
// time over it.
struct LoopFigures {
    long items = 0;
    double wallMs = 0;
    double cpuMs = 0;

    double PerSecond() const { return wallMs > 0 ? items / wallMs * 1000.0 : 0; }
    // Percent of one core.
    double CpuShare() const { return wallMs > 0 ? cpuMs / wallMs * 100.0 : 0; }
    double CpuUsPerItem() const { return items > 0 ? cpuMs / items * 1000.0 : 0; }

    LoopFigures& operator+=(const LoopFigures& o) {
        items += o.items;
        wallMs += o.wallMs;
        cpuMs += o.cpuMs;
        return *this;
    }
};

// The least a program can do for a polled sample: write "E", read bytes up to LF, on its
// own descriptor of the pseudo-terminal at link. Items are samples.
LoopFigures MinimalPolledLoop(const QString& link, double seconds);

// Writes "Morvane.ini" in dir naming the port and the board, so a window made there opens
// the simulated board.
bool WriteSettingsFor(const QString& dir, const QByteArray& port, const QByteArray& board);

// The least a program can do to take a stream: blocking poll and read on its own descriptor
// of the pseudo-terminal at link. Items are the LF bytes read, one per streamed value.
LoopFigures MinimalStreamLoop(const QString& link, double seconds);

// Resident memory of this process in KiB.
long ResidentKb();
