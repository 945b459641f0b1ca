#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include "app/form1.h"
#include "bench/plot.h"
#include "link/serialport.h"
#include "tests/app/fakedevices.h"
#include "tests/app/fakedialogs.h"
#include "tests/link/fakebackend.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"
#include "tests/support/simboard.h"

namespace devlink {
// Whether the watch has scheduled a reopening (a returned device that could not be opened
// yet).
struct PortWatchProbe {
    static bool Retrying(const PortWatch& watch) { return watch.retry_->isActive(); }
};
}  // namespace devlink

Q_DECLARE_METATYPE(devlink::DeviceInfo)

using devlink::DeviceInfo;
using testsupport::SimBoard;

namespace {

using testsupport::Find;
using testsupport::Settle;

QString Text(QObject* root, const char* name) {
    if (auto* edit = root->findChild<QLineEdit*>(QString::fromLatin1(name))) return edit->text();
    return Find<QLabel>(root, name)->text();
}

QStringList DeviceItems(QComboBox* box) {
    QStringList items;
    for (int i = 15; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

bool WriteSettings(const QString& dir, const QByteArray& port, const QByteArray& board) {
    QFile f(QDir(dir).filePath(QStringLiteral("Morvane.ini")));
    return f.open(QIODevice::WriteOnly) && f.write(port + "\r\n" + board + "\r\n") > 0;
}

const DeviceInfo kPico{QStringLiteral("/dev/ttyACM0"), QStringLiteral("Quillrune Pico"),
                       QStringLiteral("Quillrune Labs"), QStringLiteral("QR-0001")};

DeviceInfo At(DeviceInfo d, const char* path, const char* serial) {
    d.path = QString::fromLatin1(path);
    d.serialNumber = QString::fromLatin1(serial);
    return d;
}

}  // namespace

// The board comes and goes: the port list follows the system's devices, and a lost port is
// opened again by itself when its device comes back, as picking it would, with its state
// shown in the bench.
class TestBoardReturn : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        QVERIFY(dir_.isValid());
        dev_ = FakeDevice{};
        last_ = nullptr;
    }

    // Devices plugged in and out after start-up appear and disappear after the fifteen COM
    // items, with what the system reports in their tooltips; the text in the selector (what
    // someone is typing, or the port that is open) stays as it is and nothing is reopened.
    void portListFollowsTheDevices() {
        QVERIFY(WriteSettings(dir_.path(), "/dev/ttyACM0:", "Nano"));
        auto form = MakeForm({});
        auto* port = Find<QComboBox>(form.get(), "ComboBox2");
        QCOMPARE(port->count(), 15);
        QCOMPARE(port->itemText(14), QStringLiteral("COM15:"));

        // Someone is typing a port when a device is plugged in.
        {
            const QSignalBlocker b(port);
            port->lineEdit()->setText(QStringLiteral("/dev/tty"));
        }
        port->lineEdit()->setCursorPosition(5);
        dev_.calls.clear();
        source_->Set({kPico, At(kPico, "/dev/ttyUSB0", "")});
        QCOMPARE(DeviceItems(port),
                 (QStringList{QStringLiteral("/dev/ttyACM0:"), QStringLiteral("/dev/ttyUSB0:")}));
        const QString tip = port->itemData(15, Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains(QStringLiteral("Quillrune Pico")) &&
                     tip.contains(QStringLiteral("Quillrune Labs")) &&
                     tip.contains(QStringLiteral("QR-0001")),
                 qPrintable(tip));
        QCOMPARE(port->lineEdit()->text(), QStringLiteral("/dev/tty"));
        QCOMPARE(port->lineEdit()->cursorPosition(), 5);

        // The device shown in the selector is unplugged: its item goes, its text stays.
        port->setCurrentIndex(15);
        QCOMPARE(port->currentText(), QStringLiteral("/dev/ttyACM0:"));
        Settle(form.get());  // the reopening the pick asked for has run
        dev_.calls.clear();
        source_->Set({At(kPico, "/dev/ttyUSB0", "")});
        QCOMPARE(DeviceItems(port), QStringList{QStringLiteral("/dev/ttyUSB0:")});
        QCOMPARE(port->currentText(), QStringLiteral("/dev/ttyACM0:"));
        QCOMPARE(dev_.calls.filter(QStringLiteral("open")), QStringList());

        // It comes back under another path.
        source_->Set({At(kPico, "/dev/ttyACM1", "QR-0001"), At(kPico, "/dev/ttyUSB0", "")});
        QCOMPARE(DeviceItems(port),
                 (QStringList{QStringLiteral("/dev/ttyACM1:"), QStringLiteral("/dev/ttyUSB0:")}));
        QCOMPARE(port->currentText(), QStringLiteral("/dev/ttyACM0:"));
    }

    // The open device vanishes and something comes back: the same device (same path, or
    // same serial number elsewhere) is reopened as a pick of the port does (line settings,
    // DTR by board, "COM open" in the status line and the bench); another device is not.
    // The bench's live poll stays on meanwhile and so goes on once the port is open again.
    void reopensTheSameDevice_data() {
        QTest::addColumn<QString>("board");
        QTest::addColumn<DeviceInfo>("back");
        QTest::addColumn<bool>("refusedFirst");  // the first opening after the return fails
        QTest::addColumn<QString>("portText");   // after the return; empty: not reopened
        QTest::addColumn<QString>("dtr");

        QTest::newRow("same path, Pico") << "Pico" << kPico << false << "/dev/ttyACM0:"
                                         << "dtr 1";
        QTest::newRow("same path, Nano") << "Nano" << kPico << false << "/dev/ttyACM0:"
                                         << "dtr 0";
        QTest::newRow("same serial, another path")
            << "Pico" << At(kPico, "/dev/ttyACM3", "QR-0001") << false << "/dev/ttyACM3:"
            << "dtr 1";
        QTest::newRow("another board at another path")
            << "Pico" << At(kPico, "/dev/ttyACM3", "QR-0002") << false << ""
            << "";
        QTest::newRow("refused at first, retried") << "Pico" << kPico << true << "/dev/ttyACM0:"
                                                   << "dtr 1";
        QTest::newRow("another path, refused at first, retried")
            << "Nano" << At(kPico, "/dev/ttyACM3", "QR-0001") << true << "/dev/ttyACM3:"
            << "dtr 0";
    }
    void reopensTheSameDevice() {
        QFETCH(QString, board);
        QFETCH(DeviceInfo, back);
        QFETCH(bool, refusedFirst);
        QFETCH(QString, portText);
        QFETCH(QString, dtr);
        QVERIFY(WriteSettings(dir_.path(), "/dev/ttyACM0:", board.toLatin1()));
        auto form = MakeForm({kPico});
        form->MenuItem2Click();
        // The bench's requests have run: the port the test unplugs is the one now open.
        Settle(form.get());
        QVERIFY(testsupport::LinkOf(form).status().PortOpen());
        QCOMPARE(Text(form.get(), "LabelLink"), QStringLiteral("COM open, poll on"));
        QVERIFY(Find<QTimer>(form.get(), "Timer2")->isActive());

        // As an unplug: the device leaves the list, and its port fails.
        source_->Set({});
        last_->lost();
        QTRY_COMPARE(Text(form.get(), "Edit8"), QStringLiteral("COM error"));
        QCOMPARE(Text(form.get(), "LabelLink"), QStringLiteral("COM error, poll on"));
        QVERIFY(Find<QTimer>(form.get(), "Timer2")->isActive());
        QVERIFY(form->portWatch().awaiting());

        Settle(form.get());  // a poll tick asked for before the loss has run
        dev_.calls.clear();
        dev_.openSucceeds = !refusedFirst;
        source_->Set({back});
        Settle(form.get());
        auto* port = Find<QComboBox>(form.get(), "ComboBox2");
        if (portText.isEmpty()) {
            // The watch decides on each change at once; with no reopening scheduled, none
            // can come later.
            QVERIFY(!devlink::PortWatchProbe::Retrying(form->portWatch()));
            QCOMPARE(dev_.calls.filter(QStringLiteral("open")), QStringList());
            QCOMPARE(Text(form.get(), "LabelLink"), QStringLiteral("COM error, poll on"));
            QCOMPARE(port->currentText(), QStringLiteral("/dev/ttyACM0:"));
            return;
        }
        if (refusedFirst) {
            // The refusal is shown, and the device is still waited for and retried (the
            // device is read and changed on the link's thread: the retries go on meanwhile).
            QStringList opened;
            testsupport::SessionOf(form).Call([&](devlink::Link&) {
                opened = dev_.calls.filter(QStringLiteral("open"));
                dev_.openSucceeds = true;
            });
            QCOMPARE(opened.size(), 1);
            QVERIFY(!testsupport::LinkOf(form).status().PortOpen());
            QCOMPARE(Text(form.get(), "LabelLink"), QStringLiteral("COM error, poll on"));
            QVERIFY(form->portWatch().awaiting());
            QVERIFY(devlink::PortWatchProbe::Retrying(form->portWatch()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::LinkOf(form).status().PortOpen(),
                                 devlink::PortWatch::kRetryForMs);
        QTRY_COMPARE(Text(form.get(), "LabelLink"), QStringLiteral("COM open, poll on"));
        Settle(form.get());  // a retry asked for before the opening was known has run too
        QCOMPARE(port->currentText(), portText);
        QCOMPARE(Text(form.get(), "Edit8"), QStringLiteral("COM open"));
        // The last opening: the device with the line settings, lines off, then DTR by board.
        const qsizetype open = dev_.calls.lastIndexOf(
            QRegularExpression(QStringLiteral("^open %1 1000000$").arg(back.path)));
        QVERIFY2(open >= 0, qPrintable(dev_.calls.join('|')));
        QCOMPARE(dev_.calls.mid(open + 1, 3),
                 (QStringList{QStringLiteral("dtr 0"), QStringLiteral("rts 0"), dtr}));
        // Picked anew, it is no longer awaited; the poll goes on.
        QVERIFY(!form->portWatch().awaiting());
        QVERIFY(Find<QTimer>(form.get(), "Timer2")->isActive());
    }

    // The bench's link label also says whether the live poll is on (which "On" and "Off" do
    // not show), within its width; the editor's keeps the port's state alone.
    void linkLabelTellsThePoll_data() {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("steps");  // bench, editor, on, off, sine, plot
        QTest::addColumn<QString>("text");
        const auto steps = [](const char* s) { return QString::fromLatin1(s).split(' '); };
        QTest::newRow("editor") << true << QStringList() << "COM open";
        QTest::newRow("editor, refused") << false << QStringList() << "COM error";
        QTest::newRow("bench") << true << steps("bench") << "COM open, poll on";
        QTest::newRow("Off") << true << steps("bench off") << "COM open, poll off";
        QTest::newRow("Off, On") << true << steps("bench off on") << "COM open, poll on";
        QTest::newRow("waveform") << true << steps("bench sine") << "COM open, poll off";
        QTest::newRow("back in the editor") << true << steps("bench editor") << "COM open";
        QTest::newRow("bench, refused") << false << steps("bench") << "COM error, poll off";
        QTest::newRow("refused, On") << false << steps("bench on") << "COM error, poll on";
        QTest::newRow("refused, On, plot")
            << false << steps("bench on plot") << "COM error, poll off";
    }
    void linkLabelTellsThePoll() {
        QFETCH(bool, opens);
        QFETCH(QStringList, steps);
        QFETCH(QString, text);
        dev_.openSucceeds = opens;
        QVERIFY(WriteSettings(dir_.path(), "/dev/ttyACM0:", "Pico"));
        auto form = MakeForm({kPico});
        for (const QString& step : steps) {
            if (step == QLatin1String("bench")) form->MenuItem2Click();
            if (step == QLatin1String("editor")) form->MenuItem1Click();
            if (step == QLatin1String("on")) Find<QPushButton>(form.get(), "Button75")->click();
            if (step == QLatin1String("off")) Find<QPushButton>(form.get(), "Button76")->click();
            if (step == QLatin1String("sine")) Find<QPushButton>(form.get(), "Button83")->click();
            if (step == QLatin1String("plot")) form->plot().RunPlot(bench::PlotMode::AD0);
        }
        auto* label = Find<QLabel>(form.get(), "LabelLink");
        QTRY_COMPARE(label->text(), text);
        QCOMPARE(Find<QTimer>(form.get(), "Timer2")->isActive(), text.endsWith("poll on"));
        QVERIFY2(
            label->sizeHint().width() <= label->width(),
            qPrintable(
                QStringLiteral("%1 of %2").arg(label->sizeHint().width()).arg(label->width())));
        QTRY_VERIFY(!form->client().Busy());
    }

    // The user picks another port while the lost one is away: its return changes nothing.
    void anotherPickEndsTheWait() {
        QVERIFY(WriteSettings(dir_.path(), "/dev/ttyACM0:", "Pico"));
        auto form = MakeForm({kPico});
        last_->lost();
        source_->Set({});
        QTRY_VERIFY(form->portWatch().awaiting());
        dev_.openSucceeds = false;
        Find<QComboBox>(form.get(), "ComboBox2")->setCurrentText(QStringLiteral("COM7:"));
        Settle(form.get());
        QVERIFY(!form->portWatch().awaiting());
        dev_.calls.clear();
        dev_.openSucceeds = true;
        source_->Set({kPico});
        QVERIFY(!devlink::PortWatchProbe::Retrying(form->portWatch()));
        Settle(form.get());
        QCOMPARE(dev_.calls.filter(QStringLiteral("open")), QStringList());
    }

    // The simulated board is unplugged and plugged in again: the bench says "COM error" at
    // once and "COM open" within 2 s of the return, without a click; the live poll that was
    // on reads the board again by itself.
    void simulatedBoardComesBack() {
        SimBoard sim;
        QVERIFY(sim.start());
        QVERIFY(WriteSettings(dir_.path(), sim.portText(), "Pico"));
        FakeDialogs dialogs;
        app::TForm1 form(&dialogs, dir_.path());
        form.MenuItem2Click();
        QCOMPARE(Text(&form, "LabelLink"), QStringLiteral("COM open, poll on"));
        auto* timer2 = Find<QTimer>(&form, "Timer2");
        QVERIFY(timer2->isActive());

        QCOMPARE(sim.control("drop"), QByteArray("ok"));
        QTRY_COMPARE(Text(&form, "LabelLink"), QStringLiteral("COM error, poll on"));
        QCOMPARE(Text(&form, "Edit8"), QStringLiteral("COM error"));

        QCOMPARE(sim.control("restore"), QByteArray("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(Text(&form, "LabelLink"), QStringLiteral("COM open, poll on"),
                                  2000);
        QCOMPARE(Text(&form, "Edit8"), QStringLiteral("COM open"));
        QVERIFY(testsupport::LinkOf(&form).status().PortOpen());
        QCOMPARE(Find<QComboBox>(&form, "ComboBox2")->currentText(),
                 QString::fromUtf8(sim.portText()));
        // No click: the poll's own ticks read the board again.
        QCOMPARE(sim.control("set a 77"), QByteArray("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(Text(&form, "Label1"), QStringLiteral("A=77"), 5000);
        QVERIFY(dialogs.errors.isEmpty());
    }

    // After an unplug and return the board has restarted and lost a program sent with
    // "Run" (one in its EEPROM starts by itself): the link label's tooltip and the plot
    // status say so, until a program is sent again.
    void restartAfterRunIsSaid_data() {
        QTest::addColumn<int>("button");  // 0: nothing sent
        QTest::addColumn<bool>("said");
        QTest::newRow("after Run") << 62 << true;
        QTest::newRow("after EEPROM") << 63 << false;
        QTest::newRow("nothing sent") << 0 << false;
    }
    void restartAfterRunIsSaid() {
        QFETCH(int, button);
        QFETCH(bool, said);
        const QString note = QStringLiteral(
            "The board may have restarted: send the program again with \"Run\" (an EEPROM "
            "program starts by itself)");
        SimBoard sim;
        QVERIFY(sim.start());
        QVERIFY(WriteSettings(dir_.path(), sim.portText(), "Pico"));
        FakeDialogs dialogs;
        app::TForm1 form(&dialogs, dir_.path());
        form.listing().LoadListing({"<<<", "0x2000  Goto L1:", ">>>"}, false);
        if (button != 0) {
            Find<QPushButton>(&form, qPrintable(QStringLiteral("Button%1").arg(button)))->click();
            QTRY_VERIFY_WITH_TIMEOUT(!form.client().Busy(), 5000);
        }
        form.MenuItem2Click();
        auto* link = Find<QLabel>(&form, "LabelLink");
        auto* status = Find<QLabel>(&form, "LabelPlotStatus");
        QVERIFY(!link->toolTip().contains(note));

        QCOMPARE(sim.control("drop"), QByteArray("ok"));
        QTRY_COMPARE(link->text(), QStringLiteral("COM error, poll on"));
        QCOMPARE(sim.control("restore"), QByteArray("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(link->text(), QStringLiteral("COM open, poll on"), 2000);
        QCOMPARE(link->toolTip().contains(note), said);
        QCOMPARE(status->text() == note, said);
        if (!said) return;
        QCOMPARE(status->toolTip(), note);
        // The whole sentence shows: the status takes the strip's room.
        QVERIFY(status->width() >= status->fontMetrics().horizontalAdvance(note));

        // "Run" again: the program is back on the board, and the note goes.
        form.MenuItem1Click();
        Find<QPushButton>(&form, "Button62")->click();
        QVERIFY(!link->toolTip().contains(note));
        QCOMPARE(status->text(), QString());
        QVERIFY(dialogs.errors.isEmpty());
    }

  private:
    std::unique_ptr<app::TForm1> MakeForm(QList<DeviceInfo> devices) {
        auto source = std::make_unique<FakeDeviceSource>();
        source->devices = std::move(devices);
        source_ = source.get();
        return std::make_unique<app::TForm1>(
            &dialogs_, dir_.path(),
            [this] {
                auto backend = std::make_unique<FakeBackend>(&dev_);
                last_ = backend.get();
                return backend;
            },
            std::move(source));
    }

    QTemporaryDir dir_;
    FakeDialogs dialogs_;
    FakeDevice dev_;
    FakeBackend* last_ = nullptr;
    FakeDeviceSource* source_ = nullptr;
};

QTEST_MAIN(TestBoardReturn)
#include "test_board_return.moc"
