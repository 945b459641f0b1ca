/*
 * These tests drive a real TForm1, built by TForm1Holder on a temporary settings folder, and check
 * its controls, its settings file and what reaches the serial link. The board is either a
 * SimBoard, reached through the port text it gives, or a FakeDevice, whose list of calls shows
 * each open and DTR change. The window reads Morvane.ini while it is being built, so a test that
 * needs settings writes the file first. Link work may finish later than the action that caused it,
 * so tests call Settle or poll with QTRY before they look. Closing works the same way: close()
 * returns early, and the settings file is read back only once linkClosed() holds.
 */
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/form1.h"
#include "app/tooltips.h"
#include "bench/plot.h"
#include "link/protocol.h"
#include "link/serialport.h"
#include "tests/app/fakedialogs.h"
#include "tests/link/fakebackend.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/listrows.h"
#include "tests/support/settle.h"
#include "tests/support/simboard.h"
#include "tests/support/tuning.h"

using testsupport::SimBoard;

namespace {

// Replaces whatever the file held. The QFile closes as it leaves scope, so the bytes are on disk
// before a window built next reads them. A failed QVERIFY here marks the test as failed but
// returns only from this helper, so the caller goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives the same empty array as an empty one, so only a comparison
// with non-empty content proves that the file exists.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using testsupport::Find;
using testsupport::Settle;

QString Text(QObject* root, const char* name) {
    return Find<QLineEdit>(root, name)->text();
}

// What is written to standard error while it lives.
class StderrCapture {
  public:
    // Flushing first sends text already buffered to the old target. Then descriptor 2 itself is
    // redirected, which catches output from C stdio and from Qt alike. If the temporary file
    // cannot be opened, standard error stays where it was.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (file_.open()) dup2(file_.handle(), STDERR_FILENO);
    }
    // Puts standard error back also when a failed check leaves the test early.
    ~StderrCapture() { Take(); }
    // Ends the capture and returns its text. A second call, such as the destructor's, finds saved_
    // at -1 and leaves the descriptors alone.
    QByteArray Take() {
        if (saved_ >= 0) {
            // Buffered text has to go out while descriptor 2 still points to the file, or it would
            // be missing from the result.
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
        // The duplicated descriptor shares its offset with file_, and the captured writes have
        // moved it to the end, so reading has to start from 0 again.
        file_.seek(0);
        return file_.readAll();
    }

  private:
    QTemporaryFile file_;
    // The descriptor of the former standard error, owned here until Take closes it; -1 when there
    // is nothing to put back.
    int saved_ = -1;
};

// Every byte the board got, in order, without the time stamps.
QByteArray Received(const SimBoard& sim) {
    return sim.received();
}

}  // namespace

class TestForm1 : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test function and again before each data row. The folder is shared by the
    // whole class, so Morvane.ini has to go, or one row's settings (or its FIFO) would be the next
    // one's start. A test that wants settings writes them after this.
    void init() {
        sim_ = std::make_unique<SimBoard>();
        QVERIFY(sim_->start());
        QVERIFY(dir_.isValid());
        QFile::remove(dir_.filePath("Morvane.ini"));
    }
    // The windows are locals of the test functions and are gone by now, so the board outlives the
    // window that talks to it.
    void cleanup() { sim_.reset(); }

    void designHasEveryControlInPlace() {
        // The empty factory puts no fake behind the window; with one of these, a port text from
        // SimBoard opens the simulated board. Here there is no settings file either, and the
        // window is never shown: places and captions must be right from construction alone.
        TForm1Holder f(this, {});
        QCOMPARE(f->windowTitle(), QStringLiteral("Morvane 3.2"));
        QCOMPARE(f->centralWidget()->size(), QSize(721, 514));
        const QList<QAction*> menu = f->menuBar()->actions();
        QCOMPARE(menu.size(), 3);
        QCOMPARE(menu[0]->text(), QStringLiteral("Quillrune"));
        QCOMPARE(menu[1]->text(), QStringLiteral("Morvane"));
        QCOMPARE(menu[2]->text(), QStringLiteral("Help"));
        for (QAction* a : menu) QVERIFY(a->menu() == nullptr);
        // The object names must run from 1 without a gap; the message gives the number that is
        // missing.
        for (int i = 1; i <= 92; ++i) {
            QVERIFY2(f->findChild<QPushButton*>(QStringLiteral("Button%1").arg(i)) != nullptr,
                     qPrintable(QString::number(i)));
        }
        for (int i = 1; i <= 21; ++i)
            QVERIFY(f->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i)) != nullptr);
        for (int i = 1; i <= 14; ++i)
            QVERIFY(f->findChild<QLabel*>(QStringLiteral("Label%1").arg(i)) != nullptr);
        for (int i = 1; i <= 4; ++i)
            QVERIFY(f->findChild<QScrollBar*>(QStringLiteral("ScrollBar%1").arg(i)) != nullptr);

        // The rectangles are relative to each control's own parent, not to the window: Button92 at
        // 346,36 is its place in the group's client area, the same as in inOutGroupAsDesigned. A
        // null caption means that the text is not checked.
        const struct {
            const char* name;
            QRect rect;
            const char* caption;
        } placed[] = {
            {"ListBox1", {13, 11, 179, 411}, nullptr},
            {"ComboBox1", {14, 442, 69, 23}, nullptr},
            {"ComboBox2", {98, 442, 70, 23}, nullptr},
            {"Button1", {205, 13, 94, 26}, "A = "},
            {"Edit1", {614, 13, 94, 23}, nullptr},
            {"Button58", {513, 397, 94, 26}, "Rem"},
            {"Button59", {206, 442, 50, 26}, "Open"},
            {"Button63", {506, 442, 57, 26}, "EEPROM"},
            {"Button65", {650, 442, 57, 26}, "Go"},
            {"Edit9", {17, 477, 66, 23}, nullptr},
            {"Edit8", {98, 477, 610, 23}, nullptr},
            {"Panel1", {0, 0, 722, 509}, nullptr},
            {"Shape1", {8, 8, 706, 288}, nullptr},
            {"Button66", {12, 304, 58, 26}, "Plotter"},
            {"Button74", {576, 304, 57, 26}, "Port 0...7"},
            {"Edit10", {640, 304, 32, 23}, nullptr},
            {"GroupBox1", {8, 337, 706, 173}, nullptr},
            {"Image1", {19, 13, 690, 275}, nullptr},
            {"Image4", {16, 12, 697, 282}, nullptr},
            {"Button92", {346, 36, 54, 22}, "[Dat]"},
            {"Button84", {474, 35, 53, 23}, "[Rect]"},
        };
        for (const auto& p : placed) {
            QWidget* w = Find<QWidget>(f.get(), p.name);
            QCOMPARE(w->geometry(), p.rect);
            // The cast is unchecked, so only rows that name a QPushButton may carry a caption.
            if (p.caption != nullptr)
                QCOMPARE(static_cast<QPushButton*>(w)->text(), QString::fromUtf8(p.caption));
        }
        // The caption holds a non-ASCII character, hence fromUtf8, and its two trailing blanks are
        // part of the comparison.
        QCOMPARE(Find<QPushButton>(f.get(), "Button13")->text(), QString::fromUtf8("Delay µs =  "));
        // The Tag is not the number in the name: Button13 carries 12.
        QCOMPARE(Find<QPushButton>(f.get(), "Button13")->property("Tag").toInt(), 12);
        QCOMPARE(Find<QGroupBox>(f.get(), "GroupBox1")->title(), QStringLiteral("In/Out"));
        QCOMPARE(Text(f.get(), "Edit7"), QStringLiteral("Name"));
        QCOMPARE(Text(f.get(), "Edit10"), QStringLiteral("0,2"));
        QCOMPARE(Text(f.get(), "Edit16"), QStringLiteral("255"));
        // Items count from 0, so index 14 is the fifteenth entry.
        QCOMPARE(Find<QComboBox>(f.get(), "ComboBox2")->itemText(14), QStringLiteral("COM15:"));
        QCOMPARE(Find<QLabel>(f.get(), "Image3")->pixmap().size(), QSize(695, 278));
    }

    // The "In/Out" group's controls at their design places. Those are left,top in the
    // group's client area, which begins 2,15 inside the box, below its caption.
    void inOutGroupAsDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("place");
        const struct {
            const char* name;
            int x;
            int y;
        } rows[] = {
            {"Label1", 13, 6},        {"Label2", 83, 6},        {"Label3", 160, 6},
            {"Label4", 237, 6},       {"Label5", 326, 6},       {"Label6", 397, 6},
            {"Label7", 467, 6},       {"Label8", 538, 6},       {"Button75", 608, 6},
            {"Button76", 659, 6},     {"Button77", 6, 35},      {"Edit11", 32, 35},
            {"Button78", 83, 35},     {"Edit12", 109, 35},      {"Button79", 160, 35},
            {"Edit13", 181, 35},      {"Button80", 237, 35},    {"Edit14", 262, 35},
            {"Button92", 346, 36},    {"Button83", 410, 35},    {"Button84", 474, 35},
            {"Button85", 538, 35},    {"Button81", 607, 35},    {"Button82", 659, 35},
            {"Button86", 6, 77},      {"Edit15", 45, 77},       {"Button87", 122, 77},
            {"Edit16", 160, 77},      {"Button88", 232, 77},    {"Edit17", 301, 77},
            {"Button89", 358, 77},    {"Edit18", 422, 77},      {"Button90", 482, 77},
            {"Edit19", 531, 77},      {"Button91", 595, 77},    {"Edit20", 646, 77},
            {"ScrollBar1", 6, 115},   {"Label9", 134, 115},     {"ScrollBar2", 205, 115},
            {"Label10", 336, 115},    {"ScrollBar3", 410, 115}, {"Label11", 506, 115},
            {"ScrollBar4", 557, 115}, {"Label12", 655, 115},
        };
        for (const auto& r : rows) {
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QPoint(r.x, r.y);
        }
    }
    void inOutGroupAsDesigned() {
        QFETCH(QString, name);
        QFETCH(QPoint, place);
        const QPoint clientOrigin(2, 15);
        TForm1Holder f(this, {});
        auto* group = Find<QGroupBox>(f.get(), "GroupBox1");
        auto* w = Find<QWidget>(group, qPrintable(name));
        // mapTo adds up the offsets of all parents between the control and the box, so the check
        // does not depend on the nesting. Button75, designed at 608,6, has to come out at 610,21
        // in the box, less the origin 2,15.
        QCOMPARE(w->mapTo(group, QPoint(0, 0)) - clientOrigin, place);
    }

    // Every pixel of the group's inside that no control covers is pure white, from the
    // first row of controls to the bottom edge.
    void inOutGroupIsWhiteInside() {
        TForm1Holder f(this, {});
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        // The group sits on the bench panel, which is hidden until this view is picked; without it
        // the visibility test below would leave out every control.
        f->MenuItem2Click();
        auto* group = Find<QGroupBox>(f.get(), "GroupBox1");
        QCOMPARE(group->size(), QSize(706, 173));
        const QImage image = group->grab().toImage();
        // The loop uses widget coordinates as pixel coordinates, which holds only while one image
        // pixel stands for one widget unit.
        QCOMPARE(image.size(), group->size());
        // Both corners are inclusive: x runs from 4 to 701 and y from 21 to 168, 698 by 148 or
        // 103304 pixels before the controls are taken out. The margins keep the frame and the
        // caption out.
        QRegion inside(QRect(QPoint(4, 15 + 6), QPoint(706 - 5, 173 - 5)));
        // Each visible control is cut out with one extra pixel all round. GroupBox1Client is the
        // area that holds the controls, so cutting it out would leave nothing to check.
        for (QWidget* child : group->findChildren<QWidget*>()) {
            if (child->isVisible() && child->objectName() != QStringLiteral("GroupBox1Client"))
                inside -=
                    QRect(child->mapTo(group, QPoint(0, 0)), child->size()).adjusted(-1, -1, 1, 1);
        }
        int checked = 0;
        QStringList wrong;
        // The rectangles of a QRegion do not overlap, so each pixel is looked at once.
        for (const QRect& r : inside) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    ++checked;
                    const QColor c = image.pixelColor(x, y);
                    // Five samples are enough for the message; further wrong pixels are still
                    // counted as checked.
                    if (c != QColor(255, 255, 255) && wrong.size() < 5)
                        wrong << QStringLiteral("%1,%2 is %3").arg(x).arg(y).arg(c.name());
                }
            }
        }
        // Guards the check itself: if the controls had swallowed the region, the list of wrong
        // pixels would be empty and the test would pass without having looked at anything.
        QVERIFY2(checked > 20000, qPrintable(QString::number(checked)));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // The status line says "COM open" or "COM error", nothing else; why a port did not open
    // is the line's tooltip (otherwise it explains the line).
    void portStateWithReason_data() {
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("opens") << QByteArray("/dev/fake:") << true << "COM open"
                               << app::ToolTipFor(QStringLiteral("Edit8"));
        QTest::newRow("refused") << QByteArray("/dev/fake:") << false << "COM error"
                                 << "fake";
        // The fake device is willing to open here, so the error must come from the port text and
        // not from the device.
        QTest::newRow("no such port") << QByteArray("COM4") << true << "COM error"
                                      << "no such port";
    }
    void portStateWithReason() {
        QFETCH(QByteArray, port);
        QFETCH(bool, opens);
        FakeDevice dev;
        dev.openSucceeds = opens;
        WriteFile(dir_.filePath("Morvane.ini"), port + "\r\nNano\r\n");
        TForm1Holder f(this, [&dev] { return std::make_unique<FakeBackend>(&dev); });
        // There is no waiting in between: the result of the first open has to stand in the status
        // line by the time the window is built.
        QTEST(Text(f.get(), "Edit8"), "text");
        QTEST(Find<QLineEdit>(f.get(), "Edit8")->toolTip(), "tooltip");
    }

    void startWithoutSettings() {
        TForm1Holder f(this, {});
        QCOMPARE(Find<QComboBox>(f.get(), "ComboBox1")->currentText(), QString());
        QCOMPARE(Find<QComboBox>(f.get(), "ComboBox2")->currentText(), QString());
        QCOMPARE(Text(f.get(), "Edit8"), QStringLiteral("COM error"));
        QVERIFY(!testsupport::LinkOf(f).status().PortOpen());
        auto* list = Find<QListView>(f.get(), "ListBox1");
        // An empty listing still has its two marker rows, so a row count is the number of lines
        // plus 2; the selection starts on the lower marker.
        QCOMPARE(testsupport::RowCount(list), 2);
        QCOMPARE(testsupport::Row(list, 0).text(), QStringLiteral("        <<<"));
        QCOMPARE(testsupport::Row(list, 1).text(), QStringLiteral("        >>>"));
        QCOMPARE(testsupport::CurrentRow(list), 1);
        // Timer1 and Timer2 belong to the views and wait for a menu click (see viewTable), while
        // Timer3 runs from the start. PlotStop, too, is false until a view is picked.
        QVERIFY(!Find<QTimer>(f.get(), "Timer1")->isActive());
        QVERIFY(!Find<QTimer>(f.get(), "Timer2")->isActive());
        QVERIFY(Find<QTimer>(f.get(), "Timer3")->isActive());
        // The window is not shown, so isVisible() would be false for every control; isVisibleTo
        // tells whether it would appear if the window did.
        QVERIFY(!Find<QWidget>(f.get(), "Panel1")->isVisibleTo(f.get()));
        QVERIFY(!testsupport::LinkOf(f).waiter().PlotStop());
        // No board name: the profile stays as designed.
        QCOMPARE(Find<QLabel>(f.get(), "Label11")->text(), QStringLiteral("3.3V"));
    }

    // An insertion shows the end of the listing; other changes leave the view where the user
    // scrolled it, with the selection on the listing's selected line.
    void listingShowsItsEndAfterAnInsertion() {
        TForm1Holder f(this, {});
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        auto* list = Find<QListView>(f.get(), "ListBox1");
        auto* bar = list->verticalScrollBar();
        // True only when the whole last row, the lower marker, lies inside the viewport; a row cut
        // off at the edge does not count.
        const auto endShown = [&] {
            const QRect last =
                list->visualRect(testsupport::Row(list, testsupport::RowCount(list) - 1).index);
            return list->viewport()->rect().contains(last);
        };
        // Each click inserts one line: 60 lines and the two markers give 62 rows, more than the
        // view can hold, so there is something to scroll.
        for (int i = 0; i < 60; ++i) Find<QPushButton>(f.get(), "Button25")->click();
        QCOMPARE(testsupport::RowCount(list), 62);
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_VERIFY(endShown());

        // Scrolls to the top and selects a row that is visible there, so a jump to the end after
        // the deletion would show as a changed scroll bar value.
        bar->setValue(0);
        list->setCurrentIndex(testsupport::Row(list, 3).index);
        // Moving the view's current row must also move the listing's selection, since Delete is
        // expected to work on that line.
        QCOMPARE(f->listing().selected(), 3);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(testsupport::RowCount(list), 61);
        QCOMPARE(testsupport::CurrentRow(list), f->listing().selected());
        list->doItemsLayout();  // what the view does with the change, done now
        QCOMPARE(bar->value(), 0);

        Find<QPushButton>(f.get(), "Button25")->click();
        QTRY_VERIFY(endShown());
        QCOMPARE(testsupport::CurrentRow(list), f->listing().selected());
    }

    void startWithOneLineAndReadBack() {
        // One line with a bare LF and no second line: the port must still be read and the board
        // left blank. Closing then writes both lines with CR LF.
        WriteFile(dir_.filePath("Morvane.ini"), sim_->portText() + "\n");
        {
            // The block ends the first window before the second is built, so the second start
            // relies on the file alone and finds the port free.
            TForm1Holder f(this, {});
            QCOMPARE(Find<QComboBox>(f.get(), "ComboBox2")->currentText(),
                     QString::fromUtf8(sim_->portText()));
            QCOMPARE(Find<QComboBox>(f.get(), "ComboBox1")->currentText(), QString());
            QCOMPARE(Text(f.get(), "Edit8"), QStringLiteral("COM open"));
            QVERIFY(testsupport::LinkOf(f).status().PortOpen());
            Find<QComboBox>(f.get(), "ComboBox1")->setCurrentText(QStringLiteral("Tiny"));
            f->close();
            // The file is compared only after the link has closed, because close() returns before
            // the shutdown is complete.
            QTRY_VERIFY_WITH_TIMEOUT(f->linkClosed(), 15000);
        }
        QCOMPARE(ReadFile(dir_.filePath("Morvane.ini")), sim_->portText() + "\r\nTiny\r\n");
        TForm1Holder again(this, {});
        QCOMPARE(Find<QComboBox>(again.get(), "ComboBox2")->currentText(),
                 QString::fromUtf8(sim_->portText()));
        QCOMPARE(Find<QComboBox>(again.get(), "ComboBox1")->currentText(), QStringLiteral("Tiny"));
    }

    void closeSendsExactlyThousandH() {
        WriteFile(dir_.filePath("Morvane.ini"), sim_->portText() + "\r\nPico\r\n");
        // The default tuning keeps the real pauses of the closing burst, which the other tests
        // drop through QuickClose; the time measured below depends on them.
        TForm1Holder f(this, {}, devlink::LinkTuning{});
        // Opening the port may already have sent bytes, so the burst is whatever comes after this
        // count.
        const qsizetype before = Received(*sim_).size();
        const int closedBefore = sim_->eventCount("client closed");
        f->close();
        QTRY_VERIFY_WITH_TIMEOUT(f->linkClosed(), 15000);
        // The port is released after the burst, and the board has read everything by the
        // time it sees the port closed: nothing can follow.
        QTRY_VERIFY_WITH_TIMEOUT(sim_->eventCount("client closed") > closedBefore, 10000);
        const QByteArray burst = Received(*sim_).mid(before);
        QCOMPARE(burst, QByteArray(1000, 'H'));
        // Paced by the real pause: the board reads the thousand over about a second.
        QVector<double> hs;
        // This gathers every H in the log, also one sent before the close, so the measurement uses
        // the last thousand only.
        for (const auto& b : sim_->log())
            if (b.value == 'H') hs << b.ms;
        QVERIFY(hs.size() >= 1000);
        const double span = hs.last() - hs[hs.size() - 1000];
        // A thousand stamps have 999 gaps between them; at 0.9 ms or more for each, the span must
        // reach 899.1 ms. There is no upper limit, so a slow machine does not fail the test.
        QVERIFY2(span >= 999 * 0.9, qPrintable(QString::number(span)));
        QCOMPARE(ReadFile(dir_.filePath("Morvane.ini")), sim_->portText() + "\r\nPico\r\n");
    }

    // Every change of either selector reopens the port; DTR follows the exact board name.
    void selectorsReopenAndSetDtr() {
        FakeDevice dev;
        WriteFile(dir_.filePath("Morvane.ini"), "/dev/fake:\r\nPico\r\n");
        TForm1Holder f(this, [&dev] { return std::make_unique<FakeBackend>(&dev); });
        // The start has already opened the port with board "Pico", which raises DTR.
        QVERIFY(dev.calls.contains(QStringLiteral("dtr 1")));
        auto* port = Find<QComboBox>(f.get(), "ComboBox2");
        auto* board = Find<QComboBox>(f.get(), "ComboBox1");
        dev.calls.clear();
        port->setCurrentText(QStringLiteral("/dev/fake2:"));
        board->setCurrentText(QStringLiteral("pico"));
        Settle(f.get());
        // Two changes, two opens. The last call is the DTR setting, and "pico" in lower case does
        // not count as the board "Pico", so the line ends low.
        QCOMPARE(dev.calls.filter(QRegularExpression(QStringLiteral("^open "))).size(), 2);
        QCOMPARE(dev.calls.last(), QStringLiteral("dtr 0"));
        board->setCurrentText(QStringLiteral("Pico"));
        Settle(f.get());
        QCOMPARE(dev.calls.last(), QStringLiteral("dtr 1"));
        // Picking the port that is already shown reopens it (a board plugged back in); a
        // pick that changes the text opens only once.
        QCoreApplication::processEvents();
        dev.calls.clear();
        // setCurrentText does not emit textActivated, so the test emits it by hand to act as a
        // user's pick from the list.
        emit port->textActivated(port->currentText());
        Settle(f.get());
        QCOMPARE(dev.calls.filter(QRegularExpression(QStringLiteral("^open "))).size(), 1);
        port->setCurrentText(QStringLiteral("/dev/fake3:"));
        emit port->textActivated(port->currentText());
        Settle(f.get());
        // The calls were not cleared after the previous pick, so 2 means one open from that pick
        // and a single one from this change with its activation.
        QCOMPARE(dev.calls.filter(QRegularExpression(QStringLiteral("^open "))).size(), 2);
    }

    // Each keystroke opens exactly the text typed so far, with no completion or case
    // correction, also when a longer list entry starts with it; leaving the field changes
    // nothing, and closing saves the text as typed.
    void selectorsTakeTextsAsTyped_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("listed");  // a detected device offered in the list
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("status");
        QTest::newRow("port COM1") << "ComboBox2"
                                   << ""
                                   << "COM1"
                                   << "COM error";
        QTest::newRow("port COM4") << "ComboBox2"
                                   << ""
                                   << "COM4"
                                   << "COM error";
        QTest::newRow("half a listed device") << "ComboBox2"
                                              << "/dev/ttyUSB0:"
                                              << "/dev/ttyUSB"
                                              << "COM error";
        QTest::newRow("board in lower case") << "ComboBox1"
                                             << ""
                                             << "pico"
                                             << "COM open";
    }
    void selectorsTakeTextsAsTyped() {
        QFETCH(QString, selector);
        QFETCH(QString, listed);
        QFETCH(QString, typed);
        QFETCH(QString, status);
        const bool port = selector == QStringLiteral("ComboBox2");
        FakeDevice dev;
        WriteFile(dir_.filePath("Morvane.ini"), "/dev/fake:\r\nPico\r\n");
        // The text the link was asked to open, one entry per open.
        QStringList opened;
        // The factory already runs while the window is being built, when f cannot be used yet.
        // Null until then, form keeps the opening at the start out of the record.
        app::TForm1* form = nullptr;
        TForm1Holder f(this, [&] {
            if (form != nullptr)
                opened << QString::fromUtf8(port ? testsupport::LinkOf(form).Chosen().port
                                                 : testsupport::LinkOf(form).Chosen().board);
            return std::make_unique<FakeBackend>(&dev);
        });
        form = f.get();
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        auto* combo = Find<QComboBox>(f.get(), qPrintable(selector));
        // A listed entry that begins with the typed text is what would tempt the combo box to
        // complete it.
        if (!listed.isEmpty()) combo->addItem(listed);
        QLineEdit* field = combo->lineEdit();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->selectAll();
        dev.calls.clear();
        // The first key replaces the selected old text, and each key is its own change of the
        // text.
        QTest::keyClicks(field, typed);
        auto* elsewhere = Find<QLineEdit>(f.get(), "Edit9");
        // Leaving the field ends the editing, the moment at which a combo box could correct the
        // text or open the port once more.
        elsewhere->setFocus();
        QTRY_VERIFY(elsewhere->hasFocus());

        Settle(f.get());
        QStringList prefixes;
        for (int n = 1; n <= typed.size(); ++n) prefixes << typed.left(n);
        // For "COM1" the list has to be C, CO, COM, COM1: one open per key, nothing completed, and
        // no fifth entry from leaving the field.
        QCOMPARE(opened, prefixes);
        QCOMPARE(combo->currentText(), typed);
        QCOMPARE(Text(f.get(), "Edit8"), status);
        // In the port rows the board is still "Pico", so a "dtr 1" would mean that one of the
        // partial texts had opened; in the board row "pico" must not raise DTR.
        QVERIFY2(!dev.calls.contains(QStringLiteral("dtr 1")), qPrintable(dev.calls.join(", ")));
        f->close();
        QTRY_VERIFY_WITH_TIMEOUT(f->linkClosed(), 15000);
        const QList<QByteArray> lines = ReadFile(dir_.filePath("Morvane.ini")).split('\n');
        QCOMPARE(lines.value(port ? 0 : 1), typed.toUtf8() + '\r');
    }

    // Enter reopens the port shown, typed or picked, once: how a board that was unplugged
    // and plugged back in is taken up again.
    void enterReopensThePortShown_data() {
        QTest::addColumn<bool>("listed");  // "/dev/fake:" offered in the list
        QTest::addColumn<bool>("typed");   // typed over another entry just before
        QTest::newRow("typed path") << false << false;
        QTest::newRow("listed device shown") << true << false;
        QTest::newRow("listed device typed over another") << true << true;
    }
    void enterReopensThePortShown() {
        QFETCH(bool, listed);
        QFETCH(bool, typed);
        FakeDevice dev;
        WriteFile(dir_.filePath("Morvane.ini"), "/dev/fake:\r\nNano\r\n");
        // Points to the newest backend without owning it; a reopen replaces that backend and sets
        // this anew through the factory.
        FakeBackend* last = nullptr;
        TForm1Holder f(this, [&] {
            auto backend = std::make_unique<FakeBackend>(&dev);
            last = backend.get();
            return backend;
        });
        f->show();
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        auto* port = Find<QComboBox>(f.get(), "ComboBox2");
        QLineEdit* field = port->lineEdit();
        if (listed) {
            port->addItem(QStringLiteral("/dev/fake:"));
            port->setCurrentIndex(port->count() - 1);
        }
        if (typed) {
            // Selects another entry first, so the listed path comes into the field by typing and
            // not by a pick.
            port->setCurrentIndex(3);
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("/dev/fake:"));
        }
        QCOMPARE(port->currentText(), QStringLiteral("/dev/fake:"));
        QTRY_VERIFY(testsupport::LinkOf(f).status().PortOpen());
        QCoreApplication::processEvents();

        Settle(f.get());
        // Plays the unplugged board: the backend reports the loss, and the window has to show it
        // without any action by the user.
        last->lost();
        QTRY_COMPARE(Text(f.get(), "Edit8"), QStringLiteral("COM error"));
        QVERIFY(!testsupport::LinkOf(f).status().PortOpen());
        dev.calls.clear();
        QTest::keyClick(field, Qt::Key_Return);
        Settle(f.get());
        // Return in an editable combo box can also activate a matching list entry, so exactly one
        // open is required in all three rows. The backend gets the path without the trailing colon
        // of the setting.
        QCOMPARE(dev.calls.filter(QRegularExpression(QStringLiteral("^open "))),
                 QStringList{QStringLiteral("open /dev/fake 1000000")});
        QVERIFY(testsupport::LinkOf(f).status().PortOpen());
        QCOMPARE(Text(f.get(), "Edit8"), QStringLiteral("COM open"));
        QCOMPARE(port->currentText(), QStringLiteral("/dev/fake:"));
    }

    // The selector texts go through a start and a close byte for byte, also where a selector
    // cannot show them (bytes that are not UTF-8, a line longer than an entry field holds);
    // a text the user changed is stored as shown. Anything but a regular file is not read
    // (a FIFO would hold the start for good), and standard error says so.
    void settingsKeptByteForByte_data() {
        QTest::addColumn<QByteArray>("content");  // empty: a FIFO
        QTest::addColumn<QString>("board");       // typed before closing; empty: none
        QTest::addColumn<QByteArray>("after");    // the file after closing
        // The literal is split because "c" is a hex digit: in one piece, "\xe9co" would be read as
        // a longer escape than \xe9.
        const QByteArray notUtf8 =
            "/dev/tty\xff\x80:\r\nP\xe9"
            "co\r\n";
        QTest::newRow("not UTF-8") << notUtf8 << QString() << notUtf8;
        // 70000 bytes, more than the 65536 of 64 KiB, so a line cut at that size would show in the
        // comparison.
        const QByteArray longLine = QByteArray(70000, 'C') + "\r\nNano\r\n";
        QTest::newRow("first line over 64 KiB") << longLine << QString() << longLine;
        // Only the changed line is written from the selector; the port line keeps the bytes that
        // are not valid UTF-8.
        QTest::newRow("board changed, port kept")
            << notUtf8 << "Tiny" << QByteArray("/dev/tty\xff\x80:\r\nTiny\r\n");
        QTest::newRow("FIFO") << QByteArray() << "Tiny" << QByteArray();
    }
    void settingsKeptByteForByte() {
        QFETCH(QByteArray, content);
        QFETCH(QString, board);
        QFETCH(QByteArray, after);
        const QString path = dir_.filePath("Morvane.ini");
        if (content.isEmpty())
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            WriteFile(path, content);
        FakeDevice dev;
        dev.openSucceeds = false;
        // Has to stand before the window, since the message about the settings file is written
        // while the window is being built.
        StderrCapture err;
        TForm1Holder f(this, [&dev] { return std::make_unique<FakeBackend>(&dev); });
        const QByteArray said = err.Take();
        if (content.isEmpty()) {
            QVERIFY2(said.contains("Morvane.ini: not a regular file; starting without settings"),
                     said.constData());
            QCOMPARE(Find<QComboBox>(f.get(), "ComboBox2")->currentText(), QString());
        } else {
            QVERIFY2(said.isEmpty(), said.constData());
            // The link is given the raw bytes up to the first CR, not the text the selector shows,
            // which may have lost some of them.
            QCOMPARE(testsupport::LinkOf(f).Chosen().port, content.left(content.indexOf('\r')));
        }
        if (!board.isEmpty()) Find<QComboBox>(f.get(), "ComboBox1")->setCurrentText(board);
        f->close();
        QTRY_VERIFY_WITH_TIMEOUT(f->linkClosed(), 15000);
        if (content.isEmpty()) {
            QFileInfo info(path);
            // A board was typed in this row, so there was something to save, yet closing must not
            // put a regular file in the FIFO's place. The row's empty "after" is not compared.
            QVERIFY(info.exists() && !info.isFile());  // still the FIFO
        } else {
            QCOMPARE(ReadFile(path), after);
        }
    }

    void failedSettingsWriteKeepsOldFile() {
        const QByteArray old = sim_->portText() + "\r\nNano\r\n";
        WriteFile(dir_.filePath("Morvane.ini"), old);
        TForm1Holder f(this, {});
        // Makes the text to be saved differ from the old file, so an unchanged file proves that
        // the write did not get through.
        Find<QComboBox>(f.get(), "ComboBox1")->setCurrentText(QStringLiteral("CH32"));
        // A file-size limit makes every write fail, for root as well.
        signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit tiny = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards. With the signal ignored, a write beyond 1 byte returns an error
        // instead of ending the process.
        tiny.rlim_cur = 1;
        setrlimit(RLIMIT_FSIZE, &tiny);
        f->close();
        QTRY_VERIFY_WITH_TIMEOUT(f->linkClosed(), 15000);
        // The limit counts for the whole process, so it is lifted before the comparisons below,
        // which may have output of their own to write.
        setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(ReadFile(dir_.filePath("Morvane.ini")), old);
        // A half-written temporary file must not stay behind either: the settings file is the only
        // one in the folder.
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("Morvane.ini")});
    }

    void viewTable() {
        WriteFile(dir_.filePath("Morvane.ini"), sim_->portText() + "\r\nTiny\r\n");
        TForm1Holder f(this, {});
        auto* panel = Find<QWidget>(f.get(), "Panel1");
        auto* t1 = Find<QTimer>(f.get(), "Timer1");
        auto* t2 = Find<QTimer>(f.get(), "Timer2");
        // Each view runs its own timer: the editor Timer1, the bench Timer2. Picking a view also
        // sets PlotStop, which was false at the start.
        f->MenuItem1Click();
        QVERIFY(!panel->isVisibleTo(f.get()) && t1->isActive() && !t2->isActive() &&
                testsupport::LinkOf(f).waiter().PlotStop());
        f->MenuItem2Click();
        QVERIFY(panel->isVisibleTo(f.get()) && !t1->isActive() && t2->isActive() &&
                testsupport::LinkOf(f).waiter().PlotStop());
        // Help lies over the bench: the panel stays and Timer2 goes on, with the picture for the
        // board "Tiny" on top.
        f->MenuItem3Click();
        QVERIFY(panel->isVisibleTo(f.get()) && !t1->isActive() && t2->isActive());
        QVERIFY(Find<QLabel>(f.get(), "Image3")->isVisibleTo(f.get()));
        // With the port closed the bench opens but does not poll.
        Find<QComboBox>(f.get(), "ComboBox2")->setCurrentText(QStringLiteral("COM99:"));
        Settle(f.get());
        f->MenuItem2Click();
        QVERIFY(panel->isVisibleTo(f.get()) && !t2->isActive());
        // Picking the bench again takes the help picture away, also when the port is closed.
        QVERIFY(!Find<QLabel>(f.get(), "Image3")->isVisibleTo(f.get()));
    }

    void helpShowsOnlyTheBoardsPicture_data() {
        QTest::addColumn<QString>("board");
        QTest::addColumn<int>("image");
        QTest::newRow("Pico") << "Pico" << 1;
        QTest::newRow("Nano") << "Nano" << 2;
        QTest::newRow("Tiny") << "Tiny" << 3;
        QTest::newRow("CH32") << "CH32" << 4;
        QTest::newRow("lower case") << "tiny" << 0;
        QTest::newRow("blank") << "" << 0;
    }
    void helpShowsOnlyTheBoardsPicture() {
        QFETCH(QString, board);
        QFETCH(int, image);
        TForm1Holder f(this, {});
        // Help is opened for "Nano" first, so its picture is up and the second call has to hide
        // it. Without this, the rows that expect no picture would pass on a window that never
        // showed one.
        Find<QComboBox>(f.get(), "ComboBox1")->setCurrentText(QStringLiteral("Nano"));
        f->MenuItem3Click();
        Find<QComboBox>(f.get(), "ComboBox1")->setCurrentText(board);
        f->MenuItem3Click();
        // At most one picture may be up; the value 0 matches none of the four, which is what an
        // unknown or blank board must give.
        for (int i = 1; i <= 4; ++i) {
            QCOMPARE(Find<QLabel>(f.get(), qPrintable(QStringLiteral("Image%1").arg(i)))
                         ->isVisibleTo(f.get()),
                     i == image);
        }
        // Leaving help through either of the other views must not leave a picture behind.
        f->MenuItem1Click();
        f->MenuItem2Click();
        for (int i = 1; i <= 4; ++i) {
            QVERIFY(!Find<QLabel>(f.get(), qPrintable(QStringLiteral("Image%1").arg(i)))
                         ->isVisibleTo(f.get()));
        }
    }

    void housekeepingNeedsMoreThanThousandBytes() {
        WriteFile(dir_.filePath("Morvane.ini"), sim_->portText() + "\r\nPico\r\n");
        TForm1Holder f(this, {});
        // Before any view switch PlotStop is false: nothing is discarded, however much waits.
        QCOMPARE(sim_->control("send " + QByteArray(1001, 'z')), QByteArray("ok"));
        QTRY_COMPARE(testsupport::LinkOf(f).status().PendingBytes(), 1001u);
        // Calls the handler directly, so the test does not depend on when Timer3 next fires.
        f->Timer3Timer();
        Settle(f.get());
        QCOMPARE(testsupport::LinkOf(f).status().PendingBytes(), 1001u);
        // Clears the 1001 bytes left from the first part, so the counts below start from 0. The
        // purge goes through the session's Call, which hands the function the link to work on.
        testsupport::SessionOf(f).Call([](devlink::Link& l) { l.port().Purge(); });
        // Sets by hand what a view switch would set, without starting a view's timer, which might
        // read the waiting bytes.
        testsupport::LinkOf(f).waiter().SetPlotStop(true);
        // Exactly 1000 bytes is the last count that is kept; the single byte sent later makes
        // 1001, and then everything waiting is dropped, not just the excess.
        QCOMPARE(sim_->control("send " + QByteArray(1000, 'z')), QByteArray("ok"));
        QTRY_COMPARE(testsupport::LinkOf(f).status().PendingBytes(), 1000u);
        f->Timer3Timer();
        Settle(f.get());
        QCOMPARE(testsupport::LinkOf(f).status().PendingBytes(), 1000u);
        QCOMPARE(sim_->control("send z"), QByteArray("ok"));
        QTRY_COMPARE(testsupport::LinkOf(f).status().PendingBytes(), 1001u);
        f->Timer3Timer();
        Settle(f.get());
        QCOMPARE(testsupport::LinkOf(f).status().PendingBytes(), 0u);
    }

  private:
    // Builds the window with the fake dialogs in the test's settings folder.
    struct TForm1Holder {
        // By default the link's closing burst without its pauses: most of these tests are
        // about the settings file, not the burst's pace.
        TForm1Holder(TestForm1* t, devlink::BackendFactory ports,
                     devlink::LinkTuning tuning = testsupport::QuickClose())
            : form(std::make_unique<app::TForm1>(&t->dialogs_, t->dir_.path(), std::move(ports),
                                                 nullptr, std::move(tuning))) {}
        // Lets a test use the holder like the window pointer itself; the holder owns the window
        // and destroys it at the end of the scope.
        app::TForm1* operator->() { return form.get(); }
        app::TForm1* get() { return form.get(); }
        std::unique_ptr<app::TForm1> form;
    };

    // Made anew by init for each test or data row, and released in cleanup.
    std::unique_ptr<SimBoard> sim_;
    // One folder for the whole class, removed with the test object; init clears only the settings
    // file in it.
    QTemporaryDir dir_;
    // The windows get a pointer to this object, so it has to outlive them; as a member it does,
    // since they are locals of the test functions.
    FakeDialogs dialogs_;
};

QTEST_MAIN(TestForm1)
#include "test_form1.moc"
