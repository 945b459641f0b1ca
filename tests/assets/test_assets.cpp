/*
 * Checks the help pictures built in as resources and the lookup that maps a board's text to its
 * picture. One table of four boards drives two tests: the first decodes each resource as JPEG and
 * compares it with the lookup's entry, the second counts its pixels by tone. Two more tests cover
 * what that table cannot show: different boards with equal sizes, and texts the lookup must
 * reject. The tests share no state, so their order does not matter.
 */
#include "assets/helppictures.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTest>

using morvane::assets::helpPictureFor;

class TestAssets : public QObject {
    Q_OBJECT

  private slots:
    void loadsAsJpegOfItsSize_data();
    void loadsAsJpegOfItsSize();
    // Qt Test runs the _data slot before the test of the same name, so a board added to the one
    // table gets both checks.
    void isADrawingOnWhite_data() { loadsAsJpegOfItsSize_data(); }
    void isADrawingOnWhite();
    void boardsOfTheSameSizeHaveTheirOwnPicture();
    void otherBoardTextsHaveNoPicture_data();
    void otherBoardTextsHaveNoPicture();
};

void TestAssets::loadsAsJpegOfItsSize_data() {
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QSize>("size");
    QTest::newRow("Pico") << "Pico"
                          << ":/help/pico.jpg" << QSize(675, 261);
    QTest::newRow("Nano") << "Nano"
                          << ":/help/nano.jpg" << QSize(699, 283);
    QTest::newRow("Tiny") << "Tiny"
                          << ":/help/tiny.jpg" << QSize(695, 278);
    QTest::newRow("CH32") << "CH32"
                          << ":/help/ch32.jpg" << QSize(699, 283);
}

void TestAssets::loadsAsJpegOfItsSize() {
    QFETCH(QString, board);
    QFETCH(QString, resource);
    QFETCH(QSize, size);

    // The bytes themselves are JPEG, whatever the reader would guess from the name.
    QFile file(resource);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(resource + " is not a resource"));
    QCOMPARE(file.read(3), QByteArray("\xFF\xD8\xFF", 3));
    file.close();

    QImageReader reader(resource);
    // Without this the reader would go by the .jpg suffix first, and the format check would say
    // little about the content.
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);

    // The table the window uses points at the same picture and size.
    const auto* entry = helpPictureFor(board);
    QVERIFY(entry != nullptr);
    QCOMPARE(QString::fromUtf8(entry->resource.data(), qsizetype(entry->resource.size())),
             resource);
    QCOMPARE(QSize(entry->width, entry->height), size);
}

void TestAssets::isADrawingOnWhite() {
    QFETCH(QString, resource);
    const QImage image = QImage(resource).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!image.isNull());

    int white = 0;
    int dark = 0;
    int accent = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three counts overlap: a pixel of (100, 0, 0) has lightness 50, saturation 255
            // and value 100, so it is both dark and accent, while (255, 0, 0) has lightness 127
            // and is accent only.
            if (c.lightness() > 240) ++white;
            if (c.lightness() < 80) ++dark;
            if (c.hsvSaturation() > 150 && c.value() > 80) ++accent;
        }
    }
    const double area = double(image.width()) * image.height();
    // Mostly white paper, with real line work and the accent colour on it:
    // catches a blank, black or garbled picture.
    QVERIFY2(white / area > 0.5, qPrintable(QString::number(white / area)));
    // For the Pico picture of 675 by 261, or 176175 pixels, 2 percent means at least 3524 dark
    // ones.
    QVERIFY2(dark / area > 0.02, qPrintable(QString::number(dark / area)));
    QVERIFY2(accent / area > 0.02, qPrintable(QString::number(accent / area)));
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)})
        QVERIFY(image.pixelColor(corner).lightness() > 240);
}

void TestAssets::boardsOfTheSameSizeHaveTheirOwnPicture() {
    // Nano and CH32 share a size, so a copied file would pass the size check.
    const QImage nano(QStringLiteral(":/help/nano.jpg"));
    const QImage ch32(QStringLiteral(":/help/ch32.jpg"));
    QCOMPARE(nano.size(), ch32.size());
    // Two images that failed to load have equal sizes and compare equal, so this line also catches
    // a missing pair.
    QVERIFY(nano != ch32);
}

void TestAssets::otherBoardTextsHaveNoPicture_data() {
    QTest::addColumn<QString>("board");
    // The lookup takes the text as it stands: neither case nor surrounding spaces are forgiven.
    QTest::newRow("lower case") << "pico";
    QTest::newRow("upper case") << "NANO";
    QTest::newRow("mixed case") << "Ch32";
    QTest::newRow("leading space") << " Tiny";
    QTest::newRow("trailing space") << "Tiny ";
    QTest::newRow("blank") << "";
    QTest::newRow("unknown board") << "Uno";
}

void TestAssets::otherBoardTextsHaveNoPicture() {
    QFETCH(QString, board);
    QCOMPARE(helpPictureFor(board), nullptr);
}

QTEST_GUILESS_MAIN(TestAssets)
#include "test_assets.moc"
