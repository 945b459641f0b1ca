#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/form1.h"
#include "bench/plotdriver.h"
#include "link/protocol.h"
#include "tests/app/fakedialogs.h"
#include "tests/hardening/hardutil.h"
#include "tests/support/simboard.h"

using hard::Edit;
using hard::Find;
using testsupport::SimBoard;

namespace {

// Where the board goes away.
enum class During {
    Poll,           // live poll, board slow to answer
    PlotFirstByte,  // free-running plot still waiting for the stream
    PlotMidPass,    // free-running plot reading a slow stream
    PlotMidLine,    // free-running plot inside a reply line
    PolledPlot,     // "AD0"
    Run,            // "Run" of a long listing
    Eeprom,         // "EEPROM" of a long listing
    Terminal,       // terminal receiving a stream
    Shutdown,       // the closing burst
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
        sim_ = std::make_unique<SimBoard>();
        QVERIFY(sim_->start());
        QVERIFY(dir_.isValid());
        QVERIFY(hard::WriteSettings(dir_.path(), sim_->portText(), "Pico"));
        dialogs_.errors.clear();
        form_ = std::make_unique<app::TForm1>(&dialogs_, dir_.path());
        QVERIFY(form_->link().PortOpen());
        form_->link().PlotStop = false;  // as at start-up, whatever the row before left
    }
    void cleanup() {
        form_.reset();
        sim_.reset();
    }

    void boardLost_data() {
        QTest::addColumn<During>("during");
        QTest::newRow("live poll") << During::Poll;
        QTest::newRow("plot waiting for first byte") << During::PlotFirstByte;
        QTest::newRow("plot mid-pass") << During::PlotMidPass;
        QTest::newRow("plot mid-line") << During::PlotMidLine;
        QTest::newRow("polled plot") << During::PolledPlot;
        QTest::newRow("Run") << During::Run;
        QTest::newRow("EEPROM") << During::Eeprom;
        QTest::newRow("terminal") << During::Terminal;
        QTest::newRow("shutdown burst") << During::Shutdown;
    }
    void boardLost() {
        QFETCH(During, during);
        const QString socket = sim_->controlPath();
        auto dropSoon = [this](int ms) {
            QTimer::singleShot(ms, form_.get(), [this] { dropReply_ = sim_->control("drop"); });
        };
        dropReply_.clear();
        QElapsedTimer handler;
        handler.start();
        switch (during) {
            case During::Poll:
                QCOMPARE(sim_->control("set replydelay 300"), QByteArray("ok"));
                dropSoon(150);
                hard::Tick(Find<QTimer>(form_.get(), "Timer2"));
                break;
            case During::PlotFirstByte:
                PrepareSinglePass();
                dropSoon(300);
                form_->RunPlot(bench::PlotMode::Plotter);
                break;
            case During::PlotMidPass:
                PrepareSinglePass();
                QCOMPARE(sim_->control("stream ramp 50"), QByteArray("ok"));
                dropSoon(500);
                form_->RunPlot(bench::PlotMode::Plotter);
                // Values came in before the loss: the ramp rises from entry to entry.
                QCOMPARE((form_->link().SampleBuffer[0] + 1) % 256,
                         int(form_->link().SampleBuffer[1]));
                break;
            case During::PlotMidLine: {
                PrepareSinglePass();
                // Digits without their line end, then the board goes while the reader
                // waits for the rest of the line: the cut line is no value, nothing is stored.
                form_->link().SampleBuffer[0] = 99;
                hard::LaterFromThread later(socket, {{300, "send 12"}, {100, "drop"}});
                form_->RunPlot(bench::PlotMode::Plotter);
                QCOMPARE(later.replies(), (QList<QByteArray>{"ok", "ok"}));
                QCOMPARE(int(form_->link().SampleBuffer[0]), 99);
                dropReply_ = "ok";
                break;
            }
            case During::PolledPlot:
                PrepareSinglePass();
                dropSoon(400);
                form_->RunPlot(bench::PlotMode::AD0);
                break;
            case During::Run:
            case During::Eeprom: {
                for (int i = 0; i < kLongListing; ++i) form_->Button1Click(24);
                QCOMPARE(form_->listing().lines().size(), kLongListing + 2);
                hard::LaterFromThread later(socket, {{during == During::Run ? 400 : 1000, "drop"}});
                handler.start();
                Find<QPushButton>(form_.get(), during == During::Run ? "Button62" : "Button63")
                    ->click();
                dropReply_ = later.replies().value(0);
                // The board went in the middle: it got only part of the words.
                QVERIFY(sim_->received().count("10240\r") < kLongListing);
                break;
            }
            case During::Terminal:
                form_->MenuItem1Click();
                QVERIFY(Find<QTimer>(form_.get(), "Timer1")->isActive());
                QCOMPARE(sim_->control("stream ramp 100"), QByteArray("ok"));
                QTRY_VERIFY(Edit(form_.get(), 8)->text().contains('\n'));
                QCOMPARE(sim_->control("drop"), QByteArray("ok"));
                dropReply_ = "ok";
                // A terminal tick after the loss leaves "COM error" standing (checked below).
                QTRY_VERIFY(!form_->link().PortOpen());
                hard::Tick(Find<QTimer>(form_.get(), "Timer1"));
                break;
            case During::Shutdown: {
                const qsizetype before = sim_->received().size();
                hard::LaterFromThread later(socket, {{400, "drop"}});
                form_->close();
                dropReply_ = later.replies().value(0);
                // The board went in the middle of the burst.
                QVERIFY(sim_->received().mid(before).count('H') < 1000);
                break;
            }
        }
        const qint64 took = handler.elapsed();
        QCOMPARE(dropReply_, QByteArray("ok"));
        QVERIFY2(took < 15000, qPrintable(QStringLiteral("handler took %1 ms").arg(took)));
        const bool plot = during == During::PlotFirstByte || during == During::PlotMidPass ||
                          during == During::PlotMidLine || during == During::PolledPlot;
        if (plot) QVERIFY(form_->link().PlotStop);  // the plot ended

        // The loss is noticed and the event loop idles: no core spins on a hung-up port.
        QTRY_VERIFY(!form_->link().PortOpen());
        if (during != During::Shutdown)
            QCOMPARE(Edit(form_.get(), 8)->text(), QStringLiteral("COM error"));
        const double cpu = hard::CpuShareWhileIdle(300);
        QVERIFY2(cpu < 0.3, qPrintable(QStringLiteral("CPU %1 %").arg(cpu * 100)));
        QVERIFY2(dialogs_.errors.isEmpty(), qPrintable(dialogs_.errors.join('|')));

        // The board is plugged in again.
        QCOMPARE(sim_->control("restore"), QByteArray("ok"));
        QCOMPARE(sim_->control("set replydelay 0"), QByteArray("ok"));
        if (during == During::Shutdown) {
            // The window is gone; the next start finds the board.
            form_.reset();
            form_ = std::make_unique<app::TForm1>(&dialogs_, dir_.path());
        } else {
            // Still usable: an instruction press lands in the listing.
            const qsizetype lines = form_->listing().lines().size();
            form_->Button1Click(56);
            QCOMPARE(form_->listing().lines().size(), lines + 1);
            // Picking the same port again reopens it.
            auto* port = Find<QComboBox>(form_.get(), "ComboBox2");
            QCOMPARE(port->currentText(), QString::fromUtf8(sim_->portText()));
            emit port->textActivated(port->currentText());
        }
        QCOMPARE(Edit(form_.get(), 8)->text(), QStringLiteral("COM open"));
        QVERIFY(form_->link().PortOpen());
        // A poll answers again (in the bench view, where the terminal timer is off).
        form_->MenuItem2Click();
        QCOMPARE(sim_->control("set a 77"), QByteArray("ok"));
        hard::Tick(Find<QTimer>(form_.get(), "Timer2"));
        QCOMPARE(Find<QLabel>(form_.get(), "Label1")->text(), QStringLiteral("A=77"));
        QVERIFY(dialogs_.errors.isEmpty());
    }

  private:
    // The bench view with one pass per plot and the default sample interval.
    void PrepareSinglePass() {
        form_->MenuItem2Click();
        Edit(form_.get(), 21)->setText(QStringLiteral("0"));
        Edit(form_.get(), 10)->setText(QStringLiteral("0,2"));
        form_->link().SampleBuffer.fill(0);
    }

    std::unique_ptr<SimBoard> sim_;
    std::unique_ptr<app::TForm1> form_;
    QTemporaryDir dir_;
    FakeDialogs dialogs_;
    QByteArray dropReply_;
};

QTEST_MAIN(TestLostBoard)
#include "test_hard_lost_board.moc"
