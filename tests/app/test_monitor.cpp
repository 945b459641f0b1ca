// The monitor window against the simulated board: what the board prints reaches it in
// order, all of it at a terminal's pace and the newest megabyte of a line-rate burst, while
// the terminal line goes on showing its own; opening it, searching, time stamps, saving and
// clearing.
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include "app/form1.h"
#include "app/monitorwindow.h"
#include "editor/terminal.h"
#include "tests/app/fakedialogs.h"
#include "tests/support/findcontrol.h"
#include "tests/support/settle.h"
#include "tests/support/simwindow.h"

using testsupport::Find;

namespace {

// The ramp stream as the board prints it: 0, 1, ..., 255, 0, ... one value a line.
QByteArray Ramp(int values, const QByteArray& eol) {
    QByteArray out;
    for (int i = 0; i < values; ++i) out += QByteArray::number(i % 256) + eol;
    return out;
}

// What the terminal line makes of printed bytes: one character each, CR after a space.
QString AsTerminal(const QByteArray& bytes) {
    QString out;
    for (const char c : bytes) {
        if (c == '\r') out += QLatin1Char(' ');
        out += QLatin1Char(c);
    }
    return out;
}

}  // namespace

class TestMonitor : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(win_.startSim()); }

    void printedLinesReachTheMonitorInOrder_data() {
        QTest::addColumn<QByteArray>("eol");
        QTest::addColumn<int>("rate");  // values a second, 0: as fast as the line goes
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("allKept");
        QTest::addColumn<bool>("slow");  // runs only with MORVANE_SLOW_TESTS set (ctest -L slow)
        // CR LF lines: 4.57 bytes a value on average, so 83 values a second are 380 bytes.
        QTest::newRow("380 bytes a second for a minute")
            << QByteArray("crlf") << 83 << 83 * 60 << true << true;
        // About 1.43 MB at 100,000 bytes a second.
        QTest::newRow("line-rate burst past 1 MB")
            << QByteArray("lf") << 0 << 400000 << false << false;
    }
    void printedLinesReachTheMonitorInOrder() {
        QFETCH(QByteArray, eol);
        QFETCH(int, rate);
        QFETCH(int, count);
        QFETCH(bool, allKept);
        QFETCH(bool, slow);
        // A minute in real time: CTest's test app_monitor_slow runs it, in a step of its own.
        if (slow && !qEnvironmentVariableIsSet("MORVANE_SLOW_TESTS"))
            QSKIP("a minute in real time: run by ctest -L slow (MORVANE_SLOW_TESTS=1)");
        app::TForm1* form = Open();
        QVERIFY(form != nullptr);
        QCOMPARE(win_.sim->control("set eol " + eol), QByteArray("ok"));
        form->editorView().ShowMonitor();
        auto* monitor = Find<app::MonitorWindow>(form, "MonitorWindow");
        QVERIFY(monitor->isVisible());
        const qint64 before = form->monitorLog().Kept().end;

        QCOMPARE(win_.sim->control("stream ramp " + QByteArray::number(rate) + ' ' +
                                   QByteArray::number(count)),
                 QByteArray("ok"));
        const int bound = (rate > 0 ? count / rate * 1000 : 30000) + 30000;
        QTRY_COMPARE_WITH_TIMEOUT(form->monitorLog().Kept().end - before, count, bound);

        // Every line there is, in order; lines are numbered as they came, so a line lost
        // anywhere would show as a number out of step.
        const editor::MonitorLog::Span span = form->monitorLog().Kept();
        QVERIFY(!span.lastOpen);
        const QList<editor::MonitorLog::Line> lines =
            form->monitorLog().Lines(span.first, span.end);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray want = QByteArray::number((span.first - before + i) % 256);
            if (lines[i].text != want)
                QFAIL(qPrintable(
                    QStringLiteral("line %1 reads \"%2\", not %3")
                        .arg(span.first + i)
                        .arg(QString::fromLatin1(lines[i].text), QString::fromLatin1(want))));
        }
        if (allKept) {
            QCOMPARE(span.first, before);
        } else {
            QVERIFY(span.first > before);
            QVERIFY(form->monitorLog().KeptBytes() >= editor::MonitorLog::kKeepBytes);
        }
        // The window shows them all, the newest last.
        QTRY_COMPARE(monitor->rows().rowCount(), span.end - span.first);
        // Past the bound the count stays the same while rows arrive: wait for the newest too.
        QTRY_COMPARE(monitor->rows().RowText(monitor->rows().rowCount() - 1),
                     QString::number((count - 1) % 256));

        // The terminal line keeps its own pace and length: at 380 bytes a second it shows
        // the newest 1,000 characters of what came.
        auto* edit8 = Find<QLineEdit>(form, "Edit8");
        if (allKept) {
            const QByteArray crlf = eol == "crlf" ? "\r\n" : "\n";
            QTRY_COMPARE_WITH_TIMEOUT(
                edit8->text(),
                AsTerminal(Ramp(count, crlf)).right(editor::Terminal::kMaxTextLength), 10000);
        } else {
            QVERIFY(!edit8->text().isEmpty());
            QVERIFY(edit8->text().size() <= editor::Terminal::kMaxTextLength);
        }
    }

    // Ctrl+M and "Monitor..." in the terminal line's menu open it; the shortcut is the
    // window's only one on that key; hidden, it stops taking what is new.
    void opensFromShortcutAndTerminalMenu() {
        app::TForm1* form = Open();
        QVERIFY(form != nullptr);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QVERIFY(form->findChild<app::MonitorWindow*>() == nullptr);
        int onCtrlM = 0;
        for (const QAction* a : form->findChildren<QAction*>())
            onCtrlM += a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_M)) ? 1 : 0;
        QCOMPARE(onCtrlM, 1);

        QTest::keyClick(form, Qt::Key_M, Qt::ControlModifier);
        auto* monitor = Find<app::MonitorWindow>(form, "MonitorWindow");
        QVERIFY(monitor->isVisible());
        QVERIFY(monitor->isWindow());
        auto* timer = monitor->findChild<QTimer*>();
        QVERIFY(timer->isActive());
        monitor->close();
        QVERIFY(!timer->isActive());

        auto* edit8 = Find<QLineEdit>(form, "Edit8");
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                edit8->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(edit8, &event);
        auto* menu = Find<QMenu>(edit8, "TerminalMenu");
        QAction* open = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Monitor...")) open = a;
        QVERIFY(open != nullptr);
        QCOMPARE(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QVERIFY(menu->actions().size() > 2);  // the field's own entries stay
        open->trigger();
        menu->close();
        QVERIFY(monitor->isVisible());
        QCOMPARE(form->findChildren<app::MonitorWindow*>().size(), 1);
    }

    void findStampsSaveAndClear() {
        app::TForm1* form = Open();
        QVERIFY(form != nullptr);
        form->editorView().ShowMonitor();
        auto* monitor = Find<app::MonitorWindow>(form, "MonitorWindow");
        app::MonitorRows& rows = monitor->rows();
        QCOMPARE(win_.sim->control("send alpha\\r\\nBeta\\r\\ngamma beta\\r\\ndelta\\r\\n"),
                 QByteArray("ok"));
        QTRY_COMPARE(rows.rowCount(), 4);

        // Next and Previous go round the lines that hold the text, in either case.
        app::MonitorView* view = &monitor->view();
        Find<QLineEdit>(monitor, "MonitorFind")->setText(QStringLiteral("beta"));
        const auto press = [&](const char* button) {
            Find<QPushButton>(monitor, button)->click();
            return view->current() - rows.first();
        };
        QCOMPARE(press("MonitorNext"), 1);
        QCOMPARE(press("MonitorNext"), 2);
        QCOMPARE(press("MonitorNext"), 1);
        QCOMPARE(press("MonitorPrevious"), 2);
        Find<QLineEdit>(monitor, "MonitorFind")->setText(QStringLiteral("zeta"));
        QCOMPARE(press("MonitorNext"), 2);
        QCOMPARE(Find<QLabel>(monitor, "MonitorStatus")->text(), QStringLiteral("Not found"));

        // A range of lines, as Ctrl+C copies it.
        view->Select(rows.first());
        view->Select(rows.first() + 2, true);
        QCOMPARE(view->SelectedText(), QStringLiteral("alpha\nBeta\ngamma beta"));

        // Time stamps in the view and in the saved text.
        const QRegularExpression stamped(QStringLiteral(R"(^\d\d:\d\d:\d\d\.\d\d\d (.*)$)"));
        QVERIFY(!stamped.match(rows.RowText(0)).hasMatch());
        Find<QCheckBox>(monitor, "MonitorStamps")->setChecked(true);
        const QRegularExpressionMatch row = stamped.match(rows.RowText(0));
        QVERIFY(row.hasMatch());
        QCOMPARE(row.captured(1), QStringLiteral("alpha"));

        dialogs_.fileName = win_.dir.filePath(QStringLiteral("printed"));
        Find<QPushButton>(monitor, "MonitorSave")->click();
        QFile saved(dialogs_.fileName + QStringLiteral(".txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QList<QByteArray> savedLines = saved.readAll().split('\n');
        QCOMPARE(savedLines.size(), 5);  // four lines, each ended
        const QStringList texts{"alpha", "Beta", "gamma beta", "delta"};
        for (int i = 0; i < 4; ++i) {
            const QRegularExpressionMatch m = stamped.match(QString::fromLatin1(savedLines[i]));
            QVERIFY(m.hasMatch());
            QCOMPARE(m.captured(1), texts[i]);
        }
        // A name that cannot be written: the error box, as for the window's files.
        dialogs_.fileName = win_.dir.path() + QStringLiteral("/no such folder/printed.txt");
        Find<QPushButton>(monitor, "MonitorSave")->click();
        QCOMPARE(dialogs_.errors, QStringList{QStringLiteral("File not open")});
        dialogs_.errors.clear();

        // Clear forgets what was kept; what comes next shows.
        Find<QPushButton>(monitor, "MonitorClear")->click();
        QCOMPARE(rows.rowCount(), 0);
        QCOMPARE(win_.sim->control("send epsilon\\n"), QByteArray("ok"));
        QTRY_COMPARE(rows.rowCount(), 1);
        QVERIFY(rows.RowText(0).endsWith(QStringLiteral(" epsilon")));
    }

    void cleanupTestCase() { win_.closeWindow(); }

  private:
    app::TForm1* Open() {
        if (!win_.open(&dialogs_, "Nano")) return nullptr;
        app::TForm1* form = win_.form.get();
        form->show();
        form->MenuItem1Click();  // the editor view: the terminal line reads
        testsupport::Settle(form);
        return form;
    }

    testsupport::SimWindow win_;
    FakeDialogs dialogs_;
};

QTEST_MAIN(TestMonitor)
#include "test_monitor.moc"
