// The plot driver against the simulated board: pacing accuracy, polled sampling at
// interval 0 against a minimal read/write loop, a free-running stream at line rate read
// and drawn without loss, CPU during a paced plot and while a silent board is awaited,
// and the time to draw and show one 500-sample pass.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include "benchutil.h"
#include "clock.h"
#include "form1.h"
#include "plotdriver.h"
#include "plotsurface.h"
#include "protocol.h"
#include "samplebuffer.h"
#include "serialport.h"
#include "simboard.h"

using namespace devlink;

namespace {

struct Plot {
    bench::PlotSurface surface;
    bench::PlotDriver driver;
    QString repeat = QStringLiteral("0");
    QString meas = QStringLiteral("0,2");
    int repaints = 0;
    bench::PlotHooks hooks{[] {}, [this] { return repeat; }, [this] { return meas; },
                           [this](const QRect&) { ++repaints; }};
    void Run(bench::PlotMode mode) { driver.Run(mode, surface, hooks); }
};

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

void Pacing(testsupport::SimBoard& sim, Plot& plot, const char* meas, double interval) {
    plot.meas = QString::fromLatin1(meas);
    const qsizetype from = sim.log().size();
    const double c0 = CpuMs();
    const double t0 = ClockMs();
    plot.Run(bench::PlotMode::AD0);
    const double wall = ClockMs() - t0;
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

void PolledAtZero(testsupport::SimBoard& sim, Plot& plot) {
    plot.meas = QStringLiteral("0");
    const double t0 = ClockMs();
    int passes = 0;
    while (ClockMs() - t0 < 3000) {
        plot.Run(bench::PlotMode::AD0);
        ++passes;
    }
    const double rate = passes * 500 / (ClockMs() - t0) * 1000.0;
    OpenPort("");
    const double minimal = MinimalLoopRate(sim.linkPath(), 3.0);
    ReopenPort();
    Report("polled samples per second at interval 0 (AD0 plot)", QString::number(rate, 'f', 0));
    Report("polled samples per second (minimal loop, same pty)", QString::number(minimal, 'f', 0));
    Report("polled plot rate vs minimal loop",
           QStringLiteral("%1 %").arg(rate / minimal * 100.0, 0, 'f', 1));
}

void StreamAtLineRate(testsupport::SimBoard& sim, Plot& plot) {
    // "Plotter" passes over a ramp streamed as fast as the line allows; every pass must hold
    // consecutive values. The first value of a pass may be the tail of a line the purge cut.
    sim.control("stream ramp 0");
    int broken = 0;
    constexpr int kPasses = 40;
    double ms = 0;
    for (int p = 0; p < kPasses; ++p) {
        const double t0 = ClockMs();
        plot.Run(bench::PlotMode::Plotter);
        ms += ClockMs() - t0;
        const auto& b = editor::SampleBuffer();
        for (int i = 2; i < 256; ++i) {
            if (b[static_cast<size_t>(i)] != ((b[static_cast<size_t>(i - 1)] + 1) & 0xFF)) {
                ++broken;
                break;
            }
        }
    }
    sim.control("stream off");
    Report("stream at line rate: Plotter passes with a gap / passes",
           QStringLiteral("%1 / %2").arg(broken).arg(kPasses));
    Report("stream at line rate: values read and drawn per second",
           QString::number(kPasses * 256 / ms * 1000.0, 'f', 0));
}

void SilentBoard(testsupport::SimBoard& sim, Plot& plot) {
    sim.control("stream off");
    QTimer::singleShot(3000, [] { bench::PlotStop() = true; });
    const double c0 = CpuMs();
    const double t0 = ClockMs();
    plot.Run(bench::PlotMode::Plotter);
    const double wall = ClockMs() - t0;
    Report("free-running plot waiting for a silent board: CPU",
           QStringLiteral("%1 % over %2 ms")
               .arg((CpuMs() - c0) / wall * 100.0, 0, 'f', 1)
               .arg(wall, 0, 'f', 0));
}

void DrawAndShow() {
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
        const double t0 = ClockMs();
        surface.setPen(Qt::black, 2);
        surface.MoveTo(9, 150);
        for (int i = 1; i < 500; ++i)
            surface.LineTo(9 + (i * 1405 + 500) / 1000, 20 + (i * 37 + r) % 270);
        const double t1 = ClockMs();
        shown.repaint();
        const double t2 = ClockMs();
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
    StartClock();
    testsupport::SimBoard sim;
    if (!sim.start()) return 1;
    Link().portSettings = sim.portText() + kLineSettings;
    Link().boardName = "Nano";
    if (!ReopenPort()) return 1;
    Plot plot;
    Pacing(sim, plot, "0,2", 4.0);
    Pacing(sim, plot, "0,05", 1.0);
    PolledAtZero(sim, plot);
    StreamAtLineRate(sim, plot);
    SilentBoard(sim, plot);
    DrawAndShow();
    return 0;
}
