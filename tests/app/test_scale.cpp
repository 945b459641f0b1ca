// The window at --scale 1.5: this test process starts Qt the way morvane does with that
// option, so every window here is scaled.
#include <QApplication>
#include <QMenuBar>
#include <QWindow>
#include <QtTest>

#include <cmath>

#include "app/form1.h"
#include "app/placement.h"
#include "app/startoptions.h"
#include "tests/app/fakedialogs.h"
#include "tests/link/fakebackend.h"

namespace {

constexpr double kScale = 1.5;

}  // namespace

class TestScale : public QObject {
    Q_OBJECT
  private slots:
    void options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<double>("scale");  // 0: none
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("error");
        QTest::newRow("none") << QStringList{} << 0.0 << false << false;
        QTest::newRow("--scale 1.5") << QStringList{"--scale", "1.5"} << 1.5 << false << false;
        QTest::newRow("--scale=2") << QStringList{"--scale=2"} << 2.0 << false << false;
        QTest::newRow("decimal comma") << QStringList{"--scale", "1,25"} << 1.25 << false << false;
        QTest::newRow("Qt's own options pass")
            << QStringList{"-platform", "offscreen"} << 0.0 << false << false;
        QTest::newRow("--help") << QStringList{"--help"} << 0.0 << true << false;
        QTest::newRow("-h") << QStringList{"-h"} << 0.0 << true << false;
        QTest::newRow("missing factor") << QStringList{"--scale"} << 0.0 << false << true;
        QTest::newRow("not a number") << QStringList{"--scale", "big"} << 0.0 << false << true;
        QTest::newRow("too small") << QStringList{"--scale=0.25"} << 0.0 << false << true;
        QTest::newRow("too large") << QStringList{"--scale", "5"} << 0.0 << false << true;
    }
    void options() {
        QFETCH(QStringList, args);
        QFETCH(double, scale);
        const app::StartOptions o = app::ParseStartOptions(args);
        QTEST(o.help, "help");
        QTEST(!o.error.isEmpty(), "error");
        if (scale > 0) {
            QVERIFY(o.scale.has_value());
            QCOMPARE(*o.scale, scale);
        } else if (o.error.isEmpty()) {
            QVERIFY(!o.scale.has_value());
        }
        QVERIFY(app::UsageText().contains(QStringLiteral("--scale")));
        QVERIFY(app::UsageText().contains(QStringLiteral("QT_SCALE_FACTOR")));
    }

    // Where the window opens: wholly inside the screen's available area, at the design
    // position whenever it fits there, at the scale asked for or the largest below it at
    // which the window fits. Sizes and places in screen pixels; the window is the design's
    // 721 x 532 (client area and menu bar).
    void placement_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("minScale");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<double>("placedScale");
        QTest::addColumn<QPoint>("corner");  // the frame's top-left on the screen
        const QMargins none;
        const QMargins frame(4, 32, 4, 4);
        const QRect hd(0, 0, 1920, 1080);
        const QRect laptop(0, 0, 1600, 1000);
        QTest::newRow("unscaled, at the design position")
            << 1.0 << 1.0 << frame << hd << 1.0 << QPoint(572, 237);
        QTest::newRow("panels leave the design position free")
            << 1.0 << 1.0 << frame << QRect(64, 27, 1856, 1053) << 1.0 << QPoint(572, 237);
        QTest::newRow("1.5 fits, moved in from the design position")
            << 1.5 << 0.5 << none << laptop << 1.5 << QPoint(518, 201);
        QTest::newRow("1.5 with a frame")
            << 1.5 << 0.5 << frame << laptop << 1.5 << QPoint(510, 165);
        QTest::newRow("2 does not fit: lowered")
            << 2.0 << 0.5 << none << laptop << 1.85 << QPoint(266, 15);
        QTest::newRow("2 with a frame: lowered further")
            << 2.0 << 0.5 << frame << laptop << 1.8 << QPoint(293, 5);
        QTest::newRow("a scale that fits is kept as asked")
            << 1.23 << 0.5 << frame << hd << 1.23 << QPoint(572, 237);
        QTest::newRow("a panel at the top: below it")
            << 1.5 << 0.5 << none << QRect(0, 200, 1600, 800) << 1.5 << QPoint(518, 201);
        // 202 is no multiple of 1.5 pixels: the next lower step fits.
        QTest::newRow("exactly as high as the room, between two pixels")
            << 1.5 << 0.5 << none << QRect(0, 202, 1600, 798) << 1.45 << QPoint(554, 228);
        QTest::newRow("unscaled on a small screen: moved, not shrunk")
            << 1.0 << 1.0 << none << QRect(0, 0, 800, 600) << 1.0 << QPoint(79, 68);
        QTest::newRow("too small even at the lowest scale: the top-left corner shows")
            << 2.0 << 0.5 << none << QRect(10, 20, 320, 240) << 0.5 << QPoint(10, 20);
    }
    void placement() {
        QFETCH(double, scale);
        QFETCH(double, minScale);
        QFETCH(QMargins, frame);
        QFETCH(QRect, available);
        QFETCH(double, placedScale);
        QFETCH(QPoint, corner);
        app::WindowFit fit;
        fit.scale = scale;
        fit.minScale = minScale;
        fit.size = QSize(721, 532);
        fit.frame = frame;
        fit.available = available;
        const app::Placement p = app::PlaceWindow(fit);
        QCOMPARE(p.scale, placedScale);
        QCOMPARE(p.lowered, placedScale < scale);
        QCOMPARE(p.frameRect.topLeft(), corner);
        QCOMPARE(p.frameRect.size(),
                 QSize(int(std::ceil(721 * p.scale)) + frame.left() + frame.right(),
                       int(std::ceil(532 * p.scale)) + frame.top() + frame.bottom()));
        // Where move() puts it at that scale.
        QVERIFY(std::abs(p.position.x() * p.scale - corner.x()) < 1);
        QVERIFY(std::abs(p.position.y() * p.scale - corner.y()) < 1);
        if (p.scale > minScale) {
            QVERIFY2(available.contains(p.frameRect), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                     .arg(p.frameRect.x())
                                                                     .arg(p.frameRect.y())
                                                                     .arg(p.frameRect.width())
                                                                     .arg(p.frameRect.height())));
        }
        // A lowered scale is the largest step that fits: one step more does not.
        if (p.lowered && p.scale > minScale) {
            fit.scale = p.scale + app::kScaleStep;
            fit.minScale = fit.scale;
            QVERIFY(!available.contains(app::PlaceWindow(fit).frameRect));
        }
    }

    // The design stays as it is in logical pixels; on the screen everything is 1.5 times as
    // large, and the plot is drawn at that size, shown pixel for pixel.
    void windowAtOneAndAHalf() {
        QTemporaryDir dir;
        FakeDialogs dialogs;
        FakeDevice device;
        app::TForm1 form(&dialogs, dir.path(),
                         [&device] { return std::make_unique<FakeBackend>(&device); });
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowHandle()->devicePixelRatio(), kScale);
        QCOMPARE(form.centralWidget()->size(), QSize(721, 514));
        const QSize logical(721, 514 + form.menuBar()->height());
        QCOMPARE(form.size(), logical);
        // What start-up measures before the window exists.
        QCOMPARE(app::DesignWindowSize(), logical);
        const QPixmap shot = form.grab();
        QCOMPARE(shot.devicePixelRatio(), kScale);
        QVERIFY2(std::abs(shot.width() - 721 * kScale) <= 1,
                 qPrintable(QString::number(shot.width())));
        QVERIFY(std::abs(shot.height() - logical.height() * kScale) <= 1);

        form.MenuItem2Click();
        const QImage& plot = form.surface().displayImage();
        QCOMPARE(form.surface().displayScale(), kScale);
        QCOMPARE(plot.size(), QSize(1083, 764));
        auto* panel = form.findChild<QWidget*>(QStringLiteral("Panel1"));
        QVERIFY(panel != nullptr);
        const QImage shown = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.devicePixelRatio(), kScale);
        // The plot area as shown is the plot as drawn at that scale, pixel for pixel.
        const QRect area(0, 0, 1070, 440);
        QCOMPARE(shown.copy(area), plot.copy(area).convertToFormat(QImage::Format_RGB32));
    }
};

int main(int argc, char** argv) {
    app::ApplyStartOptions(
        app::ParseStartOptions({QStringLiteral("--scale"), QStringLiteral("1.5")}));
    QApplication application(argc, argv);
    TestScale test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scale.moc"
