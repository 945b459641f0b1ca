// The real pointer of a real X server over a running plot: the readout follows it without
// ending the plot, and once the pointer has left, the screen shows the plot picture alone,
// pixel for pixel, as the window does without measuring.
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cmath>

#include "app/form1.h"
#include "bench/measure.h"
#include "bench/plotexport.h"
#include "tests/app/fakedialogs.h"
#include "tests/bench/scriptedboard.h"
#include "tests/support/settle.h"
#include "tests/support/tuning.h"

class TestPlotPointer : public QObject {
    Q_OBJECT
  private slots:
    void readoutOverARunningPlot() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ScriptedBoard board(clock_);
        QVERIFY(board.ok());
        board.setReply([this](char letter) {
            if (letter != 'E') return QByteArray();
            return QByteArray::number(std::lround(128 + 100 * std::sin(clock_.Ms() / 40))) + "\r\n";
        });
        QTemporaryDir dir;
        QFile ini(dir.filePath(QStringLiteral("Morvane.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(board.portText() + "\r\nNano\r\n");
        ini.close();
        FakeDialogs dialogs;
        app::TForm1 form(&dialogs, dir.path(), devlink::BackendFactory{}, nullptr,
                         testsupport::QuickClose());
        form.move(20, 20);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCursor::setPos(form.mapToGlobal(QPoint(-10, -10)));
        form.MenuItem2Click();
        form.findChild<QTimer*>(QStringLiteral("Timer2"))->stop();
        testsupport::Settle(&form);
        auto* panel = form.findChild<app::PlotPanel*>(QStringLiteral("Panel1"));
        auto* status = form.findChild<QLabel*>(QStringLiteral("LabelPlotStatus"));

        // "AD0" every 4 ms, pass after pass.
        form.findChild<QLineEdit*>(QStringLiteral("Edit21"))->setText(QStringLiteral("-1"));
        form.findChild<QLineEdit*>(QStringLiteral("Edit10"))->setText(QStringLiteral("0,2"));
        form.findChild<QPushButton*>(QStringLiteral("Button70"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(form.measuring().shown().samples().size() > 300, 10000);

        // The real pointer over sample 200: the readout names it while the plot goes on.
        const QPoint over(bench::SampleX(bench::PlotMode::AD0, 200), 150);
        QCursor::setPos(panel->mapToGlobal(over));
        QTRY_VERIFY_WITH_TIMEOUT(
            panel->accessibleDescription().startsWith(QStringLiteral("sample 200\ntime ")), 5000);
        QVERIFY(panel->accessibleDescription().contains(QStringLiteral("\nAD0: ")));
        QVERIFY(form.measuring().running());
        const int pass = status->text().section(' ', 2).toInt();
        QTRY_VERIFY_WITH_TIMEOUT(status->text().section(' ', 2).toInt() > pass, 5000);

        // Held where it is, the pointer still over the area: the readout is on the screen.
        auto* repeat = form.findChild<QLineEdit*>(QStringLiteral("Edit21"));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        repeat->setFocus();
        QTest::keySequence(repeat, QKeySequence(Qt::CTRL | Qt::Key_H));
        QTRY_VERIFY_WITH_TIMEOUT(!form.measuring().running(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ScreenArea(panel) != Picture(form), 5000);

        // The pointer leaves: the screen shows the plot picture alone.
        QCursor::setPos(form.mapToGlobal(QPoint(-10, -10)));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->measuring(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(ScreenArea(panel), Picture(form), 5000);
    }

  private:
    static QImage Picture(app::TForm1& form) {
        return bench::PlotAreaPicture(form.surface()).convertToFormat(QImage::Format_RGB32);
    }
    // What the X server shows of the plot area.
    static QImage ScreenArea(QWidget* panel) {
        QCoreApplication::processEvents();
        const QPoint at = panel->mapToGlobal(bench::kPlotArea.topLeft());
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), bench::kPlotArea.width(), bench::kPlotArea.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    devlink::Clock clock_;
};

QTEST_MAIN(TestPlotPointer)
#include "plotpointer.moc"
