#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QtTest>

#include "app/form1.h"
#include "bench/plotexport.h"
#include "tests/app/fakedialogs.h"
#include "tests/support/findcontrol.h"
#include "tests/support/linkprobe.h"
#include "tests/support/settle.h"

namespace {

using testsupport::Find;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The plot area's context menu: the picture saved or copied is the area's pixels as shown,
// the data file is the pass's CSV, both written as listings are (same errors), and each
// dialog comes back to the file it saved last.
class TestPlotMenu : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        QVERIFY(dir_.isValid());
        dialogs_ = FakeDialogs{};
        // No settings file: the port stays closed, so a plot is one pass of zeros.
        form_ = std::make_unique<app::TForm1>(&dialogs_, dir_.path());
        form_->show();
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        form_->MenuItem2Click();
        // Unpaced: a plot on the closed port is one quick pass of zeros.
        Find<QLineEdit>(form_.get(), "Edit10")->setText(QStringLiteral("0"));
        panel_ = Find<QWidget>(form_.get(), "Panel1");
        menu_ = Find<QMenu>(form_.get(), "PlotMenu");
    }
    void cleanup() { form_.reset(); }

    // Right click inside the plot area opens the menu, outside it does not; the Menu key
    // opens it from the panel; "Save data..." waits for a pass to export.
    void menuOpens() {
        QCOMPARE(ActionTexts(),
                 (QStringList{QStringLiteral("Save picture..."), QStringLiteral("Copy picture"),
                              QStringLiteral("Save data..."), QStringLiteral("Analyse..."),
                              QStringLiteral("Record..."), QStringLiteral("Save experiment..."),
                              QStringLiteral("Open experiment..."), QString(),
                              QStringLiteral("Stop plot"), QStringLiteral("Previous pass"),
                              QStringLiteral("Next pass"), QString(), QStringLiteral("Statistics"),
                              QStringLiteral("Copy statistics"),
                              QStringLiteral("Legend and scales"), QStringLiteral("Clear cursors"),
                              QString(), QStringLiteral("Trigger...")}));
        // After a plot, from the keyboard: the Menu key's event (the platform makes it and
        // gives it to the focus widget) reaches the panel from the mode button just pressed.
        RunPlot(bench::PlotMode::AD0);
        QWidget* button = Find<QWidget>(form_.get(), "Button70");
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              button->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(button, &key);
        QTRY_VERIFY(menu_->isVisible());
        // At the corner; where the menu would cross the screen's edge it moves back just
        // enough to fit.
        const QPoint corner = panel_->mapToGlobal(QPoint(24, 24));
        const QRect screen = menu_->screen()->availableGeometry();
        const QRect menu = menu_->geometry();
        QCOMPARE(menu.x(), corner.x() + menu.width() <= screen.right() + 1
                               ? corner.x()
                               : screen.right() + 1 - menu.width());
        QCOMPARE(menu.y(), corner.y() + menu.height() <= screen.bottom() + 1
                               ? corner.y()
                               : screen.bottom() + 1 - menu.height());
        QVERIFY(Find<QAction>(form_.get(), "ActionSaveData")->isEnabled());
        menu_->hide();

        // Back in the bench the area is cleared: nothing to export until the next plot.
        form_->MenuItem2Click();
        RightClick(QPoint(300, 100));
        QTRY_VERIFY(menu_->isVisible());
        QVERIFY(!Find<QAction>(form_.get(), "ActionSaveData")->isEnabled());
        menu_->hide();

        // The event is handled before sendEvent returns: a menu not shown now never is.
        RightClick(QPoint(300, 302));  // below the frame
        QVERIFY(!menu_->isVisible());
    }

    void savesPictureAndData() {
        form_->surface().setPen(Qt::red, 3);
        form_->surface().Line(20, 20, 700, 280);  // something beside the grid
        RunPlot(bench::PlotMode::AD01);
        const QImage shown = bench::PlotAreaPicture(form_->surface());

        // A name without an extension gets the file type's.
        dialogs_.fileName = dir_.filePath(QStringLiteral("plot"));
        Trigger("ActionSavePicture");
        QImage saved;
        QVERIFY(saved.load(dir_.filePath(QStringLiteral("plot.png")), "PNG"));
        QCOMPARE(saved.size(), QSize(706, 288));
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32),
                 shown.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(saved.pixelColor(0, 0), QColor(Qt::black));  // the frame's corner

        dialogs_.fileName = dir_.filePath(QStringLiteral("pass.csv"));
        Trigger("ActionSaveData");
        const QByteArray csv = ReadAll(dir_.filePath(QStringLiteral("pass.csv")));
        QCOMPARE(csv, bench::CsvText(form_->plotPainter().record()));
        QVERIFY(csv.startsWith("index,time_ms,AD0,AD1\r\n0,"));
        QCOMPARE(csv.count('\n'), 501);

        // Each dialog offers the file it saved last, in its folder.
        dialogs_.offeredNames.clear();
        dialogs_.fileName = dir_.filePath(QStringLiteral("again.png"));
        Trigger("ActionSavePicture");
        Trigger("ActionSaveData");
        QCOMPARE(dialogs_.offeredNames, (QStringList{dir_.filePath(QStringLiteral("plot.png")),
                                                     dir_.filePath(QStringLiteral("pass.csv"))}));
        QCOMPARE(dialogs_.openedFilters.mid(0, 2), (QStringList{QStringLiteral("PNG picture|*.png"),
                                                                QStringLiteral("CSV data|*.csv")}));
        QVERIFY(dialogs_.errors.isEmpty());

        QGuiApplication::clipboard()->clear();
        Trigger("ActionCopyPicture");
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 shown.convertToFormat(QImage::Format_RGB32));
    }

    // A save that cannot be made shows the listings' error box and leaves the old file.
    void failedSaveShowsTheError() {
        RunPlot(bench::PlotMode::Port);
        dialogs_.fileName = dir_.filePath(QStringLiteral("missing/plot.png"));
        Trigger("ActionSavePicture");
        QCOMPARE(dialogs_.errors, QStringList{QStringLiteral("File not open")});
        dialogs_.fileName = dir_.filePath(QStringLiteral("missing/pass.csv"));
        Trigger("ActionSaveData");
        QCOMPARE(dialogs_.errors.size(), 2);
        QCOMPARE(dialogs_.errors.last(), QStringLiteral("File not open"));

        // Cancel writes nothing.
        dialogs_.accept = false;
        dialogs_.fileName = dir_.filePath(QStringLiteral("never.csv"));
        Trigger("ActionSaveData");
        QVERIFY(!QFile::exists(dialogs_.fileName));
        QCOMPARE(dialogs_.errors.size(), 2);
    }

  private:
    // A plot on the closed port, waited for until the area shows its pass.
    void RunPlot(bench::PlotMode mode) {
        form_->plot().RunPlot(mode);
        QTRY_VERIFY(!form_->client().Busy());
        testsupport::Settle(form_.get());
        QVERIFY(form_->plotPainter().record().mode().has_value());
    }
    QStringList ActionTexts() const {
        QStringList texts;
        for (QAction* a : menu_->actions()) texts << a->text();
        return texts;
    }
    void RightClick(QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, panel_->mapToGlobal(at));
        QCoreApplication::sendEvent(panel_, &event);
    }
    void Trigger(const char* action) { Find<QAction>(form_.get(), action)->trigger(); }

    QTemporaryDir dir_;
    FakeDialogs dialogs_;
    std::unique_ptr<app::TForm1> form_;
    QWidget* panel_ = nullptr;
    QMenu* menu_ = nullptr;
};

QTEST_MAIN(TestPlotMenu)
#include "test_plotmenu.moc"
