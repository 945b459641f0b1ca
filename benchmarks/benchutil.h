#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/resource.h>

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

// Samples per second of the least a program can do: write "E", read bytes up to LF, on
// its own descriptor of the pseudo-terminal at link.
double MinimalLoopRate(const QString& link, double seconds);

// Resident memory of this process in KiB.
long ResidentKb();
