// Start-up of the real window against the simulated board: time from the start of the
// process to the first shown (exposed) window, and resident memory then.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <time.h>
#include <unistd.h>

#include "app/form1.h"
#include "benchmarks/benchutil.h"
#include "tests/support/simboard.h"

namespace {

// Milliseconds since this process was started, from the kernel's record of its start.
double SinceProcessStartMs() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();  // field 22 of the whole line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    // The board is started first; its start-up is not the program's.
    testsupport::SimBoard sim;
    {
        QCoreApplication tmp(argc, argv);
        if (!sim.start()) return 1;
    }
    const double before = SinceProcessStartMs();
    QApplication app(argc, argv);
    if (!WriteSettingsFor(sim.dir(), sim.portText(), "Pico")) return 1;
    app::TForm1 form(nullptr, sim.dir());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form, 5000)) return 1;
    const double shown = SinceProcessStartMs();
    Report("process start to first shown window (incl. board start-up)",
           QStringLiteral("%1 ms").arg(shown, 0, 'f', 0));
    Report("window creation to first shown window",
           QStringLiteral("%1 ms").arg(shown - before, 0, 'f', 0));
    Report("resident memory with the window shown",
           QStringLiteral("%1 MB").arg(ResidentKb() / 1024.0, 0, 'f', 1));
    return 0;
}
