#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

#include "clock.h"
#include "numbertext.h"
#include "protocol.h"
#include "ptypair.h"
#include "serialport.h"

using namespace devlink;

namespace {

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

class TestProtocol : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { StartClock(); }

    void init() {
        pty_ = std::make_unique<PtyPair>();
        QVERIFY(pty_->ok());
        Link().portSettings = pty_->portText() + kLineSettings;
        Link().boardName = "Nano";
        QVERIFY(ReopenPort());
    }
    void cleanup() {
        SetPortLostHandler({});
        pty_.reset();
        OpenPort("");
        Link().portOpen = false;
    }

    void readNumber_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint32>("value");
        QTest::newRow("CR LF") << QByteArray("123\r\n") << 123;
        QTest::newRow("low 8 bits") << QByteArray("300\n") << 44;
        QTest::newRow("space dropped") << QByteArray("12 34\n") << 210;
        QTest::newRow("sign dropped") << QByteArray("-5\n") << 5;
        QTest::newRow("lone LF") << QByteArray("\n") << 0;
        QTest::newRow("NUL and junk") << QByteArray("\0a9\xff", 4) + "\n" << 9;
        QTest::newRow("int max") << QByteArray("2147483647\n") << 255;
    }
    void readNumber() {
        QFETCH(QByteArray, reply);
        QFETCH(qint32, value);
        pty_->send(reply);
        QCOMPARE(ReadNumber(), value);
        QCOMPARE(PendingBytes(), 0u);
    }

    void lineWithoutEndTimesOut() {
        pty_->send("7");
        const double t0 = ClockMs();
        QCOMPARE(ReadNumber(), 7);
        QVERIFY(ClockMs() - t0 >= 295);
    }

    void secondLineStaysQueued() {
        pty_->send("1\n2\n");
        QTRY_COMPARE(PendingBytes(), 4u);
        QCOMPARE(ReadNumber(), 1);
        QCOMPARE(PendingBytes(), 2u);
        QCOMPARE(ReadNumber(), 2);
    }

    void tooLargeRaises() {
        pty_->send("2147483648\n");
        QVERIFY_THROWS_EXCEPTION(ConvertError, ReadNumber());
        // Endless digits are cut off and reported, not read forever.
        pty_->send(QByteArray(300, '9') + "\n");
        QVERIFY_THROWS_EXCEPTION(ConvertError, ReadNumber());
    }

    void closedPortGivesZeroWithoutTouchingQueue() {
        pty_->send("55\n");
        QTRY_COMPARE(PendingBytes(), 3u);
        Link().portOpen = false;
        const double t0 = ClockMs();
        QCOMPARE(ReadNumber(), 0);
        QVERIFY(ClockMs() - t0 < 20);
        QCOMPARE(PendingBytes(), 3u);
    }

    // A silent board: the first-byte wait ends at its bound, lets events run and
    // does not spin a core.
    void silentBoardIsBoundedAndIdle() {
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start(100);
        const double cpu0 = CpuMs();
        const double t0 = ClockMs();
        QCOMPARE(ReadNumber(), 0);
        const double wall = ClockMs() - t0;
        const double cpu = CpuMs() - cpu0;
        QVERIFY2(wall >= kFirstByteBoundMs - 5 && wall < kFirstByteBoundMs + 1000,
                 qPrintable(QString::number(wall)));
        QVERIFY2(cpu < wall * 0.25,
                 qPrintable(QStringLiteral("cpu %1 ms of %2 ms").arg(cpu).arg(wall)));
        QVERIFY(ticks >= 10);
    }

    void replyWakesTheWait() {
        QTimer::singleShot(150, [this] { pty_->send("42\n"); });
        const double t0 = ClockMs();
        QCOMPARE(ReadNumber(), 42);
        QVERIFY(ClockMs() - t0 < 1000);
    }

    void vanishingBoardEndsTheRead() {
        bool lost = false;
        SetPortLostHandler([&lost] {
            lost = true;
            Link().portOpen = false;
        });
        QTimer::singleShot(200, [this] { pty_->vanish(); });
        const double t0 = ClockMs();
        QCOMPARE(ReadNumber(), 0);
        QVERIFY2(ClockMs() - t0 < kFirstByteBoundMs + 500,
                 "read not bounded after the link vanished");
        QTRY_VERIFY(lost);
        QCOMPARE(ReadNumber(), 0);
    }

    void setFrames_data() {
        QTest::addColumn<char>("letter");
        QTest::addColumn<qint32>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero") << 'R' << 0 << QByteArray("R0\r");
        QTest::newRow("negative") << 'L' << -1 << QByteArray("L-1\r");
        QTest::newRow("unreduced") << 'R' << 300 << QByteArray("R300\r");
        QTest::newRow("int min") << 'S' << qint32(-2147483647 - 1) << QByteArray("S-2147483648\r");
    }
    void setFrames() {
        QFETCH(char, letter);
        QFETCH(qint32, value);
        QFETCH(QByteArray, bytes);
        SendSet(letter, value);
        QCOMPARE(pty_->receive(), bytes);
        SendQuery('A');
        SendControl('I');
        QCOMPARE(pty_->receive(), QByteArray("AI"));
    }

  private:
    std::unique_ptr<PtyPair> pty_;
};

QTEST_GUILESS_MAIN(TestProtocol)
#include "test_protocol.moc"
