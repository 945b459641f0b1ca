// Recording and experiment files in the window, against a scripted board: the recording's
// rows are what the board answered, pass by pass, until the recording ends by each of its
// ways; a full disk stops it with the system's words while the plot goes on; an experiment
// saved and opened in a fresh window gives back runs, fits, fields, listing and note, and the
// bench recalls its pass pixel for pixel, with nothing sent to the board.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <random>

#include "app/analysiswindow.h"
#include "app/form1.h"
#include "app/plotrecorder.h"
#include "bench/modefacts.h"
#include "bench/plotexport.h"
#include "tests/app/fakedialogs.h"
#include "tests/bench/scriptedboard.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"
#include "tests/support/tuning.h"

using bench::PlotMode;

namespace {

template <typename T>
T* Find(QObject* root, const QString& name) {
    return root->findChild<T*>(name);
}

struct Row {
    int pass = 0;
    int index = 0;
    double ms = 0;
    QList<int> values;
};

// The recording's rows; the counts of the mode's channels, by the header's names.
QList<Row> ReadRows(const QString& path, int channels) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    QList<Row> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].trimmed().split(',');
        if (cells.size() < 3 + channels) continue;
        Row row{cells[1].toInt(), cells[2].toInt(), cells[0].toDouble(), {}};
        for (int c = 0; c < channels; ++c) row.values << cells[3 + c].toInt();
        rows << row;
    }
    return rows;
}

struct PassesSeen {
    int passes = 0;
    int lastSize = 0;  // rows of the last pass
    QString fault;     // the first row out of its place, or empty
};
// Each pass's rows at indexes 0 to 499 in order, the passes numbered on from 1, the time
// never going back.
PassesSeen Passes(const QList<Row>& rows) {
    PassesSeen seen{1, 0, {}};
    for (qsizetype i = 0; i < rows.size() && seen.fault.isEmpty(); ++i) {
        if (rows[i].pass == seen.passes + 1 && seen.lastSize == 500) {
            ++seen.passes;
            seen.lastSize = 0;
        }
        if (rows[i].pass != seen.passes || rows[i].index != seen.lastSize++ ||
            (i > 0 && rows[i].ms < rows[i - 1].ms))
            seen.fault = QStringLiteral("row %1 is out of its place").arg(i);
    }
    return seen;
}

// The rows' values, in order, are answers the board gave one after another.
bool IsStretchOf(const QList<Row>& rows, const QList<int>& sent) {
    QList<int> values;
    for (const Row& row : rows) values << row.values;
    for (qsizetype i = 0; i + values.size() <= sent.size(); ++i)
        if (sent.mid(i, values.size()) == values) return true;
    return false;
}

}  // namespace

class TestRecording : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        board_ = std::make_unique<ScriptedBoard>(clock_);
        QVERIFY(board_->ok());
        QVERIFY(dir_.isValid());
        dialogs_ = FakeDialogs{};
        {
            const std::lock_guard lock(mutex_);
            sent_.clear();
        }
        QFile ini(dir_.filePath("Morvane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(board_->portText() + "\r\nNano\r\n");
        ini.close();
        form_ = OpenWindow();
        QVERIFY(form_ != nullptr);
    }
    void cleanup() {
        form_.reset();
        board_.reset();
    }

    // Every sample the board answered from the pass after the start on is one row, in order,
    // with its pass and place, until the recording ends; then the file grows no more.
    void rowsAreTheBoardsAnswers_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("Stop recording") << QStringLiteral("stop");
        QTest::newRow("view switch") << QStringLiteral("view");
        QTest::newRow("the plot's end") << QStringLiteral("plot");
        QTest::newRow("closing") << QStringLiteral("close");
    }
    void rowsAreTheBoardsAnswers() {
        QFETCH(QString, end);
        Answer();
        Edit(21)->setText(QStringLiteral("-1"));
        Edit(10)->setText(QStringLiteral("0,01"));
        RunMode(PlotMode::AD01);
        QTRY_VERIFY_WITH_TIMEOUT(form_->measuring().shown().samples().size() > 10, 10000);
        const QString path = dir_.filePath(QStringLiteral("rec.csv"));
        dialogs_.fileName = dir_.filePath(QStringLiteral("rec"));  // the suffix comes
        auto* record = Find<QAction>(form_.get(), QStringLiteral("ActionRecord"));
        QCOMPARE(record->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        record->trigger();
        QCOMPARE(record->text(), QStringLiteral("Stop recording"));
        QTRY_VERIFY_WITH_TIMEOUT(form_->recorder().writer().samples() > 700, 20000);
        QVERIFY2(Status().contains(QStringLiteral(" \u00b7 recording 00:")), qPrintable(Status()));
        // The recording is a run of the analysis window, growing with it.
        form_->plot().ShowAnalysis();
        app::AnalysisWindow* analysis = form_->analysisWindow();
        QTRY_COMPARE(static_cast<int>(analysis->runs().runs().size()) > 0, true);

        if (end == QLatin1String("stop")) {
            QTest::keySequence(Edit(10), QKeySequence(Qt::CTRL | Qt::Key_R));
        } else if (end == QLatin1String("view")) {
            form_->MenuItem2Click();
        } else if (end == QLatin1String("plot")) {
            Edit(21)->setText(QStringLiteral("0"));  // the pass running is the last
        } else {
            form_->FormClose();
            QTRY_VERIFY_WITH_TIMEOUT(form_->linkClosed(), 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!form_->recorder().recording(), 10000);
        QCOMPARE(record->text(), QStringLiteral("Record..."));
        QVERIFY(!Status().contains(QStringLiteral("recording")));
        QVERIFY(dialogs_.errors.isEmpty());
        const qint64 taken = form_->recorder().writer().samples();
        const QList<Row> rows = ReadRows(path, 2);
        QCOMPARE(rows.size(), taken);

        // Pass boundaries: passes from 1, each whole but the last, time from 0 on one axis.
        QCOMPARE(rows.first().ms, 0.0);
        const PassesSeen seen = Passes(rows);
        QVERIFY2(seen.fault.isEmpty(), qPrintable(seen.fault));
        QVERIFY(seen.passes >= 2);
        if (end == QLatin1String("plot")) QCOMPARE(seen.lastSize, 500);
        // None missing, none invented: the rows are a stretch of the board's answers.
        QVERIFY2(IsStretchOf(rows, Sent()),
                 "the rows are not a stretch of what the board answered");
        // A plot that goes on adds nothing to an ended recording.
        if (end == QLatin1String("stop")) {
            const qsizetype at = Sent().size();
            QTRY_VERIFY_WITH_TIMEOUT(Sent().size() > at + 200, 10000);
            QCOMPARE(ReadRows(path, 2).size(), rows.size());
        }
        if (end != QLatin1String("close")) {
            // The analysis window's run holds the whole recording once it ended.
            const analysis::Run* run = nullptr;
            for (const analysis::Run& r : analysis->runs().runs())
                if (analysis->recordingOf(r.id) != nullptr) run = &r;
            QVERIFY(run != nullptr);
            QTRY_COMPARE(static_cast<qsizetype>(run->size()), rows.size());
        }
    }

    // A recording asked for with no plot running takes the next plot from its first pass.
    void waitsForTheNextPlot() {
        Answer();
        Edit(21)->setText(QStringLiteral("0"));
        Edit(10)->setText(QStringLiteral("0,01"));
        const QString path = dir_.filePath(QStringLiteral("next.csv"));
        dialogs_.fileName = path;
        form_->plot().recording().ToggleRecording();
        QVERIFY(form_->recorder().recording());
        RunMode(PlotMode::AD01);
        QTRY_VERIFY_WITH_TIMEOUT(!form_->recorder().recording(), 20000);
        const QList<Row> rows = ReadRows(path, 2);
        QCOMPARE(rows.size(), 500);
        QList<int> values;
        for (const Row& row : rows) values << row.values;
        QCOMPARE(values, Sent().mid(Sent().size() - 1000));
        const PassesSeen seen = Passes(rows);
        QVERIFY2(seen.fault.isEmpty(), qPrintable(seen.fault));
        QCOMPARE(seen.passes, 1);
    }

    // A disk that takes nothing ends the recording with the system's words in a box; the
    // plot goes on.
    void fullDiskStopsTheRecording() {
        Answer();
        Edit(21)->setText(QStringLiteral("-1"));
        Edit(10)->setText(QStringLiteral("0,01"));
        RunMode(PlotMode::AD0);
        dialogs_.fileName = QStringLiteral("/dev/full");
        form_->plot().recording().ToggleRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs_.errors.isEmpty(), 10000);
        QCOMPARE(dialogs_.errors,
                 QStringList{QStringLiteral("The recording stopped: No space left on device")});
        QVERIFY(!form_->recorder().recording());
        QCOMPARE(Find<QAction>(form_.get(), QStringLiteral("ActionRecord"))->text(),
                 QStringLiteral("Record..."));
        QVERIFY(form_->measuring().running());
        const qsizetype at = Sent().size();
        QTRY_VERIFY_WITH_TIMEOUT(Sent().size() > at + 100, 10000);
        QVERIFY(!Status().contains(QStringLiteral("recording")));
    }

    // A trace that swings from one end to the other between samples: the status's tooltip
    // says so after the pass; a smooth one's does not.
    void undersamplingNoteInTheTooltip() {
        std::atomic<bool> swing{true};
        board_->setReply([&swing, n = 0](char letter) mutable {
            ++n;
            const int v = letter != 'E' ? 128 : swing ? (n % 4 < 2 ? 250 : 5) : n / 8 % 200;
            return QByteArray::number(v) + "\r\n";
        });
        Edit(21)->setText(QStringLiteral("0"));
        Edit(10)->setText(QStringLiteral("0,01"));
        RunMode(PlotMode::AD01);
        QTRY_VERIFY_WITH_TIMEOUT(Ended(), 20000);
        auto* label = Find<QLabel>(form_.get(), QStringLiteral("LabelPlotStatus"));
        QVERIFY2(label->toolTip().endsWith(QStringLiteral(
                     "\nAD0 may change faster than this interval can follow: shorten s/div")),
                 qPrintable(label->toolTip()));
        swing = false;
        RunMode(PlotMode::AD01);
        QTRY_VERIFY_WITH_TIMEOUT(Ended() && form_->measuring().history().size() == 2, 20000);
        QVERIFY2(!label->toolTip().contains(QStringLiteral("may change faster")),
                 qPrintable(label->toolTip()));
    }

    // Save an experiment, open it in a fresh window: the same runs, fits, fields, listing
    // (one undoable step) and note; the bench recalls its pass as it was drawn; nothing goes
    // to the board.
    void experimentRoundTrip() {
        Answer();
        Edit(21)->setText(QStringLiteral("0"));
        Edit(10)->setText(QStringLiteral("0,02"));
        Edit(11)->setText(QStringLiteral("17"));
        form_->editorView().Button1Click(24);
        const QList<QByteArray> listing = form_->listing().lines();
        RunMode(PlotMode::AD01);
        QTRY_VERIFY_WITH_TIMEOUT(Ended() && form_->measuring().history().size() == 1, 20000);
        const QImage drawn = bench::PlotAreaPicture(form_->surface());
        form_->plot().ShowAnalysis();
        app::AnalysisWindow* a = form_->analysisWindow();
        QTRY_COMPARE(static_cast<int>(a->runs().runs().size()), 1);
        a->SelectPass(0);
        a->FitSelected(analysis::Model::Linear);
        a->SetNote(QStringLiteral("the lesson"));
        const QString results = a->ResultsText();
        dialogs_.fileName = dir_.filePath(QStringLiteral("lesson.mvx"));
        Find<QAction>(form_.get(), QStringLiteral("ActionSaveExperiment"))->trigger();
        QVERIFY2(dialogs_.errors.isEmpty(), qPrintable(dialogs_.errors.join('\n')));

        form_.reset();
        form_ = OpenWindow();
        QVERIFY(form_ != nullptr);
        const QList<QByteArray> before = form_->listing().lines();
        const QByteArray asked =
            board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten());
        Find<QAction>(form_.get(), QStringLiteral("ActionOpenExperiment"))->trigger();
        app::AnalysisWindow* b = form_->analysisWindow();
        QVERIFY(b != nullptr);
        QCOMPARE(static_cast<int>(b->runs().runs().size()), 1);
        QCOMPARE(b->note(), QStringLiteral("the lesson"));
        b->SelectPass(0);
        QCOMPARE(b->ResultsText(), results);
        QCOMPARE(Edit(21)->text(), QStringLiteral("0"));
        QCOMPARE(Edit(10)->text(), QStringLiteral("0,02"));
        QCOMPARE(Edit(11)->text(), QStringLiteral("17"));
        QCOMPARE(form_->listing().lines(), listing);
        QTest::keySequence(Edit(10), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
        QCOMPARE(Status(), QStringLiteral("AD0/1: pass 1, recalled"));
        QCOMPARE(bench::PlotAreaPicture(form_->surface()), drawn);
        form_->keeper().Undo();
        QCOMPARE(form_->listing().lines(), before);
        // A marker after it, the bench's "Stop" (unanswered): the link sends in order, so
        // anything the opening sent would come before it.
        board_->setReply([](char) { return QByteArray(); });
        Find<QPushButton>(form_.get(), QStringLiteral("Button81"))->click();
        testsupport::Settle(form_.get());
        QCOMPARE(board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten()),
                 asked + 'I');
    }

  private:
    std::unique_ptr<app::TForm1> OpenWindow() {
        auto form = std::make_unique<app::TForm1>(&dialogs_, dir_.path(), devlink::BackendFactory{},
                                                  nullptr, testsupport::QuickClose());
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
        form->MenuItem2Click();
        Find<QTimer>(form.get(), "Timer2")->stop();  // no poll between the plots
        testsupport::Settle(form.get());
        return form;
    }
    // Answers every query with the next of a fixed random sequence, logged in order.
    void Answer() {
        board_->setReply([this, gen = std::mt19937(7)](char) mutable {
            const int v = static_cast<int>(gen() % 256);
            Log(v);
            return QByteArray::number(v) + "\r\n";
        });
    }
    void Log(int v) {
        const std::lock_guard lock(mutex_);
        sent_ << v;
    }
    QList<int> Sent() {
        const std::lock_guard lock(mutex_);
        return sent_;
    }
    void RunMode(PlotMode mode) {
        const auto& all = bench::AllModeFacts();
        const int n = static_cast<int>(
            std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.mode == mode; }) -
            all.begin());
        Find<QPushButton>(form_.get(), QStringLiteral("Button%1").arg(66 + n))->click();
    }
    bool Ended() {
        return !form_->measuring().running() && !form_->client().Busy() &&
               !Status().contains(QStringLiteral("pass 0"));
    }
    QString Status() {
        return Find<QLabel>(form_.get(), QStringLiteral("LabelPlotStatus"))->text();
    }
    QLineEdit* Edit(int n) { return Find<QLineEdit>(form_.get(), QStringLiteral("Edit%1").arg(n)); }

    devlink::Clock clock_;
    QTemporaryDir dir_;
    FakeDialogs dialogs_;
    std::unique_ptr<ScriptedBoard> board_;
    std::unique_ptr<app::TForm1> form_;
    std::mutex mutex_;
    QList<int> sent_;
};

QTEST_MAIN(TestRecording)
#include "test_recording.moc"
