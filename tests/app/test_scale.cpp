// The window at --scale 1.5: this test process starts Qt the way morvane does with that
// option, so every window here is scaled.
#include <QApplication>
#include <QMenuBar>
#include <QWindow>
#include <QtTest>

#include <cmath>

#include "app/form1.h"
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
