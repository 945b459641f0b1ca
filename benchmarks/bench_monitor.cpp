// The monitor window of the real window while the simulated board prints a ramp, one value
// a line, at 380 bytes a second and as fast as the line goes: this process's CPU share with
// the monitor shown (time stamps on, following the end) and hidden, in alternating
// one-second rounds so load from elsewhere on the machine falls on both alike. The
// difference is what the monitor costs; the log behind it records in both.
//
//   bench_monitor [rounds]   (default 10; run it under an X server)
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTimer>

#include "app/form1.h"
#include "app/monitorwindow.h"
#include "benchmarks/benchutil.h"
#include "tests/support/simboard.h"

namespace {

// Runs the event loop for ms milliseconds; adds its wall and CPU time to f, and as items
// the lines the log took meanwhile.
void Run(int ms, LoopFigures& f, const editor::MonitorLog& log) {
    const double cpu0 = CpuMs();
    const double wall0 = MonotonicMs();
    const qint64 lines0 = log.Kept().end;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    f.wallMs += MonotonicMs() - wall0;
    f.cpuMs += CpuMs() - cpu0;
    f.items += static_cast<long>(log.Kept().end - lines0);
}

QString Percent(const LoopFigures& f) {
    return QStringLiteral("%1 % (%2 lines a second)")
        .arg(f.CpuShare(), 0, 'f', 1)
        .arg(f.PerSecond(), 0, 'f', 0);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;
    testsupport::SimBoard sim;
    if (!sim.start()) return 1;
    if (!WriteSettingsFor(sim.dir(), sim.portText(), "Nano")) return 1;
    app::TForm1 form(nullptr, sim.dir());
    form.show();
    form.MenuItem1Click();  // the editor view, its terminal line running
    form.editorView().ShowMonitor();
    auto* monitor = form.findChild<app::MonitorWindow*>();
    auto* stamps = monitor == nullptr ? nullptr : monitor->findChild<QCheckBox*>();
    if (stamps == nullptr) return 1;
    stamps->setChecked(true);
    const editor::MonitorLog& log = form.monitorLog();

    struct Load {
        const char* name;
        QByteArray stream;  // "ramp" at RATE values a second: 3.57 bytes a value with LF
    };
    const Load loads[] = {{"380 bytes a second", "stream ramp 106"},
                          {"line rate (about 100,000 bytes a second)", "stream ramp 0"}};
    for (const Load& load : loads) {
        sim.control(load.stream);
        LoopFigures settle, hidden, shown;
        Run(1000, settle, log);
        for (int r = 0; r < rounds; ++r) {
            monitor->hide();
            Run(1000, hidden, log);
            monitor->show();
            Run(1000, shown, log);
        }
        sim.control("stream off");
        Run(500, settle, log);
        Report("monitor: board prints", QString::fromLatin1(load.name));
        Report("monitor: CPU, monitor hidden", Percent(hidden));
        Report("monitor: CPU, monitor shown", Percent(shown));
        Report("monitor: the monitor's share (bar: under 5 %)",
               QStringLiteral("%1 %").arg(shown.CpuShare() - hidden.CpuShare(), 0, 'f', 1));
        Report(
            "monitor: lines kept, bytes kept",
            QStringLiteral("%1, %2").arg(log.Kept().end - log.Kept().first).arg(log.KeptBytes()));
    }
    return 0;
}
