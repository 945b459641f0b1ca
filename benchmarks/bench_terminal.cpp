// The terminal line of the real window while the simulated board prints continuously at
// 380 bytes a second: this process's CPU share with the line short and with the line at its
// longest, in alternating one-second rounds (so load from elsewhere on the machine falls on
// both alike), and with the board silent. Appending must cost the same in both.
//
//   bench_terminal [rounds]   (default 20)
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <sys/resource.h>

#include "app/form1.h"
#include "benchmarks/benchutil.h"
#include "editor/terminal.h"
#include "tests/support/simboard.h"

namespace {

constexpr int kBytesPerSecond = 380;

long Wakeups() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

// Runs the event loop for ms milliseconds; adds its wall and CPU time, and as items the
// times the process went to sleep and was woken, to f.
void Run(int ms, LoopFigures& f) {
    const double cpu0 = CpuMs();
    const double wall0 = MonotonicMs();
    const long wakeups0 = Wakeups();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    f.wallMs += MonotonicMs() - wall0;
    f.cpuMs += CpuMs() - cpu0;
    f.items += Wakeups() - wakeups0;
}

QString Percent(const LoopFigures& f) {
    return QStringLiteral("%1 % (%2 wake-ups a second)")
        .arg(f.CpuShare(), 0, 'f', 1)
        .arg(f.PerSecond(), 0, 'f', 0);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;
    testsupport::SimBoard sim;
    if (!sim.start()) return 1;
    if (!WriteSettingsFor(sim.dir(), sim.portText(), "Nano")) return 1;
    app::TForm1 form(nullptr, sim.dir());
    form.show();
    auto* edit8 = form.findChild<QLineEdit*>(QStringLiteral("Edit8"));
    if (edit8 == nullptr) return 1;

    // The editor view with its receive timer running.
    form.MenuItem1Click();
    LoopFigures settle, silent, shortLine, fullLine;
    Run(500, settle);
    Run(3000, silent);

    // The board prints digits without line ends. A round starts with the line emptied (it
    // grows by 380 characters a round) or at its longest (every tick then drops as much as
    // it appends).
    sim.control("stream digits " + QByteArray::number(kBytesPerSecond));
    Run(500, settle);
    qsizetype longestShort = 0;
    for (int r = 0; r < rounds; ++r) {
        edit8->clear();
        Run(1000, shortLine);
        longestShort = std::max(longestShort, edit8->text().size());
        edit8->setText(QString(editor::Terminal::kMaxTextLength, QLatin1Char('.')));
        Run(1000, fullLine);
    }
    sim.control("stream off");

    Report("terminal: board prints (bytes per second)", QString::number(kBytesPerSecond));
    Report("terminal: longest line kept (characters)",
           QString::number(editor::Terminal::kMaxTextLength));
    Report("terminal: CPU with the board silent", Percent(silent));
    Report("terminal: CPU, line short (bar: under 5 %)",
           QStringLiteral("%1 (up to %2 characters)").arg(Percent(shortLine)).arg(longestShort));
    Report("terminal: CPU, line at its longest (bar: under 5 %)",
           QStringLiteral("%1 (%2 characters)").arg(Percent(fullLine)).arg(edit8->text().size()));
    return 0;
}
