// The plot driver against the simulated board: pacing accuracy, polled sampling at
// interval 0 against a minimal read/write loop, a free-running stream at line rate read
// and drawn without loss (and its CPU against a minimal read loop), CPU during a paced plot
// and while a silent board is awaited, and the time to draw and show one 500-sample pass.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <array>

#include "app/form1.h"
#include "bench/plotdriver.h"
#include "bench/plotsurface.h"
#include "benchmarks/benchutil.h"
#include "link/boardlink.h"
#include "tests/support/simboard.h"

using namespace devlink;

namespace {

struct Plot {
    explicit Plot(BoardLink& link) : driver(link) {}
    bench::PlotSurface surface;
    bench::PlotDriver driver;
    QString repeat = QStringLiteral("0");
    QString meas = QStringLiteral("0,2");
    int repaints = 0;
    bench::PlotHooks hooks{[] {}, [this] { return repeat; }, [this] { return meas; },
                           [this](const QRect&) { ++repaints; }};
    void Run(bench::PlotMode mode) { driver.Run(mode, surface, hooks); }
};

qint64 Received(testsupport::SimBoard& sim) {
    return sim.control("get received").mid(3).toLongLong();
}

// Whether a "Plotter" pass over the ramp skipped a value. The first value of a pass may be
// the tail of a line the purge cut, so the check starts at the second.
bool HasGap(const std::array<quint8, 256>& b) {
    for (size_t i = 2; i < b.size(); ++i) {
        if (b[i] != ((b[i - 1] + 1) & 0xFF)) return true;
    }
    return false;
}

// Lateness of each paced request after its deadline, from the board's receive log.
// Request k (k >= 1) is due at base + k intervals; no request goes out before its
// deadline, so the earliest t_k - k * interval is the base as the board saw it (this
// leaves out the constant delay of the line itself).
std::vector<double> Lateness(const testsupport::SimBoard& sim, qsizetype from, char letter,
                             double interval) {
    const auto log = sim.log();
    std::vector<double> times;
    for (qsizetype i = from; i < log.size(); ++i) {
        if (log[i].value == static_cast<quint8>(letter)) times.push_back(log[i].ms);
    }
    double base = 1e300;
    for (size_t k = 1; k < times.size(); ++k)
        base = std::min(base, times[k] - static_cast<double>(k) * interval);
    std::vector<double> late;
    for (size_t k = 1; k < times.size(); ++k)
        late.push_back(times[k] - (base + static_cast<double>(k) * interval));
    return late;
}

void Pacing(BoardLink& link, testsupport::SimBoard& sim, Plot& plot, const char* meas,
            double interval) {
    plot.meas = QString::fromLatin1(meas);
    const qsizetype from = sim.log().size();
    const double c0 = CpuMs();
    const double t0 = link.ClockMs();
    plot.Run(bench::PlotMode::AD0);
    const double wall = link.ClockMs() - t0;
    const double cpu = CpuMs() - c0;
    sim.waitForReceived(from + 500, 2000);
    const std::vector<double> late = Lateness(sim, from, 'E', interval);
    int within = 0;
    for (double l : late) within += (l <= 0.5) ? 1 : 0;
    const QString label = QStringLiteral("%1 ms").arg(interval);
    Report(
        qPrintable(QStringLiteral("pacing at %1: requests within 0.5 ms of deadline").arg(label)),
        QStringLiteral("%1 % (%2 of %3)")
            .arg(100.0 * within / std::max<size_t>(late.size(), 1), 0, 'f', 1)
            .arg(within)
            .arg(late.size()));
    Report(qPrintable(QStringLiteral("pacing at %1: lateness p50 / p99 / max").arg(label)),
           QStringLiteral("%1 / %2 / %3 ms")
               .arg(Percentile(late, 50), 0, 'f', 3)
               .arg(Percentile(late, 99), 0, 'f', 3)
               .arg(Percentile(late, 100), 0, 'f', 3));
    Report(qPrintable(QStringLiteral("pacing at %1: pass time / CPU of one core").arg(label)),
           QStringLiteral("%1 ms / %2 %").arg(wall, 0, 'f', 0).arg(cpu / wall * 100.0, 0, 'f', 1));
}

// The plot and the minimal loop take turns, this many rounds of this length each, so that
// load from elsewhere on the machine falls on both alike.
constexpr int kRounds = 3;
constexpr double kRoundMs = 1000;

void PolledAtZero(BoardLink& link, testsupport::SimBoard& sim, Plot& plot) {
    plot.meas = QStringLiteral("0");
    LoopFigures plotted;
    LoopFigures minimal;
    for (int r = 0; r < kRounds; ++r) {
        // The board counts the requests it received: every one of them was a sample.
        const qint64 before = Received(sim);
        const double c0 = CpuMs();
        const double t0 = link.ClockMs();
        while (link.ClockMs() - t0 < kRoundMs) plot.Run(bench::PlotMode::AD0);
        const double wall = link.ClockMs() - t0;
        const double cpu = CpuMs() - c0;
        plotted += LoopFigures{static_cast<long>(Received(sim) - before), wall, cpu};
        link.OpenPort("");  // the minimal loop needs the port to itself
        minimal += MinimalPolledLoop(sim.linkPath(), kRoundMs / 1000);
        link.ReopenPort();
    }
    const double rateRatio =
        minimal.PerSecond() > 0 ? plotted.PerSecond() / minimal.PerSecond() : 0;
    const double cpuRatio =
        minimal.CpuUsPerItem() > 0 ? plotted.CpuUsPerItem() / minimal.CpuUsPerItem() : 0;
    Report("polled samples per second at interval 0 (AD0 plot)",
           QString::number(plotted.PerSecond(), 'f', 0));
    Report("polled samples per second (minimal loop, same pty)",
           QString::number(minimal.PerSecond(), 'f', 0));
    Report("polled plot rate vs minimal loop",
           QStringLiteral("%1 % (bar: at least 90 %)").arg(rateRatio * 100.0, 0, 'f', 1));
    Report("polled CPU per sample: AD0 plot / minimal loop",
           QStringLiteral("%1 / %2 us")
               .arg(plotted.CpuUsPerItem(), 0, 'f', 1)
               .arg(minimal.CpuUsPerItem(), 0, 'f', 1));
    Report("polled CPU per sample, plot vs minimal loop",
           QStringLiteral("%1x (bar: at most 1.5x)").arg(cpuRatio, 0, 'f', 2));
}

void StreamAtLineRate(BoardLink& link, testsupport::SimBoard& sim, Plot& plot) {
    // "Plotter" passes over a ramp streamed as fast as the line allows; every pass must hold
    // consecutive values.
    sim.control("stream ramp 0");
    int broken = 0;
    constexpr int kPasses = 40;
    double ms = 0;
    for (int p = 0; p < kPasses; ++p) {
        const double t0 = link.ClockMs();
        plot.Run(bench::PlotMode::Plotter);
        ms += link.ClockMs() - t0;
        if (HasGap(link.Samples())) ++broken;
    }
    sim.control("stream off");
    Report("stream at line rate: Plotter passes with a gap / passes",
           QStringLiteral("%1 / %2").arg(broken).arg(kPasses));
    Report("stream at line rate: values read and drawn per second",
           QString::number(kPasses * 256 / ms * 1000.0, 'f', 0));
}

void StreamCpu(BoardLink& link, testsupport::SimBoard& sim, Plot& plot) {
    // "Plotter" passes on a full-rate stream against the least a program can do to take the
    // same stream for as long. The purge that starts each pass drops what came between
    // passes, so "every value read" means no pass has a gap.
    sim.control("stream ramp 0");
    // Not counted: the tail of the earlier stream, still in the board's transmit buffer after
    // "stream off", comes ahead of the new ramp.
    plot.Run(bench::PlotMode::Plotter);
    LoopFigures plotted;
    LoopFigures minimal;
    int passes = 0;
    int broken = 0;
    for (int r = 0; r < kRounds; ++r) {
        const double c0 = CpuMs();
        const double t0 = link.ClockMs();
        long values = 0;
        while (link.ClockMs() - t0 < kRoundMs) {
            plot.Run(bench::PlotMode::Plotter);
            ++passes;
            values += 256;
            if (HasGap(link.Samples())) ++broken;
        }
        plotted += LoopFigures{values, link.ClockMs() - t0, CpuMs() - c0};
        link.OpenPort("");  // the minimal loop needs the port to itself
        minimal += MinimalStreamLoop(sim.linkPath(), kRoundMs / 1000);
        link.ReopenPort();
    }
    sim.control("stream off");
    Report("full-rate stream: Plotter passes with a gap / passes",
           QStringLiteral("%1 / %2").arg(broken).arg(passes));
    Report("full-rate stream: values per second, Plotter / minimal loop",
           QStringLiteral("%1 / %2")
               .arg(plotted.PerSecond(), 0, 'f', 0)
               .arg(minimal.PerSecond(), 0, 'f', 0));
    Report("full-rate stream: CPU of one core, Plotter / minimal loop",
           QStringLiteral("%1 % / %2 % (bar: every value read, under 12 % of one core)")
               .arg(plotted.CpuShare(), 0, 'f', 1)
               .arg(minimal.CpuShare(), 0, 'f', 1));
}

void SilentBoard(BoardLink& link, testsupport::SimBoard& sim, Plot& plot) {
    sim.control("stream off");
    QTimer::singleShot(3000, [&link] { link.RequestStop(); });
    const double c0 = CpuMs();
    const double t0 = link.ClockMs();
    plot.Run(bench::PlotMode::Plotter);
    const double wall = link.ClockMs() - t0;
    Report("free-running plot waiting for a silent board: CPU",
           QStringLiteral("%1 % over %2 ms")
               .arg((CpuMs() - c0) / wall * 100.0, 0, 'f', 1)
               .arg(wall, 0, 'f', 0));
}

void DrawAndShow(const Clock& clock) {
    // One 500-sample pass drawn on the window's own panel, then shown: the drawing with the
    // board answering at once, and one full repaint of the panel.
    bench::PlotSurface surface;
    app::PlotPanel shown(&surface, nullptr);
    shown.resize(722, 509);
    shown.show();
    if (!QTest::qWaitForWindowExposed(&shown)) std::fprintf(stderr, "panel not shown\n");
    std::vector<double> draws;
    std::vector<double> paints;
    for (int r = 0; r < 20; ++r) {
        const double t0 = clock.Ms();
        surface.setPen(Qt::black, 2);
        surface.MoveTo(9, 150);
        for (int i = 1; i < 500; ++i)
            surface.LineTo(9 + (i * 1405 + 500) / 1000, 20 + (i * 37 + r) % 270);
        const double t1 = clock.Ms();
        shown.repaint();
        const double t2 = clock.Ms();
        draws.push_back(t1 - t0);
        paints.push_back(t2 - t1);
    }
    Report("one 500-sample pass: drawing (median)",
           QStringLiteral("%1 ms").arg(Percentile(draws, 50), 0, 'f', 3));
    Report("one 500-sample pass: showing the panel (median)",
           QStringLiteral("%1 ms").arg(Percentile(paints, 50), 0, 'f', 3));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BoardLink link;
    testsupport::SimBoard sim;
    if (!sim.start()) return 1;
    link.portSettings = sim.portText() + kLineSettings;
    link.boardName = "Nano";
    if (!link.ReopenPort()) return 1;
    Plot plot(link);
    Pacing(link, sim, plot, "0,2", 4.0);
    Pacing(link, sim, plot, "0,05", 1.0);
    PolledAtZero(link, sim, plot);
    StreamAtLineRate(link, sim, plot);
    StreamCpu(link, sim, plot);
    SilentBoard(link, sim, plot);
    DrawAndShow(link.clock());
    return 0;
}
