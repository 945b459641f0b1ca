// morvane-cli log of a stream at full line rate for about 20 s: values written against values
// sent and the program's CPU share, beside a minimal read() loop on the same stream in the
// same run.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/resource.h>

#include "benchmarks/benchutil.h"
#include "tests/support/simboard.h"

namespace {

// The ramp takes 3.57 bytes a value on average (0 to 255 and LF), so the line's 100,000 bytes
// a second carry about 28,000 values: 560,000 values are about 20 s of stream.
constexpr long kValues = 560000;
constexpr double kMinimalSeconds = 20.0;

// CPU of the children this process has waited for.
double ChildrenCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

bool ClientOpened(const testsupport::SimBoard& sim) {
    QFile log(sim.logPath());
    return log.open(QIODevice::ReadOnly) && log.readAll().contains("client opened");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testsupport::SimBoard sim;
    QTemporaryDir dir;
    if (!sim.start() || !dir.isValid()) {
        std::fprintf(stderr, "simulated board did not start\n");
        return 1;
    }
    const QString csv = dir.filePath("stream.csv");

    QProcess cli;
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cpu0 = ChildrenCpuMs();
    const double t0 = MonotonicMs();
    cli.start(QStringLiteral(MORVANE_CLI_PATH),
              {"log", "--port", QString::fromLocal8Bit(sim.portText()), "--board", "Nano",
               "--count", QString::number(kValues), "--out", csv});
    const QDeadlineTimer opened(10000);
    while (!ClientOpened(sim) && !opened.hasExpired()) QThread::msleep(2);
    // Bytes within the log's first 20 ms after opening are taken for a stream that was
    // already running, cut mid-line, and its first line is skipped: the stream starts after
    // that, as a board program started by hand does.
    QThread::msleep(100);
    sim.control("stream ramp 0 " + QByteArray::number(kValues));
    // A value lost would keep the log waiting for its count: stop it well after the stream.
    if (!cli.waitForFinished(60000)) {
        ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
        cli.waitForFinished(10000);
    }
    const double wall = MonotonicMs() - t0;
    const double cpu = ChildrenCpuMs() - cpu0;

    QFile file(csv);
    long written = 0;
    long missing = 0;
    int prev = 255;  // the ramp starts at 0: a first value lost counts too
    if (file.open(QIODevice::ReadOnly)) {
        file.readLine();  // header
        while (!file.atEnd()) {
            const QList<QByteArray> row = file.readLine().trimmed().split(',');
            if (row.size() != 3) continue;
            const int v = row[2].toInt();
            missing += (v - prev - 1) & 0xFF;
            prev = v;
            ++written;
        }
    }
    Report("morvane-cli log: values written / sent",
           QStringLiteral("%1 / %2").arg(written).arg(kValues));
    Report("morvane-cli log: values missing from the sequence", QString::number(missing));
    Report("morvane-cli log: run (start to exit)", QStringLiteral("%1 s, %2 values/s")
                                                       .arg(wall / 1000.0, 0, 'f', 1)
                                                       .arg(written / wall * 1000.0, 0, 'f', 0));
    Report("morvane-cli log: CPU of one core (whole run)",
           QStringLiteral("%1 % (%2 us per value)")
               .arg(cpu / wall * 100.0, 0, 'f', 2)
               .arg(written > 0 ? cpu / written * 1000.0 : 0, 0, 'f', 2));

    sim.control("stream ramp 0");
    const LoopFigures minimal = MinimalStreamLoop(sim.linkPath(), kMinimalSeconds);
    sim.control("stream off");
    Report("minimal read() loop: values per second", QString::number(minimal.PerSecond(), 'f', 0));
    Report("minimal read() loop: CPU of one core", QStringLiteral("%1 % (%2 us per value)")
                                                       .arg(minimal.CpuShare(), 0, 'f', 2)
                                                       .arg(minimal.CpuUsPerItem(), 0, 'f', 2));
    return written == kValues && missing == 0 ? 0 : 1;
}
