// Measuring a plot in the window, against a board whose sine follows its own clock: the
// readout names the sample the board sent, the cursors give the recorded time between two
// samples, a held plot says where it stopped, a lost board where it was lost, and a kept
// pass comes back pixel for pixel and exports as it was.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <mutex>

#include "app/form1.h"
#include "bench/measure.h"
#include "bench/modefacts.h"
#include "bench/plotexport.h"
#include "tests/app/fakedialogs.h"
#include "tests/bench/scriptedboard.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"
#include "tests/support/tuning.h"

using bench::PlotMode;

Q_DECLARE_METATYPE(bench::PlotMode)

namespace {

template <typename T>
T* Find(QObject* root, const QString& name) {
    return root->findChild<T*>(name);
}

// A sine of period 80 ms around 128, as the board's clock says it is now.
int SineNow(const devlink::Clock& clock, double phase = 0) {
    return static_cast<int>(std::lround(128 + 100 * std::sin(2 * M_PI * clock.Ms() / 80 + phase)));
}

// Each trace's value in a readout: "AD0: 131 (1.695 V)" gives AD0 = 131.
QMap<QString, int> ValuesIn(const QString& readout) {
    QMap<QString, int> values;
    static const QRegularExpression line(QStringLiteral("^([A-Za-z0-9 ]+): (\\d+)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(readout); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(1) != QStringLiteral("time")) values[m.captured(1)] = m.captured(2).toInt();
    }
    return values;
}

}  // namespace

class TestPlotMeasure : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        board_ = std::make_unique<ScriptedBoard>(clock_);
        QVERIFY(board_->ok());
        QVERIFY(dir_.isValid());
        sent_.clear();
        QFile ini(dir_.filePath("Morvane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(board_->portText() + "\r\nNano\r\n");
        ini.close();
        form_ = std::make_unique<app::TForm1>(&dialogs_, dir_.path(), devlink::BackendFactory{},
                                              nullptr, testsupport::QuickClose());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        form_->MenuItem2Click();
        Find<QTimer>(form_.get(), "Timer2")->stop();  // no poll between the plots
        testsupport::Settle(form_.get());
        panel_ = Find<app::PlotPanel>(form_.get(), "Panel1");
    }
    void cleanup() {
        form_.reset();
        board_.reset();
    }

    // Every mode: the readout over sample i shows the values the board sent for it, and the
    // time the pass recorded.
    void readoutNamesTheBoardsSample_data() {
        QTest::addColumn<PlotMode>("mode");
        for (const bench::ModeFacts& f : bench::AllModeFacts()) QTest::newRow(f.caption) << f.mode;
    }
    void readoutNamesTheBoardsSample() {
        QFETCH(PlotMode, mode);
        const bench::ModeFacts& facts = bench::FactsOf(mode);
        Answer();
        if (!facts.polled) Stream(0.3);
        Edit(21)->setText(QStringLiteral("0"));  // one pass
        Edit(10)->setText(QStringLiteral("0,01"));
        RunMode(mode);
        QTRY_VERIFY_WITH_TIMEOUT(Ended(), 20000);
        const bench::PlotRecord& record = form_->measuring().shown();
        QCOMPARE(static_cast<int>(record.samples().size()), Samples(mode));

        // The board's values of the pass, in order: the record is a run of what the board
        // sent (polled: its last replies; streamed: from where the pass began to listen).
        const QList<int> sent = Sent();
        const int per = facts.values;
        const int total = Samples(mode) * per;
        qsizetype from = -1;
        for (qsizetype i = sent.size() - total; i >= 0 && from < 0; --i) {
            bool same = true;
            for (int k = 0; k < total && same; ++k)
                same = sent[i + k] == record.samples()[size_t(k / per)].values[size_t(k % per)];
            if (same) from = i;
        }
        if (facts.polled) QCOMPARE(from, sent.size() - total);
        QVERIFY2(from >= 0, "the pass is not a run of what the board sent");

        for (const int i : {0, 1, Samples(mode) / 2, Samples(mode) - 1}) {
            if (facts.layout != bench::PlotLayout::Pairs &&
                bench::SampleX(mode, i) >= bench::kPlotArea.right())
                continue;  // "Plotter" reads a few samples more than it draws
            QTest::mouseMove(panel_, PointerOn(record, i));
            const QString text = panel_->accessibleDescription();
            const int shownIndex = text.section('\n', 0, 0).section(' ', 1).toInt();
            // "XY" names the pair drawn nearest the pointer: an earlier one may lie there.
            if (facts.layout == bench::PlotLayout::Pairs)
                QVERIFY(bench::SamplePoints(record, shownIndex) == bench::SamplePoints(record, i));
            else
                QCOMPARE(shownIndex, i);
            const QMap<QString, int> values = ValuesIn(text);
            for (int t = 0; t < per; ++t)
                QCOMPARE(values.value(QString::fromLatin1(facts.traces[size_t(t)].name), -1),
                         sent[from + shownIndex * per + t]);
            QVERIFY(text.contains(bench::TimeText(record.samples()[size_t(shownIndex)].ms)));
        }
    }

    // Two clicks set the cursors; the box gives the recorded time between their samples.
    void cursorsGiveTheRecordedTime() {
        Answer();
        Edit(21)->setText(QStringLiteral("0"));
        Edit(10)->setText(QStringLiteral("0,05"));  // 1 ms per sample
        RunMode(PlotMode::AD0);
        QTRY_VERIFY_WITH_TIMEOUT(Ended(), 20000);
        const bench::PlotRecord& record = form_->measuring().shown();
        QTest::mouseClick(panel_, Qt::LeftButton, {}, PointerOn(record, 100));
        QTest::mouseClick(panel_, Qt::LeftButton, {}, PointerOn(record, 180));
        QCOMPARE(panel_->cursor(1), 100);
        QCOMPARE(panel_->cursor(2), 180);
        const double dt = record.samples()[180].ms - record.samples()[100].ms;
        QVERIFY(dt > 70 && dt < 100);
        QTest::mouseMove(panel_, QPoint(-50, -50));
        QVERIFY(
            panel_->accessibleDescription().contains(QStringLiteral("Δt: ") + bench::TimeText(dt)));
        // Esc from any bench control clears them.
        Edit(10)->setFocus();
        QTest::keyClick(Edit(10), Qt::Key_Escape);
        QCOMPARE(panel_->cursor(1), -1);
    }

    // "Stop plot" from a bench field's focus holds the plot where it is: the status says
    // where, nothing more is asked, and what is drawn stays.
    void holdKeepsWhatIsDrawn() {
        Answer();
        Edit(21)->setText(QStringLiteral("-1"));
        Edit(10)->setText(QStringLiteral("0,2"));  // 4 ms per sample
        RunMode(PlotMode::AD0);
        QTRY_VERIFY_WITH_TIMEOUT(form_->measuring().shown().samples().size() > 50, 10000);
        Edit(21)->setFocus();
        QTest::keySequence(Edit(21), QKeySequence(Qt::CTRL | Qt::Key_H));
        QCOMPARE(Edit(21)->text(), QStringLiteral("-1"));  // the key typed nothing
        QTRY_VERIFY_WITH_TIMEOUT(Ended(), 5000);
        const int samples = static_cast<int>(form_->measuring().shown().samples().size());
        QVERIFY(samples > 50 && samples < 500);
        QCOMPARE(Status(), QStringLiteral("AD0: held in pass 1 at sample %1").arg(samples));
        const QByteArray asked =
            board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten());
        const QImage drawn = form_->surface().image();
        // A marker after it, the bench's "Stop" (unanswered, so no reply comes in): the link
        // runs the window's requests in order, so a held plot's further requests would come
        // before it.
        board_->setReply([](char) { return QByteArray(); });
        Find<QPushButton>(form_.get(), QStringLiteral("Button81"))->click();
        testsupport::Settle(form_.get());
        QCOMPARE(board_->receivedAtLeast(testsupport::LinkOf(form_).status().BytesWritten()),
                 asked + 'I');
        QCOMPARE(form_->surface().image(), drawn);
        QCOMPARE(static_cast<int>(form_->measuring().shown().samples().size()), samples);
    }

    // An unplugged board: the status says it was lost and where, within the label.
    void lostBoardSaysWhere() {
        Answer();
        Edit(21)->setText(QStringLiteral("-1"));
        Edit(10)->setText(QStringLiteral("0,2"));
        RunMode(PlotMode::AD012);
        QTRY_VERIFY_WITH_TIMEOUT(form_->measuring().shown().samples().size() > 50, 10000);
        board_->vanish();
        QTRY_VERIFY_WITH_TIMEOUT(Ended(), 5000);
        const int samples = static_cast<int>(form_->measuring().shown().samples().size());
        QVERIFY(samples < 500);
        const QRegularExpression lost(
            QStringLiteral("^AD0/1/2: lost in pass 1 at (sample )?%1$").arg(samples));
        QVERIFY2(lost.match(Status()).hasMatch(), qPrintable(Status()));
        auto* label = Find<QLabel>(form_.get(), QStringLiteral("LabelPlotStatus"));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
        // The tooltip in plain words, the system's after them.
        const QString tip = label->toolTip();
        QVERIFY2(tip.startsWith(QStringLiteral("The board was lost during pass 1, after %1 "
                                               "samples")
                                    .arg(samples)),
                 qPrintable(tip));
        const QString reason = testsupport::LinkOf(form_).status().State().reason;
        QVERIFY(!reason.isEmpty());
        QVERIFY(tip.endsWith(QStringLiteral("The system said: ") + reason));
    }

    // Kept passes: after a view switch and back, and while a plot repeats, each pass comes
    // back as it was drawn and exports its own samples.
    void historyRecallsPixelForPixel() {
        Answer();
        Edit(21)->setText(QStringLiteral("0,3"));  // a pause after each pass to look at it
        Edit(10)->setText(QStringLiteral("0,02"));
        RunMode(PlotMode::AD01);
        QList<QImage> pictures;
        QList<QByteArray> data;
        for (int pass = 1; pass <= 3; ++pass) {
            QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(form_->measuring().history().size()), pass,
                                      10000);
            pictures << bench::PlotAreaPicture(form_->surface());
            data << bench::CsvText(form_->measuring().history().at(size_t(pass - 1)).record);
        }
        QVERIFY(pictures[0] != pictures[1]);
        // A step while the plot runs holds it first; the pass it was in is kept as well.
        QTest::keySequence(Edit(10), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
        QTRY_VERIFY_WITH_TIMEOUT(Status().endsWith(QStringLiteral(", recalled")), 5000);
        QVERIFY(!form_->measuring().running());
        const auto& kept = form_->measuring().history();
        int recalled = Status().section(' ', 2, 2).remove(',').toInt();
        QVERIFY(recalled >= 2 && recalled <= int(kept.size()));
        // Step back to pass 1.
        while (recalled > 1) {
            QTest::keySequence(Edit(10), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
            --recalled;
        }
        QCOMPARE(Status(), QStringLiteral("AD0/1: pass 1, recalled"));
        QCOMPARE(bench::PlotAreaPicture(form_->surface()), pictures[0]);
        dialogs_.fileName = dir_.filePath(QStringLiteral("pass1.csv"));
        form_->plot().SaveData();
        QFile saved(dir_.filePath(QStringLiteral("pass1.csv")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), data[0]);

        // A view switch clears the area; back in the bench the kept passes are still there.
        form_->MenuItem1Click();
        form_->MenuItem2Click();
        QTest::keySequence(Edit(10), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
        QVERIFY(Status().endsWith(QStringLiteral(", recalled")));
        QTest::keySequence(Edit(10), QKeySequence(Qt::CTRL | Qt::Key_PageDown));
        for (int i = 0; i < 60; ++i)
            QTest::keySequence(Edit(10), QKeySequence(Qt::CTRL | Qt::Key_PageUp));
        QCOMPARE(Status(), QStringLiteral("AD0/1: pass 1, recalled"));
        QCOMPARE(bench::PlotAreaPicture(form_->surface()), pictures[0]);
        QTest::keySequence(Edit(10), QKeySequence(Qt::CTRL | Qt::Key_PageDown));
        QCOMPARE(Status(), QStringLiteral("AD0/1: pass 2, recalled"));
        QCOMPARE(bench::PlotAreaPicture(form_->surface()), pictures[1]);
    }

    // A board program still printing spoils the polled passes: the first such pass says so
    // in its status as the lines come, and the hint to press "Stop" shows with it; once the
    // program has stopped, the hint goes with the first clean pass.
    void programSpoilsThePolledPass() {
        Answer();
        std::atomic<bool> sending{true};
        board_->stream([&sending](int) { return sending ? 7 : -1; }, 5);
        auto* hint = Find<QLabel>(form_.get(), QStringLiteral("LabelBoardHint"));
        QVERIFY(!hint->isVisibleTo(form_.get()));
        Edit(21)->setText(QStringLiteral("0,3"));
        Edit(10)->setText(QStringLiteral("0,01"));
        QStringList seen;
        QString whenShown, whenGone;
        bool shown = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, form_.get(), [&] {
            if (!seen.contains(Status())) seen << Status();
            const bool now = hint->isVisibleTo(form_.get());
            if (now && !shown) whenShown = Status();
            if (!now && shown) whenGone = Status();
            shown = now;
        });
        watch.start(2);
        RunMode(PlotMode::AD0);
        QTRY_VERIFY_WITH_TIMEOUT(!whenShown.isEmpty(), 10000);
        QCOMPARE(whenShown, QStringLiteral("AD0: pass 1, disturbed by the board's program"));
        sending = false;
        QTRY_VERIFY_WITH_TIMEOUT(!whenGone.isEmpty(), 10000);
        QVERIFY2(QRegularExpression(QStringLiteral("^AD0: pass \\d+$")).match(whenGone).hasMatch(),
                 qPrintable(whenGone));
        // That pass was clean all along.
        QVERIFY(!seen.contains(whenGone + QStringLiteral(", disturbed by the board's program")));
        watch.stop();
        form_->MenuItem1Click();
        QTRY_VERIFY(!form_->client().Busy());
    }

  private:
    // Polled requests answer with the sine as it is when they arrive (AD1 a quarter period
    // on, AD2 half, the port a byte of the clock).
    void Answer() {
        board_->setReply([this](char letter) {
            int v = 0;
            switch (letter) {
                case 'E':
                    v = SineNow(clock_);
                    break;
                case 'F':
                    v = SineNow(clock_, M_PI / 2);
                    break;
                case 'G':
                    v = SineNow(clock_, M_PI);
                    break;
                default:
                    v = static_cast<int>(clock_.Ms()) & 0xff;
                    break;
            }
            Log(v);
            return QByteArray::number(v) + "\r\n";
        });
    }
    // The board's own program streams the sine, a value every periodMs.
    void Stream(double periodMs) {
        board_->stream(
            [this](int k) {
                if (k > 20000) return -1;
                const int v = SineNow(clock_);
                Log(v);
                return v;
            },
            periodMs);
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
    static int Samples(PlotMode mode) {
        switch (mode) {
            case PlotMode::Plotter:
                return 256;
            case PlotMode::Plotter2:
            case PlotMode::Bits:
                return 250;
            case PlotMode::XY:
                return 513;
            case PlotMode::Port:
                return 501;
            default:
                return 500;
        }
    }
    static QPoint PointerOn(const bench::PlotRecord& r, int i) {
        if (*r.mode() == PlotMode::XY) return bench::SamplePoints(r, i).front();
        return {bench::SampleX(*r.mode(), i), 150};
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
    app::PlotPanel* panel_ = nullptr;
    std::mutex mutex_;
    QList<int> sent_;
};

QTEST_MAIN(TestPlotMeasure)
#include "test_plotmeasure.moc"
