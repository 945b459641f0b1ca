// The trigger in the window, against a scripted board: "Trigger..." sets what the next polled
// plot is asked with and restarts a running one; an armed plot ends at once by each of the
// ways a plot ends; a single trigger holds with its pass and sends nothing more; the trigger
// and the fields "s" and "s/div" come back in a window started again on the same folder.
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <atomic>

#include "app/form1.h"
#include "app/triggerdialog.h"
#include "bench/modefacts.h"
#include "bench/trigger.h"
#include "tests/app/fakedialogs.h"
#include "tests/bench/scriptedboard.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"
#include "tests/support/tuning.h"

using bench::PlotMode;
using bench::TriggerChoice;

namespace {

template <typename T>
T* Find(QObject* root, const QString& name) {
    return root->findChild<T*>(name);
}

}  // namespace

class TestBenchTrigger : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        board_ = std::make_unique<ScriptedBoard>(clock_);
        QVERIFY(board_->ok());
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QFile ini(dir_->filePath("Morvane.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(board_->portText() + "\r\nNano\r\n");
        ini.close();
        form_ = OpenWindow();
        QVERIFY(form_ != nullptr);
    }
    void cleanup() {
        form_.reset();
        board_.reset();
        dir_.reset();
    }

    // OK restarts a running polled plot armed; armed, it never ends by itself (the board's
    // input never crosses), and each way a plot ends ends the wait at once.
    void armedPlotEndsAtOnce_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("view switch") << QStringLiteral("view");
        QTest::newRow("Stop plot") << QStringLiteral("stop");
        QTest::newRow("a new mode") << QStringLiteral("mode");
        QTest::newRow("closing") << QStringLiteral("close");
    }
    void armedPlotEndsAtOnce() {
        QFETCH(QString, end);
        Answering([](int) { return 0; });
        Edit(21)->setText(QStringLiteral("-1"));
        Edit(10)->setText(QStringLiteral("0,01"));
        RunMode(PlotMode::AD1);
        QTRY_VERIFY(Status().startsWith(QStringLiteral("AD1: pass")));
        SetTrigger(TriggerChoice::Normal, 20);
        bench::TriggerSettings armed;
        armed.choice = TriggerChoice::Normal;
        QTRY_COMPARE(Status(), bench::TriggerWaitingText(PlotMode::AD1, armed, Label11()));
        const qint64 asked = board_->received().size();
        QTRY_VERIFY(board_->received().size() > asked + 20);  // it keeps sampling
        if (end == QLatin1String("view")) {
            form_->MenuItem1Click();
        } else if (end == QLatin1String("stop")) {
            Find<QAction>(form_.get(), QStringLiteral("ActionStopPlot"))->trigger();
        } else if (end == QLatin1String("close")) {
            // The closing runs to its end (its burst, the port released) only once the wait
            // has ended.
            form_->FormClose();
            QTRY_VERIFY_WITH_TIMEOUT(form_->linkClosed(), 10000);
        } else {
            // Armed too (the trigger stays "Normal"): the next request is AD0's.
            RunMode(PlotMode::AD0);
            QTRY_VERIFY(board_->receivedBytes().endsWith("EEEE"));
            const QByteArray sent = board_->receivedBytes();
            QVERIFY(!sent.mid(sent.indexOf('E')).contains('F'));
        }
        if (end == QLatin1String("view") || end == QLatin1String("stop")) {
            QTRY_VERIFY(!form_->client().Busy());
            QVERIFY(!form_->measuring().running());
            // Nothing of the wait is kept: no pass with a trigger's crossing (the untriggered
            // plot's pass cut short by the restart may be).
            const bench::PlotHistory& history = form_->measuring().history();
            for (std::size_t i = 0; i < history.size(); ++i)
                QCOMPARE(history.at(i).record.triggerIndex(), std::nullopt);
        }
    }

    // "Single" on a step at the 300th request, 20 % before it: the pass shown and kept has the
    // step at sample 100, the plot holds, and the next request to go out is the next plot's.
    void singleHoldsWithItsPass() {
        Answering([](int n) { return n >= 300 ? 200 : 10; });
        Edit(10)->setText(QStringLiteral("0"));
        SetTrigger(TriggerChoice::Single, 20);
        RunMode(PlotMode::AD1);
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QStringLiteral("AD1: triggered pass taken, held"),
                                  10000);
        QTRY_VERIFY(!form_->client().Busy());
        const bench::PlotRecord& shown = form_->measuring().shown();
        QCOMPARE(int(shown.samples().size()), 500);
        QCOMPARE(shown.triggerIndex(), std::optional<int>(100));
        QCOMPARE(shown.samples()[99].values[0], 10);
        QCOMPARE(shown.samples()[100].values[0], 200);
        QCOMPARE(shown.samples()[0].ms, 0.0);
        QCOMPARE(form_->measuring().history().size(), std::size_t(1));
        QCOMPARE(form_->measuring().history().at(0).record.triggerIndex(), std::optional<int>(100));
        SetTrigger(TriggerChoice::Off, 20);
        RunMode(PlotMode::AD0);
        QTRY_VERIFY(board_->receivedBytes().contains('E'));
        const QByteArray sent = board_->receivedBytes();
        const QByteArray before = sent.left(sent.indexOf('E'));
        QCOMPARE(before.count('F'), 300 + 400);
        QVERIFY(before.endsWith(QByteArray("F").repeated(300 + 400)));
    }

    // Without a memory the written start-up texts stand; a window started again on the same
    // folder shows the fields as a plot read them and the trigger as the dialog left it, and
    // Morvane.ini keeps its two lines. "Trigger..." is disabled while a streamed mode is
    // the bench's.
    void restoredAfterRestart() {
        QCOMPARE(Edit(21)->text(), QStringLiteral("1"));
        QCOMPARE(Edit(10)->text(), QStringLiteral("0,2"));
        QVERIFY(MenuEntryEnabled());
        Edit(21)->setText(QStringLiteral("0"));
        Edit(10)->setText(QStringLiteral("0,01"));
        SetTrigger(TriggerChoice::Single, 30);
        Answering([](int n) { return n >= 400 ? 200 : 10; });
        RunMode(PlotMode::AD0);
        QVERIFY(MenuEntryEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(Status(), QStringLiteral("AD0: triggered pass taken, held"),
                                  10000);
        RunMode(PlotMode::Plotter);
        QVERIFY(!MenuEntryEnabled());
        Edit(21)->setText(QStringLiteral("5"));  // not read by a plot: not remembered
        form_.reset();
        QFile ini(dir_->filePath("Morvane.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll().count('\n'), 2);
        ini.close();

        form_ = OpenWindow();
        QVERIFY(form_ != nullptr);
        QCOMPARE(Edit(21)->text(), QStringLiteral("0"));
        QCOMPARE(Edit(10)->text(), QStringLiteral("0,01"));
        Find<QAction>(form_.get(), QStringLiteral("ActionTrigger"))->trigger();
        auto* dialog = form_->findChild<app::TriggerDialog*>();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->settings().choice, TriggerChoice::Single);
        QCOMPARE(dialog->settings().prePercent, 30);
        dialog->reject();
    }

  private:
    std::unique_ptr<app::TForm1> OpenWindow() {
        auto form = std::make_unique<app::TForm1>(
            &dialogs_, dir_->path(), devlink::BackendFactory{}, nullptr, testsupport::QuickClose());
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
        form->MenuItem2Click();
        Find<QTimer>(form.get(), "Timer2")->stop();  // no poll between the plots
        testsupport::Settle(form.get());
        return form;
    }
    // Answers the n-th request (from 0) with answer(n).
    void Answering(std::function<int(int)> answer) {
        auto n = std::make_shared<std::atomic<int>>(0);
        board_->setReply([answer, n](char) { return QByteArray::number(answer((*n)++)) + "\r\n"; });
    }
    // "Trigger...", the choice and the share before the crossing set, OK.
    void SetTrigger(TriggerChoice choice, int pre) {
        Find<QAction>(form_.get(), QStringLiteral("ActionTrigger"))->trigger();
        auto* dialog = form_->findChild<app::TriggerDialog*>();
        QVERIFY(dialog != nullptr);
        Find<QComboBox>(dialog, QStringLiteral("TriggerChoice"))->setCurrentIndex(int(choice));
        Find<QSpinBox>(dialog, QStringLiteral("TriggerPre"))->setValue(pre);
        dialog->accept();
        QTRY_VERIFY(form_->findChild<app::TriggerDialog*>() == nullptr);
    }
    bool MenuEntryEnabled() {
        auto* panel = Find<QWidget>(form_.get(), QStringLiteral("Panel1"));
        const QPoint at(100, 100);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, panel->mapToGlobal(at));
        QCoreApplication::sendEvent(panel, &event);
        auto* menu = Find<QMenu>(form_.get(), QStringLiteral("PlotMenu"));
        const bool enabled =
            Find<QAction>(form_.get(), QStringLiteral("ActionTrigger"))->isEnabled();
        menu->hide();
        return enabled;
    }
    void RunMode(PlotMode mode) {
        const auto& all = bench::AllModeFacts();
        const int n = static_cast<int>(
            std::find_if(all.begin(), all.end(), [&](const auto& f) { return f.mode == mode; }) -
            all.begin());
        Find<QPushButton>(form_.get(), QStringLiteral("Button%1").arg(66 + n))->click();
    }
    QString Status() {
        return Find<QLabel>(form_.get(), QStringLiteral("LabelPlotStatus"))->text();
    }
    QString Label11() { return Find<QLabel>(form_.get(), QStringLiteral("Label11"))->text(); }
    QLineEdit* Edit(int n) { return Find<QLineEdit>(form_.get(), QStringLiteral("Edit%1").arg(n)); }

    devlink::Clock clock_;
    std::unique_ptr<QTemporaryDir> dir_;
    FakeDialogs dialogs_;
    std::unique_ptr<ScriptedBoard> board_;
    std::unique_ptr<app::TForm1> form_;
};

QTEST_MAIN(TestBenchTrigger)
#include "test_benchtrigger.moc"
