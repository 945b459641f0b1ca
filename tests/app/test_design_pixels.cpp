// The window's views drawn at a fixed scale, pixel for pixel against pictures kept in
// tests/app/design: any move of a control, or a change of its size or text, shows here.
// CTest runs this at QT_SCALE_FACTOR 1 and 2. After a wanted change of the design, write
// the pictures again with MORVANE_WRITE_DESIGN_PICTURES=1 and look at them before committing.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "app/form1.h"
#include "tests/app/fakedevices.h"
#include "tests/app/fakedialogs.h"
#include "tests/link/fakebackend.h"
#include "tests/support/settle.h"

namespace {

QString ScaleText() {
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR");
    return scale.isEmpty() ? QStringLiteral("1") : scale;
}

QString ReferencePath(const QString& view) {
    return QDir(QStringLiteral(MORVANE_DESIGN_PICTURES))
        .filePath(QStringLiteral("%1@%2.png").arg(view, ScaleText()));
}

}  // namespace

class TestDesignPixels : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // A caret that blinks would make the picture depend on the moment it is taken.
        QApplication::setCursorFlashTime(0);
    }

    void views_data() {
        QTest::addColumn<QString>("view");
        QTest::newRow("editor") << QStringLiteral("editor");
        QTest::newRow("bench") << QStringLiteral("bench");
        QTest::newRow("help") << QStringLiteral("help");
    }
    void views() {
        QFETCH(QString, view);
        QTemporaryDir dir;
        FakeDevice device;
        device.openSucceeds = false;  // no board: nothing that comes later changes the view
        FakeDialogs dialogs;
        auto form = std::make_unique<app::TForm1>(
            &dialogs, dir.path(), [&device] { return std::make_unique<FakeBackend>(&device); },
            std::make_unique<FakeDeviceSource>());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (view == QLatin1String("bench")) form->MenuItem2Click();
        if (view == QLatin1String("help")) form->MenuItem3Click();
        testsupport::Settle(form.get());
        QTest::qWait(50);
        const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_ARGB32);

        const QString path = ReferencePath(view);
        if (qEnvironmentVariableIsSet("MORVANE_WRITE_DESIGN_PICTURES")) {
            QVERIFY2(shot.save(path), qPrintable(path));
            QSKIP("picture written");
        }
        QImage reference(path);
        QVERIFY2(!reference.isNull(), qPrintable(QStringLiteral("no picture %1").arg(path)));
        reference = reference.convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shot.size(), reference.size());
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (shot.pixel(x, y) == reference.pixel(x, y)) continue;
                if (differing++ == 0) first = QPoint(x, y);
            }
        }
        if (differing > 0) {
            const QString actual =
                QDir::temp().filePath(QStringLiteral("morvane-%1@%2.png").arg(view, ScaleText()));
            shot.save(actual);
            QFAIL(qPrintable(QStringLiteral("%1 pixels differ, the first at %2,%3; this run's "
                                            "picture is %4")
                                 .arg(differing)
                                 .arg(first.x())
                                 .arg(first.y())
                                 .arg(actual)));
        }
    }
};

QTEST_MAIN(TestDesignPixels)
#include "test_design_pixels.moc"
