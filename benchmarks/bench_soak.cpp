// Soak: the real window against the simulated board for a long run (default 10 minutes,
// or the number of minutes given), alternating a polled plot at interval 0 with the live
// poll. Reports resident memory at the start and the end, samples taken and errors.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include "app/form1.h"
#include "bench/plot.h"
#include "benchmarks/benchutil.h"
#include "editor/fileactions.h"
#include "tests/support/linkprobe.h"
#include "tests/support/simboard.h"

namespace {

class CountingDialogs final : public editor::UserDialogs {
  public:
    int errors = 0;
    bool RunOpenDialog(editor::FileDialogState&) override { return false; }
    bool RunSaveDialog(editor::FileDialogState&) override { return false; }
    void ShowError(const QString& message) override {
        ++errors;
        std::fprintf(stderr, "error: %s\n", qPrintable(message));
    }
    void ShowWarning(const QString& message) override { ShowError(message); }
    bool Ask(const QString&) override { return true; }
};

qint64 Received(testsupport::SimBoard& sim) {
    return sim.control("get received").mid(3).toLongLong();
}

// The window's events for ms, as the application's loop runs them.
void RunEventsFor(const devlink::Link& link, double ms) {
    const double until = link.clock().Ms() + ms;
    while (link.clock().Ms() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

// The window's events until the link has nothing left to do (a plot's end reaches the
// window as an event, so the wait sleeps until then).
void WaitIdle(app::TForm1& form) {
    while (testsupport::SessionOf(&form).Busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const double minutes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 10.0;
    testsupport::SimBoard sim;
    if (!sim.start()) return 1;
    if (!WriteSettingsFor(sim.dir(), sim.portText(), "Nano")) return 1;
    CountingDialogs dialogs;
    app::TForm1 form(&dialogs, sim.dir());
    form.show();
    form.findChild<QLineEdit*>(QStringLiteral("Edit10"))->setText(QStringLiteral("0"));
    form.findChild<QLineEdit*>(QStringLiteral("Edit21"))->setText(QStringLiteral("-1"));

    devlink::Link& link = testsupport::LinkOf(&form);
    const double end = link.clock().Ms() + minutes * 60000.0;
    long rssStart = -1;
    qint64 plotSamples = 0;
    int polls = 0;
    int rounds = 0;
    auto* timer2 = form.findChild<QTimer*>(QStringLiteral("Timer2"));
    QObject::connect(timer2, &QTimer::timeout, [&polls] { ++polls; });
    while (link.clock().Ms() < end) {
        // A polled plot at interval 0, repeating without pause, for 20 s; the plot runs on
        // the link's thread while the window draws its batches, and the bench view (picked
        // again) ends it.
        form.MenuItem2Click();
        WaitIdle(form);
        const qint64 before = Received(sim);
        form.plot().RunPlot(bench::PlotMode::AD0);
        RunEventsFor(link, 20000);
        form.MenuItem2Click();
        WaitIdle(form);
        plotSamples += Received(sim) - before;
        // The live poll, once a second, for ten seconds.
        RunEventsFor(link, 10000);
        if (++rounds == 1) rssStart = ResidentKb();
    }
    const long rssEnd = ResidentKb();
    Report("soak: duration", QStringLiteral("%1 min, %2 rounds").arg(minutes).arg(rounds));
    Report("soak: resident memory after the first round / at the end",
           QStringLiteral("%1 / %2 MB")
               .arg(rssStart / 1024.0, 0, 'f', 1)
               .arg(rssEnd / 1024.0, 0, 'f', 1));
    Report("soak: plot samples taken", QString::number(plotSamples));
    Report("soak: live polls", QString::number(polls));
    Report("soak: errors shown", QString::number(dialogs.errors));
    return 0;
}
