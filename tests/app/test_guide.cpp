// A window that explains itself: tooltips, the hints at the selectors and in the bench, Help
// without a board, and the plot status.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include "app/form1.h"
#include "app/guide.h"
#include "app/tooltips.h"
#include "app/tooltips_p.h"
#include "bench/plot.h"
#include "tests/app/fakedevices.h"
#include "tests/app/fakedialogs.h"
#include "tests/link/fakebackend.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"
#include "tests/support/simboard.h"

using testsupport::SimBoard;

Q_DECLARE_METATYPE(bench::PlotMode)
Q_DECLARE_METATYPE(bench::PlotPhase)

namespace {

using testsupport::Find;
using testsupport::Settle;

bool Shown(QWidget* form, const char* name) {
    return Find<QWidget>(form, QString::fromLatin1(name))->isVisibleTo(form);
}

QString LabelText(QWidget* form, const char* name) {
    return Find<QLabel>(form, QString::fromLatin1(name))->text();
}

// What a user works with: buttons, entry fields, selectors, sliders, the listing.
bool IsControl(QWidget* w) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) return false;
    if (qobject_cast<QLineEdit*>(w)) return !qobject_cast<QComboBox*>(w->parentWidget());
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QAbstractSlider*>(w) || qobject_cast<QAbstractItemView*>(w);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class TestGuide : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        QVERIFY(dir_.isValid());
        QFile::remove(dir_.filePath("Morvane.ini"));
        dialogs_.errors.clear();
    }
    void cleanup() {
        form_.reset();
        sim_.reset();
    }

    // Every control of both views has a tooltip that is also its accessible description,
    // every menu entry a tooltip of its own, and every row of the table names a control
    // that exists.
    void everyControlExplainsItself() {
        StartWithFake(false);
        QStringList missing;
        QStringList checked;
        for (QWidget* w : form_->findChildren<QWidget*>()) {
            if (!IsControl(w)) continue;
            checked << w->objectName();
            if (w->toolTip().trimmed().isEmpty() || w->accessibleDescription().trimmed().isEmpty())
                missing << w->objectName();
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
        // Both views and every kind were looked at.
        for (const char* name : {"ListBox1", "Button1", "Edit7", "ComboBox1", "ComboBox2",
                                 "Button65", "Edit9", "Edit8", "Button66", "Edit21", "Edit10",
                                 "Button75", "Button81", "Edit20", "ScrollBar1", "ScrollBar4"})
            QVERIFY2(checked.contains(QLatin1String(name)), name);
        // Each menu entry says where it leads, in words of its own.
        QSet<QString> menuTips;
        const QList<QAction*> menu = form_->menuBar()->actions();
        for (QAction* a : menu) {
            QVERIFY2(a->toolTip().trimmed().size() > 3, qPrintable(a->objectName()));
            menuTips.insert(a->toolTip());
        }
        QCOMPARE(menuTips.size(), menu.size());
        for (const auto& [name, text] : app::ToolTipTable()) {
            QVERIFY2(form_->findChild<QObject*>(QString::fromLatin1(name)) != nullptr, name);
            QVERIFY2(QString::fromUtf8(text).trimmed().size() > 3, name);
        }
        // The texts the fields are known by, as the window shows them.
        QVERIFY(Tip("Edit1").contains("0x hex or 0b binary"));
        QCOMPARE(Tip("Edit21"),
                 QStringLiteral("Repeat time in seconds: 0 = one pass, negative = without pause"));
        QVERIFY(Tip("Edit10").startsWith("Seconds per division"));
        QVERIFY(Tip("Button75").contains("once a second"));
    }

    // A control that takes or shows a number names its unit, its range or the forms it is
    // typed in; one that takes a file names the kind.
    void tooltipNamesUnitOrRange() {
        StartWithFake(false);
        std::vector<std::pair<const char*, const char*>> rows;
        for (const char* field :
             {"Edit1", "Edit2", "Edit3", "Edit9", "Edit11", "Edit12", "Edit13", "Edit14", "Edit15",
              "Edit16", "Edit17", "Edit18", "Edit19", "Edit20"})
            rows.emplace_back(field, "decimal, 0x hex or 0b binary");
        const std::pair<const char*, const char*> named[] = {
            {"Edit4", "0 to 255"},
            {"Edit4", "µs, ms, s or min"},
            {"Edit10", "Seconds per division"},
            {"Edit10", "ms per sample"},
            {"Edit21", "seconds"},
            {"ScrollBar1", "0 to 255"},
            {"ScrollBar2", "0 to 255"},
            {"Button9", "0 to 255"},
            {"Button10", "0 to 255"},
            {"Button90", "0 to 255"},
            {"Button91", "0 to 255"},
            {"Button45", "0 to 255"},
            {"Button46", "0 to 255"},
            {"Button47", "0 to 255"},
            {"Button13", "microseconds"},
            {"Button14", "milliseconds"},
            {"Button15", "seconds"},
            {"Button16", "minutes"},
            {"Button70", "500 samples"},
            {"ComboBox2", "COM1: to COM15:"},
            {"Button59", "*.qrun"},
            {"Button59", "*.dat"},
            {"Button60", "*.qrun"},
        };
        rows.insert(rows.end(), std::begin(named), std::end(named));
        QStringList silent;
        for (const auto& [control, names] : rows) {
            if (!Tip(control).contains(QString::fromUtf8(names)))
                silent << QStringLiteral("%1 lacks \"%2\"").arg(control, QString::fromUtf8(names));
        }
        QVERIFY2(silent.isEmpty(), qPrintable(silent.join(QStringLiteral("; "))));
    }

    // The port selector is narrow; its tooltip holds the whole text and what the system
    // knows of the device behind it.
    void portToolTip_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("devices");   // files made in the device folder
        QTest::addColumn<QStringList>("contains");  // %1: the device folder
        QTest::addColumn<QStringList>("lacks");
        QTest::newRow("blank") << QString() << QStringList{} << QStringList{"No port chosen."}
                               << QStringList{"Port:"};
        QTest::newRow("long path")
            << "/home/teacher/boards/e-board-of-the-second-row:" << QStringList{}
            << QStringList{"Port: /home/teacher/boards/e-board-of-the-second-row:"}
            << QStringList{"Device:"};
        QTest::newRow("COM1 is the first ACM device")
            << "COM1:" << QStringList{"ttyACM0", "ttyUSB0"}
            << QStringList{"Port: COM1:", "Device: %1/ttyACM0"} << QStringList{"ttyUSB0"};
        QTest::newRow("COM2 follows with USB")
            << "COM2:" << QStringList{"ttyACM0", "ttyUSB0"} << QStringList{"Device: %1/ttyUSB0"}
            << QStringList{"ttyACM0"};
        QTest::newRow("COM3 beyond the devices")
            << "COM3:" << QStringList{"ttyACM0"} << QStringList{"Port: COM3:"}
            << QStringList{"Device:"};
    }
    void portToolTip() {
        QFETCH(QString, port);
        QFETCH(QStringList, devices);
        QFETCH(QStringList, contains);
        QFETCH(QStringList, lacks);
        QTemporaryDir folder;
        for (const QString& d : devices) WriteFile(folder.filePath(d), {});
        const QString tip = app::PortToolTip(port, folder.path());
        QVERIFY(tip.startsWith(app::ToolTipFor("ComboBox2")));
        for (QString c : contains)
            QVERIFY2(tip.contains(c.replace(QStringLiteral("%1"), folder.path())), qPrintable(tip));
        for (const QString& l : lacks) QVERIFY2(!tip.contains(l), qPrintable(tip));
    }

    // A link (the simulated board's) names what it points to; the window's selector keeps its
    // tooltip up to date as the text changes.
    void portToolTipInTheWindow() {
        StartWithFake(false);
        auto* port = Find<QComboBox>(form_.get(), "ComboBox2");
        QTemporaryDir folder;
        WriteFile(folder.filePath("target"), {});
        QVERIFY(QFile::link(folder.filePath("target"), folder.filePath("board")));
        const QString text = folder.filePath("board") + QLatin1Char(':');
        port->setCurrentText(text);
        QVERIFY2(port->toolTip().contains(QStringLiteral("Port: ") + text),
                 qPrintable(port->toolTip()));
        QVERIFY(port->toolTip().contains(QStringLiteral("Linked to ") + folder.filePath("target")));
        QCOMPARE(port->accessibleDescription(), port->toolTip());
    }

    // The tooltip follows the port text from the start, also the text start-up reads from
    // the settings file (set while the selector's signals are blocked).
    void portToolTipFromTheStart_data() {
        QTest::addColumn<QByteArray>("settings");  // empty: no settings file
        QTest::addColumn<QString>("contains");
        QTest::addColumn<QString>("lacks");
        QTest::newRow("first start") << QByteArray() << "No port chosen."
                                     << "Port:";
        QTest::newRow("port from the settings") << QByteArray("COM7:\r\nNano\r\n") << "Port: COM7:"
                                                << "COM4:";
    }
    void portToolTipFromTheStart() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, contains);
        QFETCH(QString, lacks);
        if (!settings.isEmpty()) WriteFile(dir_.filePath("Morvane.ini"), settings);
        StartWithFake(false);
        const QString tip = Find<QComboBox>(form_.get(), "ComboBox2")->toolTip();
        QVERIFY2(tip.contains(contains) && !tip.contains(lacks), qPrintable(tip));
    }

    // The port list is as wide as its widest row, a whole device path and what the system
    // says of the device, as devices come and go; the selector keeps its design size.
    void portListShowsWholePaths() {
        auto devices = std::make_unique<FakeDeviceSource>();
        FakeDeviceSource* source = devices.get();
        form_ = std::make_unique<app::TForm1>(
            &dialogs_, dir_.path(), [this] { return std::make_unique<FakeBackend>(&device_); },
            std::move(devices));
        auto* port = Find<QComboBox>(form_.get(), "ComboBox2");
        const devlink::DeviceInfo pico{
            QStringLiteral("/dev/serial/by-id/usb-Raspberry_Pi_Pico_E66138935F4B4A2C-if00"),
            QStringLiteral("Board CDC"), QStringLiteral("Raspberry Pi"),
            QStringLiteral("E66138935F4B4A2C")};
        const devlink::DeviceInfo bare{QStringLiteral("/dev/ttyACM0"), {}, {}, {}};
        for (const auto& now : {QList{bare}, QList{bare, pico}, QList{bare}}) {
            source->Set(now);
            QCOMPARE(port->count(), 15 + now.size());
            form_->show();
            QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
            port->showPopup();
            QAbstractItemView* list = port->view();
            QTRY_VERIFY(list->isVisible());
            const QFontMetrics metrics = list->fontMetrics();
            int widest = 0;
            for (const auto& d : now) {
                QString row = d.path + QLatin1Char(':');
                const QString about = devlink::DeviceToolTip(d);
                if (about != d.path) row += QStringLiteral("  ") + about.split('\n').join(", ");
                widest = std::max(widest, metrics.horizontalAdvance(row));
            }
            QVERIFY2(
                list->viewport()->width() > widest,
                qPrintable(QStringLiteral("%1 <= %2").arg(list->viewport()->width()).arg(widest)));
            // Not wider than it needs (a few characters of margins and the scroll bar).
            QVERIFY(list->viewport()->width() < widest + 30 * metrics.averageCharWidth());
            port->hidePopup();
            QCOMPARE(port->geometry(), QRect(98, 442, 70, 23));
        }
    }

    // Started without a port, the window points at the selectors until a port opens; the
    // hint does not come back when a later opening fails, and a click puts it away.
    void selectorHintUntilAPortOpens() {
        device_.openSucceeds = false;
        StartWithFake(false);
        QVERIFY(Shown(form_.get(), "SelectorHint"));
        auto* port = Find<QComboBox>(form_.get(), "ComboBox2");
        port->setCurrentText(QStringLiteral("/dev/missing:"));
        Settle(form_.get());
        QCOMPARE(form_->findChild<QLineEdit*>("Edit8")->text(), QStringLiteral("COM error"));
        QVERIFY(Shown(form_.get(), "SelectorHint"));
        device_.openSucceeds = true;
        port->setCurrentText(QStringLiteral("/dev/fake:"));
        Settle(form_.get());
        QCOMPARE(form_->findChild<QLineEdit*>("Edit8")->text(), QStringLiteral("COM open"));
        QVERIFY(!Shown(form_.get(), "SelectorHint"));
        device_.openSucceeds = false;
        port->setCurrentText(QStringLiteral("/dev/gone:"));
        Settle(form_.get());
        QCOMPARE(form_->findChild<QLineEdit*>("Edit8")->text(), QStringLiteral("COM error"));
        QVERIFY(!Shown(form_.get(), "SelectorHint"));

        // A start that opens its port shows no hint; one that fails can be clicked away.
        form_.reset();
        device_.openSucceeds = true;
        StartWithFake(true);
        Settle(form_.get());
        QVERIFY(!Shown(form_.get(), "SelectorHint"));
        form_.reset();
        device_.openSucceeds = false;
        StartWithFake(false);
        Settle(form_.get());
        QVERIFY(Shown(form_.get(), "SelectorHint"));
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        auto* hint = Find<QWidget>(form_.get(), "SelectorHint");
        QTest::mouseClick(hint, Qt::LeftButton);
        QVERIFY(!hint->isVisible());
    }

    // Help with no board, or a name that is none, says so over the plot area; with a board
    // its picture shows and the note does not; the bench view alone never shows it.
    void helpWithoutBoard_data() {
        QTest::addColumn<QString>("board");
        QTest::addColumn<bool>("note");
        QTest::addColumn<QString>("says");
        QTest::newRow("blank") << QString() << true << "No board is chosen";
        QTest::newRow("lower case") << "pico" << true << "\"pico\" is not a board name";
        QTest::newRow("Tiny") << "Tiny" << false << QString();
    }
    void helpWithoutBoard() {
        QFETCH(QString, board);
        QFETCH(bool, note);
        QFETCH(QString, says);
        StartWithFake(false);
        Find<QComboBox>(form_.get(), "ComboBox1")->setCurrentText(board);
        form_->MenuItem3Click();
        QCOMPARE(Shown(form_.get(), "LabelHelpNote"), note);
        if (note) {
            QVERIFY(LabelText(form_.get(), "LabelHelpNote").contains(says));
            QVERIFY(LabelText(form_.get(), "LabelHelpNote").contains("Pico, Nano, Tiny or CH32"));
        } else {
            QVERIFY(Shown(form_.get(), "Image3"));
        }
        form_->MenuItem2Click();
        QVERIFY(!Shown(form_.get(), "LabelHelpNote"));
    }

    void plotStatusText_data() {
        QTest::addColumn<bench::PlotMode>("mode");
        QTest::addColumn<bench::PlotPhase>("phase");
        QTest::addColumn<int>("pass");
        QTest::addColumn<QString>("text");
        using M = bench::PlotMode;
        using P = bench::PlotPhase;
        QTest::newRow("first wait") << M::Plotter << P::Waiting << 1 << "Plotter: waiting for data";
        QTest::newRow("later wait")
            << M::Plotter2 << P::Waiting << 4 << "Plotter2: pass 4, waiting for data";
        QTest::newRow("running") << M::AD01 << P::Running << 12 << "AD0/1: pass 12";
        QTest::newRow("ended") << M::Port << P::Ended << 3 << "Port 0...7: ended after pass 3";
        QTest::newRow("no data") << M::Bits << P::EndedNoData << 1
                                 << "Bit 0...7: ended, no data came";
        QTest::newRow("no port") << M::AD012 << P::EndedNoPort << 1
                                 << "AD0/1/2: ended, no port open";
    }
    void plotStatusText() {
        QFETCH(bench::PlotMode, mode);
        QFETCH(bench::PlotPhase, phase);
        QFETCH(int, pass);
        QTEST(bench::PlotStatusText({mode, phase, pass}), "text");
    }

    // The bench says what a plot does: waiting for a stream that does not come, passes as
    // they go, and how it ended.
    void plotStatusInTheBench() {
        StartWithSim("Pico");
        form_->MenuItem2Click();
        auto* repeat = Find<QLineEdit>(form_.get(), "Edit21");
        Find<QLineEdit>(form_.get(), "Edit10")->setText(QStringLiteral("0"));

        // No board program streams: "Plotter" waits, and says so until the view changes.
        form_->plot().RunPlot(bench::PlotMode::Plotter);
        QTRY_COMPARE(LabelText(form_.get(), "LabelPlotStatus"),
                     QStringLiteral("Plotter: waiting for data"));
        form_->MenuItem1Click();
        QTRY_COMPARE(LabelText(form_.get(), "LabelPlotStatus"),
                     QStringLiteral("Plotter: ended, no data came"));
        QTRY_VERIFY(!form_->client().Busy());

        // Repeating passes are counted until a view switch ends them.
        form_->MenuItem2Click();
        repeat->setText(QStringLiteral("0,05"));
        QStringList seen;
        QTimer watch;
        connect(&watch, &QTimer::timeout, form_.get(), [&] {
            const QString now = LabelText(form_.get(), "LabelPlotStatus");
            if (now.startsWith(QLatin1String("AD0:")) && !seen.contains(now)) seen << now;
            if (now == QLatin1String("AD0: pass 3")) form_->MenuItem1Click();
        });
        watch.start(5);
        form_->plot().RunPlot(bench::PlotMode::AD0);
        QTRY_VERIFY_WITH_TIMEOUT(
            LabelText(form_.get(), "LabelPlotStatus").startsWith(QLatin1String("AD0: ended")),
            20000);
        watch.stop();
        QCOMPARE(seen.mid(0, 3), (QStringList{"AD0: pass 1", "AD0: pass 2", "AD0: pass 3"}));
        QCOMPARE(LabelText(form_.get(), "LabelPlotStatus"),
                 QStringLiteral("AD0: ended after pass 3"));
        QTRY_VERIFY(!form_->client().Busy());

        // Repeat 0: one pass.
        form_->MenuItem2Click();
        repeat->setText(QStringLiteral("0"));
        form_->plot().RunPlot(bench::PlotMode::AD1);
        QTRY_COMPARE(LabelText(form_.get(), "LabelPlotStatus"),
                     QStringLiteral("AD1: ended after pass 1"));

        // No port: one pass of zeros.
        Find<QComboBox>(form_.get(), "ComboBox2")->setCurrentText(QStringLiteral("COM99:"));
        Settle(form_.get());
        QVERIFY(!testsupport::LinkOf(form_).status().PortOpen());
        repeat->setText(QStringLiteral("1"));
        form_->plot().RunPlot(bench::PlotMode::XY);
        QTRY_COMPARE(LabelText(form_.get(), "LabelPlotStatus"),
                     QStringLiteral("XY: ended, no port open"));
    }

    // A board program that prints disturbs the poll and the polled plots: the bench says so
    // while it sends and stops saying so once "Stop" has ended it. Nothing else goes out.
    void boardHintWhileTheProgramSends() {
        StartWithSim("Nano");
        // A counter that prints every 50 ms, built from the buttons and sent with "Run".
        Find<QLineEdit>(form_.get(), "Edit4")->setText(QStringLiteral("50"));
        for (int tag : {16, 24, 50, 13, 17}) form_->editorView().Button1Click(tag);
        form_->editorView().Button62Click();
        auto* hint = Find<QLabel>(form_.get(), "LabelBoardHint");
        QVERIFY(!hint->isVisibleTo(form_.get()));

        // The live poll: a purge with unasked bytes once a second. The bench is opened while
        // the transfer still pauses after opening the port; when it ends, the board's output
        // is the poll's to see, not the editor's terminal's.
        QTRY_VERIFY(testsupport::LinkOf(form_).status().State().cause ==
                    devlink::PortState::Cause::OpenedForTransfer);
        form_->MenuItem2Click();
        QVERIFY(form_->client().Busy());
        QTRY_VERIFY(!form_->client().Busy());
        Settle(form_.get());
        QVERIFY(!Find<QTimer>(form_.get(), "Timer1")->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(hint->isVisibleTo(form_.get()), 8000);
        QVERIFY(hint->text().contains(QStringLiteral("press Stop for clean readings")));
        Find<QPushButton>(form_.get(), "Button81")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!hint->isVisibleTo(form_.get()), 8000);

        // A polled plot: the purge before each pass (the live poll is off, so only the
        // plot's purges can raise the hint).
        Find<QPushButton>(form_.get(), "Button76")->click();
        const qsizetype before = sim_->received().size();
        Find<QPushButton>(form_.get(), "Button82")->click();
        // The pass's purge would discard a "Go" still on its way (as it does on a board).
        QTRY_VERIFY(sim_->received().mid(before).contains('J'));
        Find<QLineEdit>(form_.get(), "Edit21")->setText(QStringLiteral("0,2"));
        Find<QLineEdit>(form_.get(), "Edit10")->setText(QStringLiteral("0"));
        bool raised = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, form_.get(), [&] {
            if (raised || !hint->isVisibleTo(form_.get())) return;
            raised = true;
            form_->MenuItem1Click();
        });
        watch.start(10);
        form_->plot().RunPlot(bench::PlotMode::AD0);
        QTRY_VERIFY_WITH_TIMEOUT(raised, 15000);
        watch.stop();
        QTRY_VERIFY(!form_->client().Busy());

        // After the program's block only the poll's letters, "Stop", "Go" and the plot's
        // requests reached the board.
        const QByteArray received = sim_->received();
        const QByteArray after = received.mid(received.lastIndexOf('\r') + 1);
        QVERIFY(after.contains('I') && after.contains('J'));
        for (char c : after)
            QVERIFY2(QByteArray("ABCDEFGHIJ").contains(c), qPrintable(QString(QChar(c))));
    }

    // The hint goes once nothing unasked has come for a while, also when no purge comes to
    // say so: the poll is off and a streaming plot waits for a board that fell silent.
    void boardHintGoesWhenTheBoardFallsSilent() {
        StartWithSim("Nano");
        // A counter that prints every 50 ms, built from the buttons and sent with "Run".
        Find<QLineEdit>(form_.get(), "Edit4")->setText(QStringLiteral("50"));
        for (int tag : {16, 24, 50, 13, 17}) form_->editorView().Button1Click(tag);
        form_->editorView().Button62Click();
        QTRY_VERIFY(!form_->client().Busy());
        form_->MenuItem2Click();
        auto* hint = Find<QLabel>(form_.get(), "LabelBoardHint");
        QTRY_VERIFY_WITH_TIMEOUT(hint->isVisibleTo(form_.get()), 8000);

        // "Off", "Stop", then "Plotter": the plot's purge takes what the program sent last,
        // so the plot waits for data (a line still on its way would be its first value).
        Find<QPushButton>(form_.get(), "Button76")->click();
        const qsizetype before = sim_->received().size();
        Find<QPushButton>(form_.get(), "Button81")->click();
        QTRY_VERIFY(sim_->received().mid(before).contains('I'));
        Find<QPushButton>(form_.get(), "Button66")->click();
        QTRY_VERIFY(
            LabelText(form_.get(), "LabelPlotStatus").startsWith(QLatin1String("Plotter:")));
        QTRY_VERIFY_WITH_TIMEOUT(!hint->isVisibleTo(form_.get()), 5000);
        QVERIFY(form_->client().Busy());  // the plot still waits
        form_->MenuItem1Click();
        QTRY_VERIFY(!form_->client().Busy());
    }

  private:
    QString Tip(const char* control) {
        return Find<QWidget>(form_.get(), QString::fromLatin1(control))->toolTip();
    }
    // A window on the fake device, with a settings file naming its port when withPort.
    void StartWithFake(bool withPort) {
        if (withPort) WriteFile(dir_.filePath("Morvane.ini"), "/dev/fake:\r\nNano\r\n");
        form_ = std::make_unique<app::TForm1>(
            &dialogs_, dir_.path(), [this] { return std::make_unique<FakeBackend>(&device_); });
    }
    void StartWithSim(const QByteArray& board) {
        sim_ = std::make_unique<SimBoard>();
        QVERIFY(sim_->start());
        WriteFile(dir_.filePath("Morvane.ini"), sim_->portText() + "\r\n" + board + "\r\n");
        form_ = std::make_unique<app::TForm1>(&dialogs_, dir_.path());
        QVERIFY(testsupport::LinkOf(form_).status().PortOpen());
    }

    QTemporaryDir dir_;
    FakeDialogs dialogs_;
    FakeDevice device_;
    std::unique_ptr<SimBoard> sim_;
    std::unique_ptr<app::TForm1> form_;
};

QTEST_MAIN(TestGuide)
#include "test_guide.moc"
