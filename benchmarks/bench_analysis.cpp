// The analysis window under a real X server: a redraw of 50 overlaid runs of 3 traces of 500
// samples, and of one run of 1,000,000 samples, while a scripted sequence zooms and pans; and
// the memory a 1,000,000-sample run takes with the window open; and a recording of "AD0/1/2" at
// 4 ms of 10 and of 60 minutes opened from its file: the time, the memory it adds, a zoom
// into ten seconds of it.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/benchmarks/bench_analysis
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

#include "app/analysisview.h"
#include "app/analysiswindow.h"
#include "bench/plothistory.h"
#include "bench/recording.h"
#include "benchmarks/benchutil.h"

namespace {

double ResidentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ')[0].toDouble() / 1024;
    }
    return -1;
}

bench::PlotRecord Sines(int samples, double stepMs, int phase) {
    bench::PlotRecord r;
    r.Begin(bench::PlotMode::AD012, 0, 1'700'000'000'000);
    r.Reserve(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double t = i * stepMs / 1000.0;
        const auto v = [&](double f, double p) {
            return int(std::lround(128 + 100 * std::sin(2 * M_PI * f * t + p + phase * 0.1)));
        };
        r.Add(i * stepMs, v(3.9, 0), v(1.0, 1), v(7.0, 2));
    }
    r.SetReference(QStringLiteral("3,3 V"));
    return r;
}

// Redraws while the view zooms in and out and pans: the median and the slowest of them.
void ZoomSequence(app::AnalysisView* view, const char* what) {
    std::vector<double> ms;
    view->WholeData();
    const QCPRange whole = view->xAxis->range();
    for (int round = 0; round < 3; ++round) {
        for (int step = 0; step < 40; ++step) {
            const double share = step < 20 ? 1.0 / (1 + step) : 1.0 / (40 - step);
            const double centre = whole.lower + whole.size() * (0.2 + 0.6 * step / 40.0);
            view->xAxis->setRange(centre - whole.size() * share / 2,
                                  centre + whole.size() * share / 2);
            QElapsedTimer t;
            t.start();
            view->replot(QCustomPlot::rpImmediateRefresh);
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    Report(what, QStringLiteral("median %1 ms, p90 %2 ms, slowest %3 ms (%4 redraws)")
                     .arg(Percentile(ms, 50), 0, 'f', 2)
                     .arg(Percentile(ms, 90), 0, 'f', 2)
                     .arg(Percentile(ms, 100), 0, 'f', 2)
                     .arg(ms.size()));
}

// A recording as the bench writes it: passes of 500 samples, 4 ms apart, three sines.
bool WriteRecording(const QString& path, int rows) {
    bench::RecordingWriter w;
    if (!w.Open(path, bench::PlotMode::AD012, QStringLiteral("3,3 V"))) return false;
    bench::PlotEvent e;
    e.status.mode = bench::PlotMode::AD012;
    for (int i = 0; i < rows; ++i) {
        if (i % 500 == 0) {
            e.kind = bench::PlotEvent::Kind::PassBegin;
            w.Append(e);
        }
        e.kind = bench::PlotEvent::Kind::Sample;
        e.ms = i * 4.0;
        const auto v = [i](double period) {
            return int(std::lround(128 + 100 * std::sin(i * 2 * M_PI / period)));
        };
        e.values = {v(250), v(1000), v(7)};
        w.Append(e);
    }
    return w.Close();
}

void OpenRecording(int minutes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.csv"));
    const int rows = minutes * 60 * 250;
    if (!WriteRecording(path, rows)) return Report("recording", QStringLiteral("not written"));
    bench::PlotHistory history;
    app::AnalysisWindow window(history, nullptr, nullptr);
    window.show();
    QApplication::processEvents();
    const double empty = ResidentMb();
    QElapsedTimer open;
    open.start();
    window.AddRecording(path);
    QApplication::processEvents();
    const double openMs = double(open.elapsed());
    const double opened = ResidentMb();
    // Ten seconds in the middle: drawn from its exact rows once the zoom settles.
    app::AnalysisView* view = window.view();
    const double middle = minutes * 30.0;
    view->xAxis->setRange(middle, middle + 10);
    open.restart();
    while (view->graph(0)->dataCount() <= 2 * analysis::kOverviewBuckets && open.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const double zoomMs = double(open.elapsed());
    const double zoomed = ResidentMb();
    const QByteArray what =
        QStringLiteral("%1-minute recording (%L2 rows)").arg(minutes).arg(rows).toUtf8();
    Report(what.constData(),
           QStringLiteral("opened in %1 ms, +%2 MB resident; ten seconds of it exact after "
                          "%3 ms (zoom settling included), +%4 MB in all; %5 points a trace")
               .arg(openMs, 0, 'f', 0)
               .arg(opened - empty, 0, 'f', 1)
               .arg(zoomMs, 0, 'f', 0)
               .arg(zoomed - empty, 0, 'f', 1)
               .arg(view->graph(0)->dataCount()));
    window.ShowWholeData();
    ZoomSequence(view, "the recording's overview, zoom and pan");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    // First, while no freed memory can be taken again and hide what they cost.
    OpenRecording(60);
    OpenRecording(10);
    {
        bench::PlotHistory history;
        for (int pass = 1; pass <= 50; ++pass) history.Add(Sines(500, 4, pass), pass);
        app::AnalysisWindow window(history, nullptr, nullptr);
        window.show();
        window.SelectPass(0);
        auto* list = window.findChild<QListWidget*>(QStringLiteral("AnalysisRuns"));
        for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Checked);
        QApplication::processEvents();
        ZoomSequence(window.view(), "50 runs x 3 traces x 500 samples, zoom and pan");
    }
    {
        const double before = ResidentMb();
        bench::PlotHistory history;
        app::AnalysisWindow window(history, nullptr, nullptr);
        window.show();
        QApplication::processEvents();
        const double empty = ResidentMb();
        // One trace of 1,000,000 values: a "Plotter" run, as a recording would give.
        bench::PlotRecord big;
        big.Begin(bench::PlotMode::Plotter, 0, 1'700'000'000'000);
        big.Reserve(1'000'000);
        for (int i = 0; i < 1'000'000; ++i)
            big.Add(i * 0.036, int(std::lround(128 + 100 * std::sin(i * 0.001))));
        history.Add(big, 1);
        big = bench::PlotRecord();  // the benchmark's own copy goes
        const double kept = ResidentMb();
        QElapsedTimer open;
        open.start();
        window.SelectPass(0);
        QApplication::processEvents();
        const double openMs = double(open.elapsed());
        const double with = ResidentMb();
        ZoomSequence(window.view(), "one trace of 1,000,000 values, zoom and pan");
        Report("1,000,000-sample run: opened in", QStringLiteral("%1 ms").arg(openMs, 0, 'f', 0));
        Report("resident memory: no window / window / pass kept / run open",
               QStringLiteral("%1 / %2 / %3 / %4 MB (the run open: +%5 MB; with its kept pass "
                              "+%6 MB)")
                   .arg(before, 0, 'f', 1)
                   .arg(empty, 0, 'f', 1)
                   .arg(kept, 0, 'f', 1)
                   .arg(with, 0, 'f', 1)
                   .arg(with - kept, 0, 'f', 1)
                   .arg(with - empty, 0, 'f', 1));
    }
    return 0;
}
