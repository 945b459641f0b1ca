#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/form1.h"
#include "bench/plot.h"
#include "link/protocol.h"
#include "tests/app/fakedialogs.h"
#include "tests/hardening/hardutil.h"
#include "tests/support/linkprobe.h"
#include "tests/support/samples.h"
#include "tests/support/settle.h"
#include "tests/support/simboard.h"
#include "tests/support/simwindow.h"

using hard::Edit;
using hard::Find;
using testsupport::SimBoard;

namespace {

// Where the board goes away.
enum class During {
    Poll,            // live poll, board slow to answer
    PlotFirstByte,   // free-running plot still waiting for the stream
    PlotMidPass,     // free-running plot reading a slow stream
    PlotMidLine,     // free-running plot inside a reply line
    PlotRepeatWait,  // free-running plot waiting between its passes
    PolledPlot,      // "AD0"
    Run,             // "Run" of a long listing
    Eeprom,          // "EEPROM" of a long listing
    Terminal,        // terminal receiving a stream
    TerminalBehind,  // terminal with a backlog: the board streams faster than it shows
    Shutdown,        // the closing burst
};

constexpr int kLongListing = 300;  // instruction lines: "Run" takes ~0.8 s, "EEPROM" ~3 s

}  // namespace
Q_DECLARE_METATYPE(During)

// A board that vanishes (as an unplugged USB board) in the middle of every kind of traffic:
// the window neither crashes nor hangs nor spins, says "COM error", and takes the board up
// again when it is back and the port is picked once more.
class TestLostBoard : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        QVERIFY(win_.startSim());
        dialogs_.errors.clear();
        QVERIFY(win_.open(&dialogs_, "Pico"));
        testsupport::LinkOf(win_.form).waiter().SetPlotStop(
            false);  // as at start-up, whatever the row before left
    }
    void cleanup() {
        win_.closeWindow();
        win_.sim.reset();
    }

    void boardLost_data() {
        QTest::addColumn<During>("during");
        QTest::newRow("live poll") << During::Poll;
        QTest::newRow("plot waiting for first byte") << During::PlotFirstByte;
        QTest::newRow("plot mid-pass") << During::PlotMidPass;
        QTest::newRow("plot mid-line") << During::PlotMidLine;
        QTest::newRow("plot between passes") << During::PlotRepeatWait;
        QTest::newRow("polled plot") << During::PolledPlot;
        QTest::newRow("Run") << During::Run;
        QTest::newRow("EEPROM") << During::Eeprom;
        QTest::newRow("terminal") << During::Terminal;
        QTest::newRow("terminal behind the board") << During::TerminalBehind;
        QTest::newRow("shutdown burst") << During::Shutdown;
    }
    void boardLost() {
        QFETCH(During, during);
        dropReply_.clear();
        burstBefore_ = 0;
        // Until the link has ended what it was doing when the board went: the window itself
        // never waits.
        handler_.start();
        if (IsPlot(during))
            DropDuringPlot(during);
        else
            DropDuringTraffic(during);
        if (QTest::currentTestFailed()) return;
        QTRY_COMPARE_WITH_TIMEOUT(dropReply_, QByteArray("ok"), 5000);
        // The action in progress ends: the link neither hangs on the vanished board nor
        // waits out a bound meant for a board that answers.
        if (during == During::Shutdown)
            QTRY_VERIFY_WITH_TIMEOUT(win_.form->linkClosed(), 15000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!win_.form->client().Busy(), 15000);
        const qint64 took = handler_.elapsed();
        QVERIFY2(took < 15000, qPrintable(QStringLiteral("ending took %1 ms").arg(took)));
        testsupport::Settle(win_.form.get());
        CheckWhatCameThrough(during);
        if (QTest::currentTestFailed()) return;
        if (IsPlot(during))
            QVERIFY(testsupport::LinkOf(win_.form).waiter().PlotStop());  // the plot ended

        CheckLossShown(during);
        if (QTest::currentTestFailed()) return;
        CheckTakenUpAgain(during);
    }

  private:
    static bool IsPlot(During during) {
        return during == During::PlotFirstByte || during == During::PlotMidPass ||
               during == During::PlotMidLine || during == During::PlotRepeatWait ||
               during == During::PolledPlot;
    }

    void DropSoon(int ms) {
        QTimer::singleShot(ms, win_.form.get(), [this] { dropReply_ = win_.sim->control("drop"); });
    }

    void DropDuringPlot(During during) {
        PrepareSinglePass();
        switch (during) {
            case During::PlotFirstByte:
                DropSoon(300);
                win_.form->plot().RunPlot(bench::PlotMode::Plotter);
                break;
            case During::PlotMidPass:
                QCOMPARE(win_.sim->control("stream ramp 50"), QByteArray("ok"));
                DropSoon(500);
                win_.form->plot().RunPlot(bench::PlotMode::Plotter);
                break;
            case During::PlotMidLine:
                // Digits without their line end, then the board goes while the reader
                // waits for the rest of the line: the cut line is no value, nothing is stored.
                {
                    std::array<quint8, 256> samples = win_.form->client().Samples();
                    samples[0] = 99;
                    win_.form->client().SetSamples(samples);
                }
                win_.form->plot().RunPlot(bench::PlotMode::Plotter);
                QCOMPARE(hard::LaterFromThread(win_.sim->controlPath(),
                                               {{300, "send 12"}, {100, "drop"}})
                             .replies(),
                         (QList<QByteArray>{"ok", "ok"}));
                dropReply_ = "ok";
                break;
            case During::PlotRepeatWait:
                // A pass of a full-rate stream takes a few milliseconds; the next one would
                // come a minute later.
                Edit(win_.form.get(), 21)->setText(QStringLiteral("60"));
                QCOMPARE(win_.sim->control("stream ramp 0"), QByteArray("ok"));
                DropSoon(500);
                win_.form->plot().RunPlot(bench::PlotMode::Plotter);
                break;
            case During::PolledPlot:
                DropSoon(400);
                win_.form->plot().RunPlot(bench::PlotMode::AD0);
                break;
            default:
                QFAIL("not a plot");
        }
    }

    void DropDuringTraffic(During during) {
        const QString socket = win_.sim->controlPath();
        switch (during) {
            case During::Poll:
                QCOMPARE(win_.sim->control("set replydelay 300"), QByteArray("ok"));
                DropSoon(150);
                hard::PollTick(win_.form.get());
                break;
            case During::Run:
            case During::Eeprom: {
                for (int i = 0; i < kLongListing; ++i) win_.form->editorView().Button1Click(24);
                QCOMPARE(win_.form->listing().lines().size(), kLongListing + 2);
                hard::LaterFromThread later(socket, {{during == During::Run ? 400 : 1000, "drop"}});
                handler_.start();
                Find<QPushButton>(win_.form.get(), during == During::Run ? "Button62" : "Button63")
                    ->click();
                dropReply_ = later.replies().value(0);
                break;
            }
            case During::Terminal:
            case During::TerminalBehind:
                win_.form->MenuItem1Click();
                QVERIFY(Find<QTimer>(win_.form.get(), "Timer1")->isActive());
                // The terminal shows 4 bytes a tick, 400 a second: at 2000 values a second
                // what the board printed before it went still waits to be shown.
                QCOMPARE(win_.sim->control(during == During::Terminal ? "stream ramp 100"
                                                                      : "stream ramp 2000"),
                         QByteArray("ok"));
                QTRY_VERIFY(Edit(win_.form.get(), 8)->text().contains('\n'));
                QCOMPARE(win_.sim->control("drop"), QByteArray("ok"));
                dropReply_ = "ok";
                break;
            case During::Shutdown: {
                burstBefore_ = win_.sim->received().size();
                hard::LaterFromThread later(socket, {{400, "drop"}});
                win_.form->close();
                dropReply_ = later.replies().value(0);
                break;
            }
            default:
                QFAIL("a plot");
        }
    }

    // What reached the link or the board before the loss, and only that.
    void CheckWhatCameThrough(During during) {
        switch (during) {
            case During::PlotMidPass:
                // Values came in before the loss: the ramp rises from entry to entry.
                QCOMPARE((win_.form->client().Samples()[0] + 1) % 256,
                         int(win_.form->client().Samples()[1]));
                break;
            case During::PlotMidLine:
                QCOMPARE(int(win_.form->client().Samples()[0]), 99);
                break;
            case During::Run:
            case During::Eeprom:
                // The board went in the middle: it got only part of the words.
                QVERIFY(win_.sim->received().count("10240\r") < kLongListing);
                break;
            case During::Shutdown:
                // The board went in the middle of the burst.
                QVERIFY(win_.sim->received().mid(burstBefore_).count('H') < 1000);
                break;
            default:
                break;
        }
    }

    // The loss is noticed and the link idles (bench_plot "lost" prints the CPU share then:
    // no core spins on a hung-up port).
    void CheckLossShown(During during) {
        QTRY_VERIFY(!testsupport::LinkOf(win_.form).status().PortOpen());
        if (during != During::Shutdown)
            QTRY_COMPARE(Edit(win_.form.get(), 8)->text(), QStringLiteral("COM error"));
        if (during == During::Terminal || during == During::TerminalBehind) {
            // A terminal tick after the loss leaves "COM error" standing: what came before
            // the loss and was not shown went with the port.
            hard::Tick(Find<QTimer>(win_.form.get(), "Timer1"));
            QCOMPARE(Edit(win_.form.get(), 8)->text(), QStringLiteral("COM error"));
        }
        QVERIFY2(dialogs_.errors.isEmpty(), qPrintable(dialogs_.errors.join('|')));
    }

    // The board back: the window takes it up again when the port is picked once more (the
    // next start, after the shutdown), and a poll answers.
    void CheckTakenUpAgain(During during) {
        QCOMPARE(win_.sim->control("restore"), QByteArray("ok"));
        QCOMPARE(win_.sim->control("set replydelay 0"), QByteArray("ok"));
        if (during == During::Shutdown) {
            // The window is gone; the next start finds the board.
            win_.form.reset();
            win_.form = std::make_unique<app::TForm1>(&dialogs_, win_.dir.path());
        } else {
            // Still usable: an instruction press lands in the listing.
            const qsizetype lines = win_.form->listing().lines().size();
            win_.form->editorView().Button1Click(56);
            QCOMPARE(win_.form->listing().lines().size(), lines + 1);
            // Picking the same port again reopens it.
            auto* port = Find<QComboBox>(win_.form.get(), "ComboBox2");
            QCOMPARE(port->currentText(), QString::fromUtf8(win_.sim->portText()));
            emit port->textActivated(port->currentText());
        }
        QTRY_COMPARE(Edit(win_.form.get(), 8)->text(), QStringLiteral("COM open"));
        QVERIFY(testsupport::LinkOf(win_.form).status().PortOpen());
        // A poll answers again (in the bench view, where the terminal timer is off).
        win_.form->MenuItem2Click();
        QCOMPARE(win_.sim->control("set a 77"), QByteArray("ok"));
        hard::PollTick(win_.form.get());
        QTRY_COMPARE(Find<QLabel>(win_.form.get(), "Label1")->text(), QStringLiteral("A=77"));
        QVERIFY(dialogs_.errors.isEmpty());
    }

    // The bench view with one pass per plot and the default sample interval.
    void PrepareSinglePass() {
        win_.form->MenuItem2Click();
        Edit(win_.form.get(), 21)->setText(QStringLiteral("0"));
        Edit(win_.form.get(), 10)->setText(QStringLiteral("0,2"));
        win_.form->client().SetSamples(FilledSamples(0));
    }

    testsupport::SimWindow win_;
    FakeDialogs dialogs_;
    QByteArray dropReply_;
    QElapsedTimer handler_;
    qsizetype burstBefore_ = 0;  // what the board had received before the closing
};

QTEST_MAIN(TestLostBoard)
#include "test_hard_lost_board.moc"
