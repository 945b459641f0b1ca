// A recording from the window against the simulated board, under an X server: "AD0/1" and
// "AD0/1/2" at 4 ms a sample with "s" = -1 for some minutes each (the first argument; 10 by
// default, 0.5 for a quick look). Every sample the link took is a row, in order, each pass
// whole; the gaps between rows; the resident memory the recording adds with the analysis
// window closed and then open on it; the CPU it adds, in alternating rounds with and
// without it.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>

#include "app/analysiswindow.h"
#include "app/form1.h"
#include "app/plotrecorder.h"
#include "bench/modefacts.h"
#include "benchmarks/benchutil.h"
#include "tests/support/linkprobe.h"
#include "tests/support/simboard.h"

namespace {

constexpr double kIntervalMs = 4;

// "Record..." answers with the next file of the folder.
class RecordDialogs final : public editor::UserDialogs {
  public:
    explicit RecordDialogs(QString dir) : dir_(std::move(dir)) {}
    bool RunOpenDialog(editor::FileDialogState&) override { return false; }
    bool RunSaveDialog(editor::FileDialogState& state) override {
        state.fileName = QStringLiteral("%1/rec%2.csv").arg(dir_).arg(++n_);
        return true;
    }
    void ShowError(const QString& m) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(m));
    }
    void ShowWarning(const QString&) override {}
    bool Ask(const QString&) override { return true; }

  private:
    QString dir_;
    int n_ = 0;
};

struct Bench {
    testsupport::SimBoard& sim;
    QTemporaryDir dir;
    RecordDialogs dialogs{dir.path()};
    std::unique_ptr<app::TForm1> form;
    qint64 linkSamples = 0;  // of the plot recorded, from the recording's first pass on
    bool counting = false;

    explicit Bench(testsupport::SimBoard& s) : sim(s) {
        WriteSettingsFor(dir.path(), sim.portText(), "Nano");
        form = std::make_unique<app::TForm1>(&dialogs, dir.path());
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) std::fprintf(stderr, "window not shown\n");
        form->MenuItem2Click();
        form->findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
        // The link's own count of the samples, beside the recording's.
        QObject::connect(&form->client().news(), &devlink::LinkNews::plotBatch, form.get(),
                         [this](quint64, const bench::PlotBatch& batch) {
                             for (const bench::PlotEvent& e : batch) {
                                 if (e.kind == bench::PlotEvent::Kind::PassBegin &&
                                     form->recorder().writer().active())
                                     counting = true;
                                 if (counting && e.kind == bench::PlotEvent::Kind::Sample)
                                     ++linkSamples;
                             }
                         });
    }
    void Run(bench::PlotMode mode) {
        form->findChild<QLineEdit*>(QStringLiteral("Edit10"))->setText(QStringLiteral("0,2"));
        form->findChild<QLineEdit*>(QStringLiteral("Edit21"))->setText(QStringLiteral("-1"));
        const auto& all = bench::AllModeFacts();
        const auto n =
            std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.mode == mode; }) -
            all.begin();
        form->findChild<QPushButton*>(QStringLiteral("Button%1").arg(66 + n))->click();
    }
    void End() {
        form->MenuItem1Click();
        if (!QTest::qWaitFor([this] { return !testsupport::SessionOf(form).Busy(); }, 10000))
            std::fprintf(stderr, "the link did not go idle\n");
        form->MenuItem2Click();
        form->findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
    }
};

struct RowCheck {
    qint64 rows = 0;
    qint64 outOfOrder = 0;  // a row not at the next index of its pass, or a pass skipped
    qint64 shortPasses = 0;
    double longestGap = 0;        // between rows inside a pass
    double longestPassStart = 0;  // from a pass's last row to the next pass's first
    qint64 gapsOver12 = 0;
};

RowCheck CheckRows(const QString& path, int samplesPerPass) {
    RowCheck c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return c;
    f.readLine();
    int pass = 1, index = 0;
    double last = -1;
    while (!f.atEnd()) {
        const QList<QByteArray> cells = f.readLine().split(',');
        if (cells.size() < 4) continue;
        const double ms = cells[0].toDouble();
        const int p = cells[1].toInt(), i = cells[2].toInt();
        const bool next = p == pass + 1 && i == 0;
        if (next) {
            if (index != samplesPerPass) ++c.shortPasses;
            pass = p;
            index = 0;
        }
        if (p != pass || i != index) ++c.outOfOrder;
        if (last >= 0) {
            const double gap = ms - last;
            if (next)
                c.longestPassStart = std::max(c.longestPassStart, gap);
            else
                c.longestGap = std::max(c.longestGap, gap);
            if (!next && gap > 12) ++c.gapsOver12;
        }
        last = ms;
        index = i + 1;
        ++c.rows;
    }
    return c;
}

void Recording(Bench& b, bench::PlotMode mode, double minutes) {
    const QString caption = QString::fromLatin1(bench::FactsOf(mode).caption);
    const int perPass = bench::FactsOf(mode).passSamples;
    b.Run(mode);
    QTest::qWait(1500);
    const long rss0 = ResidentKb();
    b.linkSamples = 0;
    b.counting = false;
    b.form->plot().recording().ToggleRecording();
    const QString path = b.form->recorder().taken().back().path;
    QTest::qWait(static_cast<int>(minutes * 60000));
    const long rssClosed = ResidentKb();
    b.form->plot().recording().ToggleRecording();
    b.counting = false;
    const RowCheck c = CheckRows(path, perPass);
    const auto line = [&caption](const char* what) {
        static QByteArray text;
        text = (caption + QStringLiteral(": ") + QLatin1String(what)).toUtf8();
        return text.constData();
    };
    Report(line("rows / samples the link took"),
           QStringLiteral("%1 / %2").arg(c.rows).arg(b.linkSamples));
    Report(line("rows out of order / passes short"),
           QStringLiteral("%1 / %2").arg(c.outOfOrder).arg(c.shortPasses));
    Report(line("longest gap in a pass / gaps over 12 ms"),
           QStringLiteral("%1 ms / %2").arg(c.longestGap, 0, 'f', 2).arg(c.gapsOver12));
    Report(line("longest gap at a pass's start (bar: 20 ms + 2 intervals)"),
           QStringLiteral("%1 ms").arg(c.longestPassStart, 0, 'f', 2));

    // The analysis window on the recording.
    b.form->plot().ShowAnalysis();
    app::AnalysisWindow* analysis = b.form->analysisWindow();
    if (!QTest::qWaitFor([&] { return !analysis->runs().runs().empty(); }, 30000))
        std::fprintf(stderr, "the analysis window shows no run\n");
    QTest::qWait(3000);
    const long rssOpen = ResidentKb();
    delete analysis;
    Report(line("resident growth, analysis closed (bar: 30 MB) / open (bar: 100 MB)"),
           QStringLiteral("%1 / %2 MB")
               .arg((rssClosed - rss0) / 1024.0, 0, 'f', 1)
               .arg((rssOpen - rss0) / 1024.0, 0, 'f', 1));

    // The CPU a recording adds: rounds of 10 s with and without one, alternating.
    double with = 0, without = 0, wallWith = 0, wallWithout = 0;
    for (int round = 0; round < 6; ++round) {
        const bool recording = round % 2 == 1;
        if (recording) b.form->plot().recording().ToggleRecording();
        QTest::qWait(500);
        const double c0 = CpuMs(), t0 = MonotonicMs();
        QTest::qWait(10000);
        (recording ? with : without) += CpuMs() - c0;
        (recording ? wallWith : wallWithout) += MonotonicMs() - t0;
        if (recording) b.form->plot().recording().ToggleRecording();
    }
    Report(line("CPU of one core without / with recording (bar: +2 %)"),
           QStringLiteral("%1 % / %2 %")
               .arg(without / wallWithout * 100, 0, 'f', 2)
               .arg(with / wallWith * 100, 0, 'f', 2));
    b.End();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double minutes = args.size() > 1 ? args[1].toDouble() : 10;
    testsupport::SimBoard sim;
    if (!sim.start()) return 1;
    Bench b(sim);
    if (!testsupport::LinkOf(b.form).status().PortOpen()) return 1;
    sim.control("set ad0 100");
    Report("minutes recorded per mode", QString::number(minutes));
    Recording(b, bench::PlotMode::AD01, minutes);
    Recording(b, bench::PlotMode::AD012, minutes);
    return 0;
}
