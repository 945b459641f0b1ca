// The analysis window's files: CSV data opened as runs, the session's recordings as runs
// (a long one drawn from its overview and read exactly where the view zooms in), the
// undersampling note, and experiment files saved and opened through the window.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "analysis/csvimport.h"
#include "app/analysisview.h"
#include "app/analysiswindow.h"
#include "bench/measure.h"
#include "bench/plotexport.h"
#include "bench/plothistory.h"
#include "bench/recording.h"
#include "tests/app/fakedialogs.h"
#include "tests/support/findcontrol.h"

using bench::PlotMode;
using testsupport::Find;

Q_DECLARE_METATYPE(analysis::Experiment)

namespace {

constexpr qint64 kWall = 1'700'000'000'000;

bench::PlotRecord Pass(PlotMode mode, int samples, const QString& reference,
                       int (*f)(int i, int trace)) {
    bench::PlotRecord r;
    r.Begin(mode, 0, kWall);
    for (int i = 0; i < samples; ++i) r.Add(i * 4.0, f(i, 0), f(i, 1), f(i, 2));
    r.SetReference(reference);
    return r;
}

int Ramp(int i, int) {
    return i % 256;
}

// A long recording's sample i, 4 ms apart: AD0 a saw, AD1 a slow staircase, AD2 still.
int Long(int i, int trace) {
    return trace == 0 ? i % 256 : trace == 1 ? (i / 3600) % 256 : 7;
}

bench::PlotEvent Event(bench::PlotEvent::Kind kind, double ms, int i, PlotMode mode) {
    bench::PlotEvent e;
    e.kind = kind;
    e.ms = ms;
    e.values = {Long(i, 0), Long(i, 1), Long(i, 2)};
    e.status.mode = mode;
    return e;
}

// Appends rows [from, to) of the long recording, passes of 500 samples back to back.
void Record(bench::RecordingWriter& w, int from, int to, PlotMode mode = PlotMode::AD012) {
    for (int i = from; i < to; ++i) {
        if (i % 500 == 0) w.Append(Event(bench::PlotEvent::Kind::PassBegin, 0, i, mode));
        w.Append(Event(bench::PlotEvent::Kind::Sample, i * 4.0, i, mode));
    }
}

bool WriteRecording(const QString& path, int rows) {
    bench::RecordingWriter w;
    if (!w.Open(path, PlotMode::AD012, QStringLiteral("VDD"))) return false;
    Record(w, 0, rows);
    return w.Close();
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray Slurp(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Names(const analysis::RunSet& runs) {
    QStringList names;
    for (const analysis::Run& run : runs.runs()) names << run.name;
    return names;
}

// What a run is, to compare runs across a save: name, mode, reference, samples, trigger,
// fits.
QString Describe(const analysis::Run& run) {
    QString text =
        QStringLiteral("%1 [%2 %3] %4 samples")
            .arg(run.name, bench::ModeCaption(*run.record.mode()), run.record.reference())
            .arg(run.size());
    for (const bench::PlotSample& s : run.record.samples()) {
        text += QStringLiteral(" %1:").arg(s.ms);
        for (int t = 0; t < run.traceCount(); ++t)
            text += QString::number(s.values[std::size_t(t)]) + QLatin1Char(',');
    }
    text += QStringLiteral(" trigger %1").arg(run.record.triggerIndex().value_or(-1));
    for (const analysis::FitResult& fit : run.fits)
        text += QStringLiteral(" fit ") + analysis::ResultText(fit, QStringLiteral("u"));
    return text;
}

QStringList DescribeAll(const analysis::RunSet& runs) {
    QStringList all;
    for (const analysis::Run& run : runs.runs()) all << Describe(run);
    return all;
}

}  // namespace

class TestAnalysisFiles : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void init() { window_ = NewWindow(history_); }
    void cleanup() {
        window_.reset();
        history_ = std::make_unique<bench::PlotHistory>();
        dialogs_ = FakeDialogs();
    }

    // Each kind of CSV the program writes opens as runs, the first of them selected and
    // drawn, its rows in the table.
    void openDataOfEachKind_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("graphs");  // of the selected run
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("unit");
        QTest::newRow("recording") << QByteArray(
                                          "time_ms,pass,index,AD0,AD1,AD0_V,AD1_V\r\n"
                                          "0.000,1,0,0,255,0.0000,3.3000\r\n"
                                          "4.000,1,1,128,1,1.6565,0.0129\r\n"
                                          "1000.000,2,0,3,4,0.0388,0.0518\r\n")
                                   << QStringList{"f.csv"} << 2 << 3 << "V";
        QTest::newRow("saved pass")
            << QByteArray("index,time_ms,AD0,AD1,AD2\r\n0,0.063,10,20,30\r\n1,4.063,11,21,31\r\n")
            << QStringList{"f.csv"} << 3 << 2 << "counts";
        QTest::newRow("log of two ports")
            << QByteArray(
                   "index,time_ms,Pin,wall_time,port\n"
                   "0,0.000,165,2027-01-04T10:32:15.123+01:00,/dev/ttyACM0:\n"
                   "1,1000.000,166,2027-01-04T10:32:16.123+01:00,COM1:\n"
                   "2,2000.000,167,2027-01-04T10:32:17.123+01:00,/dev/ttyACM0:\n")
            << QStringList{"f.csv, /dev/ttyACM0:", "f.csv, COM1:"} << 8 << 2 << "counts";
        QTest::newRow("analysis export") << QByteArray(
                                                "run,index,time_s,AD0,AD0_V\r\n"
                                                "first,0,0.000000,255,5.0000\r\n"
                                                "first,1,0.004000,0,0.0000\r\n"
                                                "second,0,0.000000,5,0.0980\r\n")
                                         << QStringList{"first", "second"} << 1 << 2 << "V";
    }
    void openDataOfEachKind() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, names);
        QFETCH(int, graphs);
        QFETCH(int, rows);
        QFETCH(QString, unit);
        Put(dir_.filePath("f.csv"), bytes);
        dialogs_.fileName = dir_.filePath("f.csv");
        Find<QAction>(window_.get(), "ActionOpenData")->trigger();
        QCOMPARE(dialogs_.errors, QStringList());
        QCOMPARE(Names(window_->runs()), names);
        QCOMPARE(window_->selectedRun()->name, names.first());
        QCOMPARE(Find<QListWidget>(window_.get(), "AnalysisRuns")->currentItem()->text(),
                 names.first());
        QCOMPARE(window_->view()->graphCount(), graphs);
        QCOMPARE(window_->view()->valueUnit(), unit);
        QCOMPARE(Find<QTableView>(window_.get(), "AnalysisTable")->model()->rowCount(), rows);
    }

    // A file that is no data of ours says which line and why, and the runs stay as they were.
    void badDataRefused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("a bad row")
            << QByteArray("index,time_ms,AD0\r\n0,0.000,1\r\n1,x,2\r\n") << "f.csv: line 3: ";
        QTest::newRow("no header of ours") << QByteArray("a,b\r\n1,2\r\n") << "f.csv: line 1: ";
        QTest::newRow("a recording's bad row")
            << QByteArray("time_ms,pass,index,AD0\r\n0.000,1,0,1\r\n4.000,1,1,300\r\n9,1,2,3\r\n")
            << "f.csv: line 3: ";
    }
    void badDataRefused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        history_->Add(Pass(PlotMode::AD1, 50, "VDD", Ramp), 1);
        window_->SelectPass(0);
        const QStringList before = DescribeAll(window_->runs());
        const std::uint64_t selected = window_->selectedRun()->id;
        Put(dir_.filePath("f.csv"), bytes);
        dialogs_.fileName = dir_.filePath("f.csv");
        QVERIFY(!window_->OpenData());
        QCOMPARE(dialogs_.errors.size(), 1);
        QVERIFY2(dialogs_.errors[0].startsWith(error) && dialogs_.errors[0].size() > error.size(),
                 qPrintable(dialogs_.errors[0]));
        QCOMPARE(DescribeAll(window_->runs()), before);
        QCOMPARE(window_->selectedRun()->id, selected);
    }

    // A one-hour recording at 4 ms is drawn from its overview (a few thousand points a
    // trace); zoomed in to a stretch of fewer rows than the bound it draws the exact rows, and
    // zoomed out again the overview. Between cursors placed on the overview, the measures
    // read the exact rows.
    void longRecordingDrawnDecimated() {
        constexpr int kRows = 900'000;
        const QString path = dir_.filePath("hour.csv");
        QVERIFY(WriteRecording(path, kRows));
        const std::uint64_t id = window_->AddRecording(path);
        QVERIFY(id != 0);
        const analysis::RecordingHeld* held = window_->recordingOf(id);
        QVERIFY(held != nullptr && !held->whole);
        QCOMPARE(held->samples, qint64(kRows));
        app::AnalysisView* view = window_->view();
        QCOMPARE(view->graphCount(), 3);
        for (int g = 0; g < 3; ++g)
            QVERIFY(view->graph(g)->dataCount() <= 2 * analysis::kOverviewBuckets);
        // The overview's envelope holds the saw's whole range in every bucket.
        bool found = false;
        const QCPRange saw = view->graph(0)->data()->valueRange(found);
        QCOMPARE(saw.lower, 0.0);
        QCOMPARE(saw.upper, 255.0);

        // Cursors on two overview points: Δt and Δ are those of the exact rows between them.
        view->SetCursor(0, 10);
        view->SetCursor(1, 15);
        const std::vector<double> shown = analysis::TimesS(*window_->selectedRun());
        const int i1 = int(std::ceil(shown[10] * 1000 / 4));
        const int i2 = int(std::floor(shown[15] * 1000 / 4));
        const QString text = window_->MeasuresText();
        QVERIFY2(text.contains(QStringLiteral("Δt = ") + bench::DurationText((i2 - i1) * 4.0)),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("AD0: Δ = %1 counts")
                                   .arg(QString::number(Long(i2, 0) - Long(i1, 0), 'f', 1))),
                 qPrintable(text));

        // Ten seconds: 2,500 rows, drawn exactly once the zoom settles.
        view->xAxis->setRange(100, 110);
        QTRY_VERIFY(view->graph(0)->dataCount() > 2 * analysis::kOverviewBuckets);
        QVERIFY(view->graph(0)->dataCount() <= analysis::kExactRows);
        QCOMPARE(view->xAxis->range(), QCPRange(100, 110));
        int checked = 0;
        for (auto it = view->graph(0)->data()->findBegin(100, false); it->key <= 110;
             ++it, ++checked) {
            const int i = int(std::lround(it->key * 1000 / 4));
            QCOMPARE(it->key * 1000, i * 4.0);
            QCOMPARE(int(it->value), Long(i, 0));
        }
        QCOMPARE(checked, 2501);
        QCOMPARE(window_->selectedRun()->record.samples()[0].values[2], 7);
        // Home: the whole hour, from the overview again.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Home);
        QVERIFY(view->graph(0)->dataCount() <= 2 * analysis::kOverviewBuckets);
        QVERIFY(view->xAxis->range().upper >= (kRows - 1) * 0.004);
        QVERIFY(view->xAxis->range().lower <= 0);
    }

    // A recording that grows is read again, at most once a second, in the same run.
    void recordingGrows() {
        const QString path = dir_.filePath("growing.csv");
        bench::RecordingWriter w;
        QVERIFY(w.Open(path, PlotMode::AD012, QStringLiteral("VDD")));
        // Shown as it starts, before a row is written: its mode said, else refused.
        QCOMPARE(window_->AddRecording(path), std::uint64_t(0));
        QVERIFY(window_->runs().runs().empty());
        const std::uint64_t id = window_->AddRecording(path, PlotMode::AD012, "VDD");
        QVERIFY(id != 0);
        QCOMPARE(window_->view()->graphCount(), 3);
        QCOMPARE(window_->selectedRun()->size(), std::size_t(0));
        Record(w, 0, 100);
        QVERIFY(w.Flush());
        window_->RecordingGrew(path);
        QTRY_COMPARE(window_->selectedRun()->size(), std::size_t(100));
        Find<QListWidget>(window_.get(), "AnalysisRuns")->item(0)->setText("charging");
        Record(w, 100, 700);
        QVERIFY(w.Flush());
        window_->RecordingGrew(path);
        window_->RecordingGrew(path);
        QCOMPARE(window_->selectedRun()->size(), std::size_t(100));
        QTRY_COMPARE(window_->selectedRun()->size(), std::size_t(700));
        QCOMPARE(window_->selectedRun()->id, id);
        QCOMPARE(Names(window_->runs()), QStringList{"charging"});
        QVERIFY(w.Close());
    }

    // The selected run's traces that reverse too often for their interval say so.
    void undersamplingNote_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("note");
        QTest::newRow("AD0 alternating") << int(PlotMode::AD0)
                                         << "AD0 may change faster than this interval can "
                                            "follow: shorten s/div";
        QTest::newRow("AD1 alternating, AD0 a ramp")
            << int(PlotMode::AD01)
            << "AD1 may change faster than this interval can follow: shorten s/div";
        QTest::newRow("a ramp") << int(PlotMode::AD1) << "";
    }
    void undersamplingNote() {
        QFETCH(int, mode);
        QFETCH(QString, note);
        const auto m = PlotMode(mode);
        int (*f)(int, int) = m == PlotMode::AD1   ? Ramp
                             : m == PlotMode::AD0 ? [](int i, int) { return i % 2 * 200; }
                                                  : [](int i, int trace) {
                                                        return trace == 0 ? i % 256 : i % 2 * 200;
                                                    };
        history_->Add(Pass(m, 300, "VDD", f), 1);
        window_->SelectPass(0);
        QCOMPARE(Find<QLabel>(window_.get(), "AnalysisUndersampling")->text(), note);
    }

    // Save, then open in a fresh window: the runs with their names, samples, trigger and
    // fits, the recordings and the note come back; the experiment goes on to the bench, and
    // the runs stay however the bench's history moves.
    void experimentRoundTrip() {
        bench::PlotRecord charging = Pass(PlotMode::AD01, 500, "3,3 V", [](int i, int trace) {
            return trace == 0 ? int(std::lround(255 * (1 - std::exp(-i * 4.0 / 100)))) : i % 7;
        });
        charging.SetTriggerIndex(42);
        history_->Add(charging, 1);
        history_->Add(Pass(PlotMode::AD1, 100, "VDD", Ramp), 2);
        window_->SelectPass(0);
        Find<QListWidget>(window_.get(), "AnalysisRuns")->item(0)->setText("charging");
        window_->SelectPass(1);
        window_->FitSelected(analysis::Model::ExpApproach);
        QCOMPARE(window_->selectedRun()->fits.size(), std::size_t(1));
        QVERIFY(WriteRecording(dir_.filePath("short.csv"), 300));
        QVERIFY(WriteRecording(dir_.filePath("long.csv"), 120'000));
        QVERIFY(window_->AddRecording(dir_.filePath("short.csv")) != 0);
        QVERIFY(window_->AddRecording(dir_.filePath("long.csv")) != 0);
        window_->SetNote(QStringLiteral("RC = 100 ms\nsecond line"));
        window_->SetBenchParts([] {
            analysis::Experiment e;
            e.listing = {"        <<<", "0x2800  A = A + 1", "        >>>"};
            e.board = QStringLiteral("Pico");
            e.fields = {{QStringLiteral("s/div"), QStringLiteral("0,2")}};
            return e;
        });
        dialogs_.fileName = dir_.filePath("session");
        Find<QAction>(window_.get(), "ActionSaveExperiment")->trigger();
        QCOMPARE(dialogs_.errors, QStringList());
        QVERIFY(QFileInfo::exists(dir_.filePath("session.mvx")));
        QStringList expected = DescribeAll(window_->runs());
        // The long recording goes into the file whole, not as its overview.
        const analysis::CsvImport whole = analysis::ImportCsvFile(dir_.filePath("long.csv"));
        analysis::Run full = whole.runs.front();
        full.name = window_->runs().at(3).name;
        expected[3] = Describe(full);
        // So does its CSV export.
        Find<QListWidget>(window_.get(), "AnalysisRuns")->setCurrentRow(3);
        QVERIFY(window_->selectedRun()->overview);
        dialogs_.fileName = dir_.filePath("long-export.csv");
        QVERIFY(window_->ExportCsv());
        QCOMPARE(Slurp(dir_.filePath("long-export.csv")).count('\n'), 1 + 120'000);

        auto history = std::make_unique<bench::PlotHistory>();
        FakeDialogs dialogs;
        dialogs.fileName = dir_.filePath("session.mvx");
        app::AnalysisWindow fresh(*history, &dialogs, nullptr);
        std::optional<analysis::Experiment> handed;
        // The bench takes the passes into its history as it gets them.
        connect(&fresh, &app::AnalysisWindow::experimentOpened, this,
                [&](const analysis::Experiment& e) {
                    handed = e;
                    for (const analysis::Run& run : e.runs) history->Add(run.record, run.pass);
                });
        QVERIFY(fresh.OpenExperimentFile());
        QCOMPARE(dialogs.questions, QStringList());
        QCOMPARE(DescribeAll(fresh.runs()), expected);
        QCOMPARE(fresh.note(), QStringLiteral("RC = 100 ms\nsecond line"));
        QCOMPARE(Find<QPlainTextEdit>(&fresh, "AnalysisNote")->toPlainText(), fresh.note());
        QVERIFY(handed.has_value());
        QCOMPARE(handed->board, QStringLiteral("Pico"));
        QCOMPARE(handed->listing.size(), 3);
        QCOMPARE(handed->runs.size(), std::size_t(2));
        QCOMPARE(handed->note, fresh.note());
        // The first run is selected, its fit drawn again: two traces and the curve.
        QCOMPARE(fresh.selectedRun()->id, fresh.runs().at(0).id);
        QVERIFY(fresh.ResultsText().contains(QStringLiteral("τ = ")));
        QCOMPARE(fresh.view()->graphCount(), 2 + 1);

        // The passes the bench took are no second set of runs; the bench's next 60 passes
        // push its history along and the opened runs stay.
        fresh.SelectPass(0);
        QCOMPARE(DescribeAll(fresh.runs()), expected);
        for (int pass = 1; pass <= 60; ++pass)
            history->Add(Pass(PlotMode::AD1, 10, "VDD", Ramp), pass);
        fresh.HistoryChanged();
        QTRY_COMPARE(fresh.runs().runs().size(), expected.size() + 50);
        QCOMPARE(DescribeAll(fresh.runs()).mid(0, expected.size()), expected);
    }

    // Opening in place of runs not saved asks first; "no" changes nothing. Runs just saved
    // are replaced without a question.
    void questionBeforeReplacing_data() {
        QTest::addColumn<bool>("savedFirst");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("unsaved, yes") << false << true << true << true;
        QTest::newRow("unsaved, no") << false << false << true << false;
        QTest::newRow("saved") << true << false << false << true;
    }
    void questionBeforeReplacing() {
        QFETCH(bool, savedFirst);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, replaced);
        history_->Add(Pass(PlotMode::AD0, 20, "VDD", Ramp), 1);
        window_->SelectPass(0);
        dialogs_.fileName = dir_.filePath("other.mvx");
        QVERIFY(window_->SaveExperimentFile());  // one run, named "other"
        Find<QListWidget>(window_.get(), "AnalysisRuns")->item(0)->setText("mine");
        if (savedFirst) {
            dialogs_.fileName = dir_.filePath("mine.mvx");
            QVERIFY(window_->SaveExperimentFile());
        }
        const QStringList before = DescribeAll(window_->runs());
        dialogs_.answerYes = answer;
        dialogs_.fileName = dir_.filePath("other.mvx");
        QSignalSpy opened(window_.get(), &app::AnalysisWindow::experimentOpened);
        Find<QAction>(window_.get(), "ActionOpenExperiment")->trigger();
        QCOMPARE(dialogs_.questions.size(), asked ? 1 : 0);
        QCOMPARE(opened.size(), replaced ? 1 : 0);
        QCOMPARE(Names(window_->runs()),
                 QStringList{replaced ? window_->runs().at(0).name : QStringLiteral("mine")});
        if (replaced) QVERIFY(window_->runs().at(0).name != QStringLiteral("mine"));
        if (!replaced) QCOMPARE(DescribeAll(window_->runs()), before);
    }

    // A damaged file, one from a newer program and one that is no experiment are refused
    // with the reason in a box; the runs and the note stay.
    void refusedExperiment_data() {
        QTest::addColumn<int>("damage");  // 0 half, 1 newer, 2 text
        QTest::addColumn<QString>("words");
        QTest::newRow("cut in half") << 0 << "damaged";
        QTest::newRow("newer version") << 1 << "newer";
        QTest::newRow("a listing") << 2 << "no Morvane experiment";
    }
    void refusedExperiment() {
        QFETCH(int, damage);
        QFETCH(QString, words);
        history_->Add(Pass(PlotMode::AD0, 20, "VDD", Ramp), 1);
        window_->SelectPass(0);
        window_->SetNote(QStringLiteral("kept"));
        const QString good = dir_.filePath("good.mvx");
        dialogs_.fileName = good;
        QVERIFY(window_->SaveExperimentFile());
        QByteArray bytes = Slurp(good);
        if (damage == 0) bytes = bytes.left(bytes.size() / 2);
        if (damage == 1) bytes[63] = 2;  // SQLite's user_version, big-endian at 60
        if (damage == 2) bytes = "        <<<\r\n0x2800  A = A + 1\r\n        >>>\r\n";
        Put(dir_.filePath("bad.mvx"), bytes);
        const QStringList before = DescribeAll(window_->runs());
        dialogs_.fileName = dir_.filePath("bad.mvx");
        QSignalSpy opened(window_.get(), &app::AnalysisWindow::experimentOpened);
        QVERIFY(!window_->OpenExperimentFile());
        QCOMPARE(dialogs_.errors.size(), 1);
        QVERIFY2(dialogs_.errors[0].contains(words), qPrintable(dialogs_.errors[0]));
        QCOMPARE(opened.size(), 0);
        QCOMPARE(DescribeAll(window_->runs()), before);
        QCOMPARE(window_->note(), QStringLiteral("kept"));
        QCOMPARE(Slurp(dir_.filePath("bad.mvx")), bytes);
    }

  private:
    std::unique_ptr<app::AnalysisWindow> NewWindow(std::unique_ptr<bench::PlotHistory>& history) {
        if (!history) history = std::make_unique<bench::PlotHistory>();
        auto window = std::make_unique<app::AnalysisWindow>(*history, &dialogs_, nullptr);
        window->show();
        return window;
    }

    QTemporaryDir dir_;
    std::unique_ptr<bench::PlotHistory> history_;
    std::unique_ptr<app::AnalysisWindow> window_;
    FakeDialogs dialogs_;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestAnalysisFiles t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_analysis_files.moc"
