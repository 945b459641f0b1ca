/*
 * Exercises the serial port layer from the settings text down to the device: splitting and parsing
 * the text, finding the device behind a COM name, then opening, writing, reading and losing a
 * port. Most port tests share one Link, backed either by a FakeDevice that logs the calls it gets
 * or by a pseudo-terminal whose far end the test plays. Since that Link outlives a single test,
 * init and cleanup have to put the fake, the open port and the backend factory back in between.
 * The idle-link test has its own LinkSession, because it needs the link's thread to read with no
 * request running.
 */
#include <QtTest>

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>

#include "link/link.h"
#include "link/serialport.h"
#include "link/session.h"
#include "tests/link/fakebackend.h"
#include "tests/link/ptypair.h"
#include "tests/support/sessionprobe.h"

using namespace devlink;

class TestSerialPort : public QObject {
    Q_OBJECT
  private slots:
    // Started once for the whole run; the tests only compare differences of Ms(), so its absolute
    // value does not matter.
    void initTestCase() { link_.clock().Start(); }
    void init() { dev_ = FakeDevice{}; }
    // Runs after each test or data row, also after a failed check has returned early. An empty
    // settings text names no device, so Open closes the held port and opens nothing. The empty
    // factory brings back the real backend, which realPseudoTerminal counts on, as it sets none
    // itself.
    void cleanup() {
        link_.port().Open("");  // release whatever a test left open
        link_.port().SetBackendFactory({});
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
        // Without a colon there is nowhere to cut, so both parts stay empty instead of 41000000
        // being taken for a port number.
        QTest::newRow("missing colon") << QByteArray("COM41000000,N,8,1") << "" << QByteArray();
        QTest::newRow("empty") << QByteArray() << "" << QByteArray();
        QTest::newRow("short") << QByteArray("COM:") << "" << QByteArray();
        QTest::newRow("path") << QByteArray("/dev/ttyACM0:1000000,N,8,1") << "/dev/ttyACM0"
                              << QByteArray("1000000,N,8,1");
        // The cut is at the last colon; cutting at the first would give the device "/tmp/a" and a
        // useless line text.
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
        // A bad text gives no settings at all rather than defaults. The three texts below each
        // spoil one field of the good one: the parity, the data bits (9), the rate.
        QVERIFY(!ParseLineSettings("").has_value());
        QVERIFY(!ParseLineSettings("1000000,X,8,1").has_value());
        QVERIFY(!ParseLineSettings("1000000,N,9,1").has_value());
        QVERIFY(!ParseLineSettings("fast,N,8,1").has_value());
    }

    // "COMn" counts the USB serial devices of the device folder: ttyACM* first, then
    // ttyUSB*, each in numeric order (not the text's order: 10 after 2).
    void comNamesCountDevices_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("device");  // relative to the folder; empty: none
        QTest::newRow("path stays") << "/tmp/x"
                                    << "/tmp/x";
        QTest::newRow("COM1") << "COM1"
                              << "ttyACM0";
        QTest::newRow("COM2") << "COM2"
                              << "ttyACM1";
        QTest::newRow("COM3") << "COM3"
                              << "ttyUSB2";
        // ttyACM0 and ttyACM1 take 1 and 2, so COM4 is the second ttyUSB. Sorted as text, ttyUSB10
        // would come before ttyUSB2 and COM3 and COM4 would change places.
        QTest::newRow("COM4, numeric order") << "COM4"
                                             << "ttyUSB10";
        QTest::newRow("device namespace") << "\\\\.\\COM3"
                                          << "ttyUSB2";
        // Four devices match, so 5 is the first number past the end; COM0 below is the other edge,
        // as counting starts at 1.
        QTest::newRow("beyond the devices") << "COM5"
                                            << "";
        QTest::newRow("COM0") << "COM0"
                              << "";
        QTest::newRow("not a COM name") << "LPT1"
                                        << "";
    }
    void comNamesCountDevices() {
        QFETCH(QString, name);
        QFETCH(QString, device);
        QTemporaryDir dir;
        // Created out of order, with ttyS0 and tty1 as entries that must not count: six files,
        // four devices. Plain files will do, since the lookup goes by name.
        for (const char* f : {"ttyUSB10", "ttyACM1", "ttyUSB2", "ttyACM0", "ttyS0", "tty1"}) {
            QFile file(dir.filePath(QString::fromLatin1(f)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString expected =
            device.isEmpty() || device.startsWith('/') ? device : dir.filePath(device);
        QCOMPARE(ResolveDevice(name, dir.path()), expected);
        QCOMPARE(UsbSerialDevices(dir.path()).size(), 4);
    }

    // The held port closes before the next open is tried, also when that open fails.
    void failedOpenClosesOldPort() {
        FakeDevice& dev = dev_;
        // The factory makes a new backend for a call, but they all write to the same FakeDevice,
        // so the order of calls across two opens can be checked. It has to be the member, not a
        // local: cleanup still closes the port after this function has returned.
        link_.port().SetBackendFactory([&dev] { return std::make_unique<FakeBackend>(&dev); });
        QCOMPARE(link_.port().Open("/dev/fake:1000000,N,8,1"), 1);
        QVERIFY(link_.status().PortOpen());
        dev.openSucceeds = false;
        QCOMPARE(link_.port().Open("/dev/other:1000000,N,8,1"), 0);
        QVERIFY(!link_.status().PortOpen());
        QCOMPARE(dev.calls.filter(QStringLiteral("close")).size(), 1);
        const int closeAt = dev.calls.indexOf(QStringLiteral("close"));
        const int secondOpen = dev.calls.indexOf(QStringLiteral("open /dev/other 1000000"));
        // indexOf gives -1 for a call that never came, and -1 would pass as "before the second
        // open"; hence the check for >= 0.
        QVERIFY2(closeAt >= 0 && closeAt < secondOpen,
                 qPrintable(dev.calls.join(QLatin1Char('|'))));
        QCOMPARE(link_.port().Open("1000000,N,8,1"), 0);
    }

    void writesAndLinesOnFake() {
        FakeDevice& dev = dev_;
        link_.port().SetBackendFactory([&dev] { return std::make_unique<FakeBackend>(&dev); });
        QCOMPARE(link_.port().Open("/dev/fake:1000000,N,8,1"), 1);
        QVERIFY(dev.calls.contains(QStringLiteral("open /dev/fake 1000000")));
        QCOMPARE(link_.port().ReadTimeoutMs(), 300);
        dev.calls.clear();
        // Only the low byte goes out: 300 is 0x12C and sends 0x2C, -1 sends 0xFF.
        link_.port().WriteByte(300);
        link_.port().WriteByte(-1);
        // The text ends at its first NUL, so of these five bytes only "AB" is written.
        link_.port().WriteText(QByteArray("AB\0CD", 5));
        link_.port().WriteText("");
        // The literal is in two pieces because "\xffAB" would be read as one long hex escape.
        QCOMPARE(dev.written, QByteArray("\x2c\xff"
                                         "AB",
                                         4));
        // The write time-out grows with the length: 310 ms for one byte and 320 for two fit 300
        // plus 10 per byte. That the last call is the two-byte write also shows that the empty
        // text caused none.
        QCOMPARE(dev.calls.first(), QStringLiteral("write 1 timeout 310"));
        QCOMPARE(dev.calls.last(), QStringLiteral("write 2 timeout 320"));
        link_.port().SetDtrLine(1);
        link_.port().SetRtsLine(0);
        link_.port().SetReadTimeout(1);
        const double t0 = link_.clock().Ms();
        QCOMPARE(link_.reader().ReadByteTimed(), -1);  // the time-out plus 1 ms
        QVERIFY(link_.clock().Ms() - t0 >= 1.9);
        QVERIFY(dev.calls.contains(QStringLiteral("dtr 1")));
        QVERIFY(dev.calls.contains(QStringLiteral("rts 0")));
    }

    void closedPortDoesNothing() {
        FakeDevice& dev = dev_;
        dev.openSucceeds = false;
        link_.port().SetBackendFactory([&dev] { return std::make_unique<FakeBackend>(&dev); });
        QCOMPARE(link_.port().Open("/dev/fake:1000000,N,8,1"), 0);
        // Forgets the failed open itself, so that the final isEmpty() speaks only of the calls
        // made on the closed port.
        dev.calls.clear();
        link_.port().WriteText("A");
        link_.port().WriteByte(13);
        link_.port().Purge();
        link_.port().SetDtrLine(1);
        QCOMPARE(link_.status().PendingBytes(), 0u);
        const double t0 = link_.clock().Ms();
        QCOMPARE(link_.reader().ReadByteTimed(), -1);
        QVERIFY(link_.clock().Ms() - t0 < 50);
        QVERIFY(dev.calls.isEmpty());
    }

    void realPseudoTerminal() {
        PtyPair pty;
        QVERIFY(pty.ok());
        const QByteArray settings = pty.portText() + "1000000,N,8,1";
        QCOMPARE(link_.port().Open(settings), 1);
        // Opening the port already held works: the old handle is released first.
        QCOMPARE(link_.port().Open(settings), 1);
        link_.port().WriteText("R5");
        link_.port().WriteByte(13);
        QCOMPARE(pty.receiveCount(3), QByteArray("R5\r"));
        // A purge right after a write discards what came in, never what we sent: the set
        // command reaches the board.
        link_.port().WriteText("O255");
        link_.port().WriteByte(13);
        link_.port().Purge();
        QCOMPARE(pty.receiveCount(5), QByteArray("O255\r"));
        pty.send("12\n");
        // The bytes arrive in their own time. Waiting for all three makes sure that, after '1' is
        // read, the purge below really has "2\n" to drop.
        QTRY_COMPARE(link_.status().PendingBytes(), 3u);
        QCOMPARE(link_.reader().ReadByteTimed(), int('1'));
        link_.port().Purge();
        QCOMPARE(link_.status().PendingBytes(), 0u);

        // A silent line: the read gives up after the read time-out plus 1 ms.
        const double t0 = link_.clock().Ms();
        QCOMPARE(link_.reader().ReadByteTimed(), -1);
        const double waited = link_.clock().Ms() - t0;
        // In a full run writesAndLinesOnFake has left the shared Link at 1 ms, so the lower bound
        // also shows that the time-out is back at 300 after this open.
        QVERIFY2(waited >= 295 && waited < 600, qPrintable(QString::number(waited)));
        link_.port().SetReadTimeout(1);
        const double t1 = link_.clock().Ms();
        QCOMPARE(link_.reader().ReadByteTimed(), -1);
        QVERIFY(link_.clock().Ms() - t1 < 100);
    }

    void lostDeviceReleasesPort() {
        PtyPair pty;
        QVERIFY(pty.ok());
        int lostCalls = 0;
        link_.port().SetStateObserver([&lostCalls](const PortState& s) {
            if (s.cause == PortState::Cause::Lost) ++lostCalls;
        });
        QCOMPARE(link_.port().Open(pty.portText() + "1000000,N,8,1"), 1);
        pty.vanish();
        // The next read notices the hang-up; the layer reports it once and lets go.
        QCOMPARE(link_.reader().ReadByteTimed(), -1);
        // The port is already released by now: this read must fail too, without raising lostCalls
        // to 2.
        QCOMPARE(link_.reader().ReadByteTimed(), -1);
        QCOMPARE(lostCalls, 1);
        QVERIFY(!link_.status().PortOpen());
        QCOMPARE(link_.status().State().error, PortError::Lost);
        QCOMPARE(link_.status().PendingBytes(), 0u);
        // The observer refers to a local counter, so it has to go before this function ends;
        // cleanup works on the same port afterwards.
        link_.port().SetStateObserver({});

        PtyPair back;
        QCOMPARE(link_.port().Open(back.portText() + "1000000,N,8,1"), 1);
        QVERIFY(link_.status().PortOpen());
    }

    // While no request runs, the link's thread takes what arrives into its queue, where the
    // terminal finds it; none may be lost or reordered, and a vanished device is noticed
    // without anybody reading.
    void idleLinkKeepsBytesAndNoticesLoss() {
        PtyPair pty;
        QVERIFY(pty.ok());
        LinkSession session;
        // Atomic because the loss is reported from the link's thread while this one polls the
        // count.
        std::atomic<int> lostCalls{0};
        testsupport::LinkOf(session).port().SetStateObserver([&lostCalls](const PortState& s) {
            if (s.cause == PortState::Cause::Lost) ++lostCalls;
        });
        const QByteArray settings = pty.portText() + "1000000,N,8,1";
        // A failing QCOMPARE returns only from the lambda: the failure is recorded, but the test
        // itself goes on.
        session.Call([settings](devlink::Link& l) { QCOMPARE(l.port().Open(settings), 1); });
        QByteArray sent;
        for (int i = 0; i < 60; ++i) {
            // The lines differ in value and length ("0" up to "2183"), so a lost or swapped one
            // shows in the final comparison.
            const QByteArray line = QByteArray::number(i * 37) + "\n";
            sent += line;
            pty.send(line);
            QTest::qWait(3);
        }
        QTRY_COMPARE(testsupport::LinkOf(session).status().PendingBytes(), quint32(sent.size()));
        QByteArray got;
        // Each try takes up to 7 more bytes, a size that cuts across the lines. The macro may
        // evaluate this again after it holds, which does no harm: the queue is empty by then.
        QTRY_VERIFY((got += testsupport::LinkOf(session).port().queue().TakeUnread(7),
                     got.size() >= sent.size()));
        QCOMPARE(got, sent);
        pty.vanish();
        QTRY_COMPARE_WITH_TIMEOUT(lostCalls.load(), 1, 1000);
        QVERIFY(!testsupport::LinkOf(session).status().PortOpen());
    }

    // Low latency: granted, already on, refused by the driver (said, with the system's
    // words), and silently not applicable where the device has no such setting.
    void lowLatencyRequest_data() {
        QTest::addColumn<int>("getError");  // errno of TIOCGSERIAL, 0: it works
        QTest::addColumn<int>("setError");
        QTest::addColumn<bool>("alreadyOn");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("flagSet");
        QTest::newRow("granted") << 0 << 0 << false << int(LowLatency::On) << true;
        // flagSet tells whether a set call asked for the flag, not whether it is on: here it is on
        // already and no set call is made. In the refused row below the call is made and then
        // fails, so it is true.
        QTest::newRow("already on") << 0 << 0 << true << int(LowLatency::On) << false;
        QTest::newRow("driver refuses") << 0 << EPERM << false << int(LowLatency::Refused) << true;
        QTest::newRow("pseudo-terminal")
            << ENOTTY << 0 << false << int(LowLatency::NotApplicable) << false;
    }
    void lowLatencyRequest() {
        QFETCH(int, getError);
        QFETCH(int, setError);
        QFETCH(bool, alreadyOn);
        QFETCH(int, result);
        QFETCH(bool, flagSet);
        bool setCalled = false;
        int flagsAsked = 0;
        // Stands in for ioctl and keeps its contract: -1 with errno on failure, 0 otherwise. The
        // descriptor is ignored, so the 3 passed below touches no real file.
        const IoctlFn fake = [&](int, unsigned long request, void* arg) {
            auto* serial = static_cast<serial_struct*>(arg);
            if (request == TIOCGSERIAL) {
                if (getError != 0) {
                    errno = getError;
                    return -1;
                }
                serial->flags = alreadyOn ? ASYNC_LOW_LATENCY : 0;
                return 0;
            }
            setCalled = true;
            flagsAsked = serial->flags;
            if (setError != 0) {
                errno = setError;
                return -1;
            }
            return 0;
        };
        QString why;
        QCOMPARE(int(RequestLowLatency(3, fake, &why)), result);
        QCOMPARE(setCalled && (flagsAsked & ASYNC_LOW_LATENCY) != 0, flagSet);
        // The reason is filled in only for a refusal; a device without the setting stays silent.
        QCOMPARE(why.isEmpty(), result != int(LowLatency::Refused));
    }

    void waitMs() {
        const double t0 = link_.clock().Ms();
        link_.clock().WaitMs(0);
        link_.clock().WaitMs(-5);
        // A wait of the magnitude would show far above a loaded machine's delays.
        link_.clock().WaitMs(-10000);
        QVERIFY(link_.clock().Ms() - t0 < 1000);
        const double t1 = link_.clock().Ms();
        // The fraction counts: a wait cut down to whole milliseconds could end after 2 and miss
        // the lower bound.
        link_.clock().WaitMs(2.5);
        const double took = link_.clock().Ms() - t1;
        QVERIFY2(took >= 2.5 && took < 50, qPrintable(QString::number(took)));
    }

  private:
    // Members go in reverse order, dev_ before link_, so no backend pointing at dev_ may be held
    // by then; cleanup's Open("") sees to that.
    devlink::Link link_;
    FakeDevice dev_;
};

// Runs without a GUI but with a core application, whose event loop the QTRY_ checks and qWait use.
QTEST_GUILESS_MAIN(TestSerialPort)
#include "test_serialport.moc"
