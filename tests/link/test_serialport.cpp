#include <QtTest>

#include <sys/resource.h>

#include "clock.h"
#include "fakebackend.h"
#include "ptypair.h"
#include "serialport.h"

using namespace devlink;

class TestSerialPort : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { StartClock(); }
    void init() { dev_ = FakeDevice{}; }
    void cleanup() {
        OpenPort("");  // release whatever a test left open
        SetBackendFactory({});
    }

    void split_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("COM4") << QByteArray("COM4:1000000,N,8,1") << "COM4"
                              << QByteArray("1000000,N,8,1");
        QTest::newRow("COM12") << QByteArray("COM12:1000000,N,8,1") << "\\\\.\\COM12"
                               << QByteArray("1000000,N,8,1");
        QTest::newRow("six characters")
            << QByteArray("COM123:9600,N,8,1") << "\\\\.\\COM123" << QByteArray("9600,N,8,1");
        QTest::newRow("no port") << QByteArray("1000000,N,8,1") << "" << QByteArray();
        QTest::newRow("missing colon") << QByteArray("COM41000000,N,8,1") << "" << QByteArray();
        QTest::newRow("empty") << QByteArray() << "" << QByteArray();
        QTest::newRow("short") << QByteArray("COM:") << "" << QByteArray();
        QTest::newRow("path") << QByteArray("/dev/ttyACM0:1000000,N,8,1") << "/dev/ttyACM0"
                              << QByteArray("1000000,N,8,1");
        QTest::newRow("path with colon") << QByteArray("/tmp/a:b/board:1000000,N,8,1")
                                         << "/tmp/a:b/board" << QByteArray("1000000,N,8,1");
    }
    void split() {
        QFETCH(QByteArray, text);
        QFETCH(QString, device);
        QFETCH(QByteArray, line);
        const SplitSettings s = SplitSettingsText(text);
        QCOMPARE(s.device, device);
        QCOMPARE(s.line, line);
    }

    void lineSettings() {
        const auto s = ParseLineSettings("1000000,N,8,1");
        QVERIFY(s.has_value());
        QCOMPARE(s->baud, 1000000);
        QCOMPARE(s->parity, Parity::None);
        QCOMPARE(s->dataBits, 8);
        QCOMPARE(s->stopBits, StopBits::One);
        QVERIFY(!ParseLineSettings("").has_value());
        QVERIFY(!ParseLineSettings("1000000,X,8,1").has_value());
        QVERIFY(!ParseLineSettings("1000000,N,9,1").has_value());
        QVERIFY(!ParseLineSettings("fast,N,8,1").has_value());
    }

    void comNamesNeedADevice() {
        QCOMPARE(ResolveDevice(QStringLiteral("/tmp/x")), QStringLiteral("/tmp/x"));
        QCOMPARE(ResolveDevice(QStringLiteral("LPT1")), QString());
        const QStringList usb = UsbSerialDevices();
        QCOMPARE(ResolveDevice(QStringLiteral("COM%1").arg(usb.size() + 1)), QString());
        if (!usb.isEmpty()) QCOMPARE(ResolveDevice(QStringLiteral("\\\\.\\COM1")), usb.first());
    }

    // The held port closes before the next open is tried, also when that open fails.
    void failedOpenClosesOldPort() {
        FakeDevice& dev = dev_;
        SetBackendFactory([&dev] { return std::make_unique<FakeBackend>(&dev); });
        QCOMPARE(OpenPort("/dev/fake:1000000,N,8,1"), 1);
        QVERIFY(PortUsable());
        dev.openSucceeds = false;
        QCOMPARE(OpenPort("/dev/other:1000000,N,8,1"), 0);
        QVERIFY(!PortUsable());
        QCOMPARE(dev.calls.filter(QStringLiteral("close")).size(), 1);
        const int closeAt = dev.calls.indexOf(QStringLiteral("close"));
        const int secondOpen = dev.calls.indexOf(QStringLiteral("open /dev/other 1000000"));
        QVERIFY2(closeAt >= 0 && closeAt < secondOpen,
                 qPrintable(dev.calls.join(QLatin1Char('|'))));
        QCOMPARE(OpenPort("1000000,N,8,1"), 0);
    }

    void writesAndLinesOnFake() {
        FakeDevice& dev = dev_;
        SetBackendFactory([&dev] { return std::make_unique<FakeBackend>(&dev); });
        QCOMPARE(OpenPort("/dev/fake:1000000,N,8,1"), 1);
        QVERIFY(dev.calls.contains(QStringLiteral("open /dev/fake 1000000")));
        QCOMPARE(ReadTimeoutMs(), 300);
        dev.calls.clear();
        WriteByte(300);
        WriteByte(-1);
        WriteText(QByteArray("AB\0CD", 5));
        WriteText("");
        QCOMPARE(dev.written, QByteArray("\x2c\xff"
                                         "AB",
                                         4));
        QCOMPARE(dev.calls.first(), QStringLiteral("write 1 timeout 310"));
        QCOMPARE(dev.calls.last(), QStringLiteral("write 2 timeout 320"));
        SetDtrLine(1);
        SetRtsLine(0);
        SetReadTimeout(1);
        ReadByteTimed();
        QVERIFY(dev.calls.contains(QStringLiteral("dtr 1")));
        QVERIFY(dev.calls.contains(QStringLiteral("rts 0")));
        QCOMPARE(dev.calls.last(), QStringLiteral("read timeout 2"));
    }

    void closedPortDoesNothing() {
        FakeDevice& dev = dev_;
        dev.openSucceeds = false;
        SetBackendFactory([&dev] { return std::make_unique<FakeBackend>(&dev); });
        QCOMPARE(OpenPort("/dev/fake:1000000,N,8,1"), 0);
        dev.calls.clear();
        WriteText("A");
        WriteByte(13);
        PurgePort();
        SetDtrLine(1);
        QCOMPARE(PendingBytes(), 0u);
        const double t0 = ClockMs();
        QCOMPARE(ReadByteTimed(), -1);
        QVERIFY(ClockMs() - t0 < 50);
        QVERIFY(dev.calls.isEmpty());
    }

    void realPseudoTerminal() {
        PtyPair pty;
        QVERIFY(pty.ok());
        const QByteArray settings = pty.portText() + "1000000,N,8,1";
        QCOMPARE(OpenPort(settings), 1);
        // Opening the port already held works: the old handle is released first.
        QCOMPARE(OpenPort(settings), 1);
        WriteText("R5");
        WriteByte(13);
        QCOMPARE(pty.receive(), QByteArray("R5\r"));
        pty.send("12\n");
        QTRY_COMPARE(PendingBytes(), 3u);
        QCOMPARE(ReadByteTimed(), int('1'));
        PurgePort();
        QCOMPARE(PendingBytes(), 0u);

        // A silent line: the read gives up after the read time-out plus 1 ms.
        const double t0 = ClockMs();
        QCOMPARE(ReadByteTimed(), -1);
        const double waited = ClockMs() - t0;
        QVERIFY2(waited >= 295 && waited < 600, qPrintable(QString::number(waited)));
        SetReadTimeout(1);
        const double t1 = ClockMs();
        QCOMPARE(ReadByteTimed(), -1);
        QVERIFY(ClockMs() - t1 < 100);
    }

    void lostDeviceReleasesPort() {
        PtyPair pty;
        QVERIFY(pty.ok());
        int lostCalls = 0;
        SetPortLostHandler([&lostCalls] { ++lostCalls; });
        QCOMPARE(OpenPort(pty.portText() + "1000000,N,8,1"), 1);
        pty.vanish();
        // The next read notices the hang-up; the layer reports it once and lets go.
        QCOMPARE(ReadByteTimed(), -1);
        QTRY_COMPARE(lostCalls, 1);
        QVERIFY(!PortUsable());
        QCOMPARE(LastPortError(), PortError::Lost);
        QCOMPARE(PendingBytes(), 0u);
        SetPortLostHandler({});

        PtyPair back;
        QCOMPARE(OpenPort(back.portText() + "1000000,N,8,1"), 1);
        QVERIFY(PortUsable());
    }

    void waitMs() {
        const double t0 = ClockMs();
        WaitMs(0);
        WaitMs(-5);
        QVERIFY(ClockMs() - t0 < 5);
        const double t1 = ClockMs();
        WaitMs(2.5);
        const double took = ClockMs() - t1;
        QVERIFY2(took >= 2.5 && took < 50, qPrintable(QString::number(took)));
    }

  private:
    FakeDevice dev_;
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "test_serialport.moc"
